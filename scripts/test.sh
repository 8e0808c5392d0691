#!/usr/bin/env bash
# Builds everything and runs every test of the project through CTest, then the further CI
# stages, each in a build directory of its own (the presets of CMakePresets.json):
#   main    no tracked link out of the tree (scripts/check-tracked-links.sh), no docs link
#           that leads nowhere (scripts/check-doc-links.py), includes that go one way
#           (scripts/check-includes.py), then every test (build), and no test named by its
#           parameter's bytes
#   release every target, the benchmarks too, in Release, then every test (build-release)
#   asan    AddressSanitizer + UBSan over every test, each source compiled on its own
#           (build-asan)
#   tsan    ThreadSanitizer over the tests labelled runner, leftovers, suite and robustness,
#           then the suite on 8 threads for 5 rounds (build-tsan)
#   stress  the suite 50 times on 8 threads: no failure, nothing left (scripts/stress.sh);
#           then the tests labelled stress (build)
#   fuzz    each fuzz target for 30 s (build-fuzz, clang; fuzz/run.sh)
#   coverage the reference product's coverage by the suite (build-coverage, clang;
#           scripts/coverage.sh), failing below a floor of vrel/'s line coverage; then each
#           product run's profile and the listener's scan checked (unittest/scripts)
#   windows the Windows build (MinGW-w64) under Wine: its unit tests, then the suite against
#           the Windows reference product (build-windows; scripts/windows.sh)
# The robustness runs (misbehaving products, the interrupted suite) are CTest tests, so the
# main and asan stages run them. STAGES picks stages (default: all, in this order); the time
# of each is printed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh test
stages=${STAGES:-main release asan tsan stress fuzz coverage windows}
# The test presets leave the number of tests at once to CTest, which reads it from here.
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}

# First the tree itself: no tracked link that works only on the machine that made it, no
# link in the docs that leads nowhere, and the layers' includes going one way (here too, not
# only as a CTest test: without GoogleTest the project's tests are not built). Then
# configure, build and test: the workflow presets (the sanitizers' options are the presets').
main_stage() {
  bash scripts/check-tracked-links.sh
  python3 scripts/check-doc-links.py
  python3 scripts/check-includes.py
  python3 unittest/scripts/include_order_test.py scripts/check-includes.py
  cmake --workflow --preset main
  # A parameterised case named by its bytes is unstable and unreadable in every listing.
  if ctest --test-dir build -N | grep -F 'object <'; then
    echo "error: test names above print their parameter's bytes: give the suite a PrintTo" >&2
    return 1
  fi
}

# A user's first build is often a Release one, where the optimiser warns of other things.
release_stage() { cmake --workflow --preset release; }

# The asan preset's ASAN_OPTIONS turn the sanitizer's handlers of SIGSEGV, SIGBUS, SIGFPE,
# SIGILL and SIGABRT off: tests that end a child with one of them on purpose need the default
# actions; a real crash still fails its test.
asan_stage() { cmake --workflow --preset asan; }

tsan_stage() {
  # The runner's tests, the suite entry by entry as CTest runs it, the suite's verdicts
  # against the faulty products and the robustness runs (among them the suite interrupted
  # mid-run: the watcher's cleanups racing the workers); then the whole suite on 8 threads
  # for 5 rounds.
  cmake --workflow --preset tsan
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    build-tsan/tests/file_drop_integration --test-threads 8 --repeat 5 -q
}

# Then the tests labelled stress, which the main stage's test preset leaves out (the suite's
# peak memory against six flooding products: ~2 GiB for half a minute).
stress_stage() {
  BUILD_DIR=build bash scripts/stress.sh
  ctest --test-dir build -L '^stress$' --output-on-failure
}

fuzz_stage() { bash fuzz/run.sh 30; }

# The floor is below the first run's 65.03 % by the timing-dependent paths' margin (the
# listener's pulse loop); raise it as the suite covers more.
coverage_floor=62
coverage_stage() {
  bash scripts/coverage.sh --floor "$coverage_floor"
  bash unittest/scripts/coverage_test.sh build-coverage
}

windows_stage() {
  # Builds everything for Windows and runs the suite as a user would; then the Windows unit
  # tests (processes and jobs, the environment, sandboxes, the product's files, the
  # verdicts whose messages differ from Linux's).
  local summary='test result: ok. 6 passed; 0 failed; 4 ignored; 0 measured; 0 filtered out;'
  local log
  log=$(mktemp)
  bash scripts/windows.sh --color never | tee "$log"
  grep -qF "$summary" "$log"
  rm -f "$log"
  cmake --build --preset windows
  WINEDEBUG=-all ctest --preset windows -L unit
}

# Each stage runs in a subshell of its own, so that its first failing command ends it.
report=()
status=0
for stage in $stages; do
  echo "==== $stage"
  start=$SECONDS
  set +e
  (set -e; "${stage}_stage")
  status=$?
  set -e
  report+=("$(printf '%-8s %5d s  %s' "$stage" $((SECONDS - start)) \
    "$([ $status -eq 0 ] && echo ok || echo "FAILED ($status)")")")
  [ $status -eq 0 ] || break
done
echo "==== stage times"
printf '%s\n' "${report[@]}"
exit $status
