#!/usr/bin/env bash
# The reference product's coverage by the suite, in one command: builds vrel with clang's
# source-based coverage (the coverage preset, build-coverage/), runs the suite against it
# with FILE_DROP_COVERAGE_DIR, merges the profiles with llvm-profdata, prints llvm-cov's
# table for vrel/ and writes an HTML report, whose path it prints last.
#
#   bash scripts/coverage.sh             # the table and the HTML report
#   bash scripts/coverage.sh --floor 85  # and fail when vrel/'s line coverage is below 85 %
#
# COVERAGE_BUILD_DIR names another build folder. What the suite's environment sets for the
# product (VREL_EXE, a wrapper, LLVM_PROFILE_FILE) is left out: this measures the reference
# product as the suite runs it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
floor=
case "${1:-}" in
  "") ;;
  --floor) floor=${2:?--floor needs a percentage} ;;
  *) echo "usage: coverage.sh [--floor PERCENT]" >&2; exit 2 ;;
esac
build=${COVERAGE_BUILD_DIR:-$root/build-coverage}

# The build's lines on standard error, as suite.sh has them: standard output is the report.
bash "$root/scripts/install-deps.sh" coverage >&2
cmake -S "$root" --preset coverage -B "$build" >/dev/null
cmake --build "$build" --target vrel file_drop_integration >&2

profiles=$build/profiles
html=$build/coverage-html
rm -rf "$profiles" "$html"
mkdir -p "$profiles"
env -u VREL_EXE -u FILE_DROP_PRODUCT_WRAPPER -u LLVM_PROFILE_FILE -u COVERAGE_DIR \
  FILE_DROP_COVERAGE_DIR="$profiles" "$build/tests/file_drop_integration" --color never

shopt -s nullglob
raw=("$profiles"/*.profraw)
if [ ${#raw[@]} -eq 0 ]; then
  echo "coverage.sh: no profile in $profiles" >&2
  exit 1
fi
llvm-profdata merge -sparse "${raw[@]}" -o "$build/vrel.profdata"
report=$(llvm-cov report "$build/vrel/vrel" -instr-profile="$build/vrel.profdata" "$root/vrel")
echo "$report"
llvm-cov show "$build/vrel/vrel" -instr-profile="$build/vrel.profdata" -format=html \
  -output-dir="$html" "$root/vrel"

# TOTAL's line coverage: the tenth column (Filename, Regions, Missed, Cover, Functions,
# Missed, Executed, Lines, Missed, Cover, ...).
lines=$(awk '$1 == "TOTAL" { sub(/%$/, "", $10); print $10 }' <<<"$report")
echo "line coverage of vrel/: $lines %${floor:+ (floor: $floor %)}"
echo "HTML report: $html/index.html"
if [ -n "$floor" ] && awk -v got="$lines" -v floor="$floor" 'BEGIN { exit !(got < floor) }'; then
  echo "coverage.sh: vrel/'s line coverage $lines % is below the floor of $floor %" >&2
  exit 1
fi
