#!/usr/bin/env bash
# coverage_test.sh BUILD: after scripts/coverage.sh filled BUILD (build-coverage), checks
# with the real tools what the suite's coverage folder gathered: one profile per product run,
# each named after its scenario (the six scenarios run the product once each), and the
# reference listener's scan of the drops (Listener::look) run, as llvm-cov reports it.
set -euo pipefail
build=${1:?usage: coverage_test.sh BUILD}
fail() { echo "coverage_test: $*" >&2; exit 1; }

shopt -s nullglob
profiles=("$build"/profiles/*.profraw)
[ ${#profiles[@]} -eq 6 ] || fail "expected 6 profiles (one per product run), found ${#profiles[@]}"
listed=$("$build/tests/file_drop_integration" --list --color never)
scenarios=()
for profile in "${profiles[@]}"; do
  name=$(basename "$profile")
  scenario=${name%%-[0-9]*}  # SCENARIO-PID-N_M.profraw
  grep -qx "$scenario: test" <<<"$listed" || fail "profile $name names no scenario"
  scenarios+=("$scenario")
done
distinct=$(printf '%s\n' "${scenarios[@]}" | sort -u | wc -l)
[ "$distinct" -eq 6 ] || fail "expected a profile for each of 6 scenarios, got $distinct"

functions=$(llvm-cov report -show-functions -Xdemangler=c++filt "$build/vrel/vrel" \
  -instr-profile="$build/vrel.profdata" "$(dirname "$0")/../../vrel/listener.cpp")
scan=$(grep -F 'Listener::look(' <<<"$functions") || fail "no Listener::look in the report"
# Name, Regions, Miss, Cover, Lines, Miss, Cover, Branches, Miss, Cover: the lines' cover is
# the fourth field from the end (the name has spaces).
covered=$(awk '{ print $(NF-3) }' <<<"$scan")
[ "$covered" != "0.00%" ] || fail "the listener's scan did not run: $scan"
echo "coverage_test: 6 profiles, one per scenario; Listener::look's lines covered: $covered"
