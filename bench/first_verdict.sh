#!/usr/bin/env bash
# Time from a fresh clone's `bash scripts/suite.sh` to its first verdict, as a new user meets
# it: configure, the build of the suite and the product, then the suite's first lines. Each
# run clones REV into an empty directory (no build directory, no compiler cache), so every
# run compiles everything. Prints the median of RUNS (default 3) runs to the line
# "running N tests" and to the first verdict, and the slowest translation units of the
# median run, read from its .ninja_log.
#
#   bash bench/first_verdict.sh            # the checked-out commit (HEAD)
#   bash bench/first_verdict.sh main HEAD  # each revision in turn, run after run
#   RUNS=5 TOP=10 bash bench/first_verdict.sh
#   LOG_DIR=/tmp/logs bash bench/first_verdict.sh   # keeps each run's .ninja_log there
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-3}
top=${TOP:-8}
revisions=("$@")
[ ${#revisions[@]} -gt 0 ] || revisions=(HEAD)

# No compiler cache and no launcher: each run pays the whole compile, as a fresh machine does.
export CCACHE_DISABLE=1
unset CMAKE_CXX_COMPILER_LAUNCHER CMAKE_C_COMPILER_LAUNCHER CMAKE_BUILD_PARALLEL_LEVEL
PATH=$(printf '%s' "$PATH" | tr ':' '\n' | grep -v ccache | paste -sd ':')
unset VREL_EXE BUILD_DIR

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Seconds since START (an $EPOCHREALTIME) as "S.SS".
since() { awk -v s="$1" -v e="$EPOCHREALTIME" 'BEGIN { printf "%.2f", e - s }'; }

# One run of REV: prints "SECONDS_TO_RUNNING SECONDS_TO_FIRST_VERDICT" and leaves the build
# log in $scratch/REV.RUN.ninja_log.
one_run() {
  local rev=$1 run=$2 clone=$scratch/clone
  rm -rf "$clone"
  git clone --quiet --no-hardlinks "$root" "$clone"
  git -C "$clone" checkout --quiet "$(git -C "$root" rev-parse "$rev")"
  local start=$EPOCHREALTIME running="" first="" line
  # Read to the end (the suite runs on to its last verdict); only its first lines are timed.
  while IFS= read -r line; do
    if [ -z "$running" ] && [[ $line =~ ^running\ [0-9]+\ tests ]]; then
      running=$(since "$start")
    elif [ -n "$running" ] && [ -z "$first" ] && [[ $line =~ ^test\  ]]; then
      first=$(since "$start")
    fi
  done < <(cd "$clone" && bash scripts/suite.sh 2>&1)
  cp "$clone/build/.ninja_log" "$scratch/$rev.$run.ninja_log"
  [ -z "${LOG_DIR:-}" ] || { mkdir -p "$LOG_DIR"; cp "$clone/build/.ninja_log" "$LOG_DIR/$rev.$run.ninja_log"; }
  echo "${running:-nan} ${first:-nan}"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The slowest compile steps of a .ninja_log (format v5: start end mtime output hash, in ms).
slowest_units() {
  awk -F'\t' '!/^#/ && $4 ~ /\.o$/ { printf "%8.2f s  %s\n", ($2 - $1) / 1000, $4 }' "$1" |
    sort -rn | head -n "$top"
}
compile_total() {
  awk -F'\t' '!/^#/ && $4 ~ /\.o$/ { t += $2 - $1; n++ } END { printf "%d units, %.1f s of compiling", n, t / 1000 }' "$1"
}

declare -A to_running to_first
for ((run = 1; run <= runs; run++)); do
  for rev in "${revisions[@]}"; do
    read -r r f < <(one_run "$rev" "$run")
    echo "first_verdict: $rev run $run: 'running' at $r s, first verdict at $f s (load $(cut -d' ' -f1-3 /proc/loadavg))"
    to_running[$rev]+="$r "
    to_first[$rev]+="$f "
  done
done

echo "machine: nproc $(nproc), load $(cut -d' ' -f1-3 /proc/loadavg); median of $runs runs"
printf '%-12s %12s %16s\n' revision "to running" "to first verdict"
for rev in "${revisions[@]}"; do
  printf '%-12s %10s s %14s s\n' "$rev" "$(printf '%s\n' ${to_running[$rev]} | median)" \
    "$(printf '%s\n' ${to_first[$rev]} | median)"
done
for rev in "${revisions[@]}"; do
  # The run whose time to the first verdict is the median's.
  m=$(printf '%s\n' ${to_first[$rev]} | median)
  pick=1 run=1
  for f in ${to_first[$rev]}; do
    [ "$f" = "$m" ] && pick=$run
    run=$((run + 1))
  done
  log=$scratch/$rev.$pick.ninja_log
  echo "slowest translation units of $rev (run $pick; $(compile_total "$log")):"
  slowest_units "$log"
done
