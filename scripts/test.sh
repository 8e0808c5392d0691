#!/usr/bin/env bash
# Builds everything and runs every test of the project through CTest, then the further CI
# stages, each in a build directory of its own:
#   asan    AddressSanitizer + UBSan over every test (build-asan)
#   tsan    ThreadSanitizer over the runner's tests and the suite (build-tsan)
#   stress  the suite 50 times on 8 threads: no failure, nothing left (scripts/stress.sh)
#   fuzz    each fuzz target for 30 s (build-fuzz, clang; fuzz/run.sh)
# The robustness runs (misbehaving products, the interrupted suite) are CTest tests, so the
# main and asan stages run them. STAGES picks stages (default: all, in this order); the time
# of each is printed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
build=${BUILD_DIR:-build}
stages=${STAGES:-main asan tsan stress fuzz}
jobs=$(nproc)

main_stage() {
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build"
  ctest --test-dir "$build" --output-on-failure -j "$jobs"
}

asan_stage() {
  # Tests that end a child with SIGSEGV, SIGBUS or SIGFPE on purpose need the default
  # actions, not the sanitizer's handlers; a real crash still fails its test.
  local handlers=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0
  export ASAN_OPTIONS=detect_leaks=1:$handlers
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFDI_SANITIZE=address,undefined \
    >/dev/null
  cmake --build build-asan
  ctest --test-dir build-asan --output-on-failure -j "$jobs"
}

tsan_stage() {
  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFDI_SANITIZE=thread >/dev/null
  cmake --build build-tsan --target runner_unittest interrupt_probe awkward_suite \
    file_drop_integration vrel robustness_test
  # The runner's tests carry the label unit like every other layer's: pick them by their
  # GoogleTest suite names (the listing's lines that end in '.'), plus the report parser.
  local suites
  suites=$(build-tsan/unittest/runner/runner_unittest --gtest_list_tests |
    awk '/^[^ ]/ && $1 ~ /\.$/ { sub(/\.$/, "", $1); print $1 }' | sort -u | paste -sd '|')
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" \
    -R "^((${suites})\\.|runner_reports_parse$)"
  # The suite entry by entry as CTest runs it, the robustness runs (among them the suite
  # interrupted mid-run: the watcher's cleanups racing the workers), then the whole suite
  # on 8 threads for 5 rounds.
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L '^(suite|robustness)$'
  build-tsan/tests/file_drop_integration --test-threads 8 --repeat 5 -q
}

stress_stage() { BUILD_DIR=$build bash scripts/stress.sh; }

fuzz_stage() { bash fuzz/run.sh 30; }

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
  report+=("$(printf '%-7s %5d s  %s' "$stage" $((SECONDS - start)) \
    "$([ $status -eq 0 ] && echo ok || echo "FAILED ($status)")")")
  [ $status -eq 0 ] || break
done
echo "==== stage times"
printf '%s\n' "${report[@]}"
exit $status
