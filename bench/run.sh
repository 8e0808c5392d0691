#!/usr/bin/env bash
# Measures what the suite costs beyond the product runs it makes, and prints one table:
#   - the suite's wall time against the floor (bench_floor_launcher: the same six product
#     runs started by plain fork/exec), with as many at once as the suite's worker threads,
#     and the suite run without options against all six at once, and against itself with
#     its products unconfined (FILE_DROP_CONFINE=0);
#   - the runner's and fixtures' own cost per scenario (200 scenarios running /bin/true
#     against 200 bare posix_spawn + waitpid), at 1 and 2 worker threads;
#   - capturing 256 MiB on each output through ProductCommand against the same product's
#     bytes drained by cat to /dev/null, and that run's peak resident set against the bytes
#     captured;
#   - SpoolReader on 100,000 undelivered rows against a bare SQLite loop (no goal);
# then a second table: what each of the suite's safeguards costs by itself (bench_mechanisms,
# Google Benchmark; a product run's confinement set up among them), and that cost times how
# often a default run pays it, as a share of the default run's floor measured above (no
# goals); then a third: the suite against six products flooding both outputs until their
# limits stop them (the sleepy suite with MISBEHAVING_FLOOD=1, limits at a fifth), in each report format: the report's size, how
# long after the longest limit the run ends, and the peak resident set (medians of
# FLOOD_RUNS, default 5).
# Times are medians of RUNS (default 11) runs per side, the two sides taking turns so that
# drift on a shared machine hits both alike. Exits 1 when a goal is missed.
#
#   bash bench/run.sh            # builds in $BENCH_BUILD_DIR (default build-bench), Release
#   RUNS=21 bash bench/run.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench}
runs=${RUNS:-11}
flood_mib=256

flood_runs=${FLOOD_RUNS:-5}

bash "$root/scripts/install-deps.sh" test time
cmake -S "$root" --preset bench -B "$build" >/dev/null
cmake --build "$build" --target bench_suite file_drop_integration vrel \
  file_drop_integration_sleepy_product misbehaving_product -j2 >/dev/null
suite=$build/tests/file_drop_integration
vrel=$build/vrel/vrel

# Sandboxes go to a tmpfs when there is one: on a disk-backed /tmp (ext4 mounted with
# discard here) removing a sandbox costs ~10 ms of waiting that is the disk's, not ours.
# The per-scenario cost is measured on both.
memory_parent=/dev/shm
[ -d "$memory_parent" ] && [ -w "$memory_parent" ] || memory_parent=/tmp
scratch=$(mktemp -d -p "$memory_parent")
disk_scratch=$(mktemp -d -p /tmp)
trap 'rm -rf "$scratch" "$disk_scratch"' EXIT
export TMPDIR=$scratch/tmp
mkdir -p "$TMPDIR" "$disk_scratch/tmp"

# Milliseconds of wall time of one command, its output discarded; fails when it fails.
wall_ms() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1 || { echo "run.sh: failed: $*" >&2; return 1; }
  local end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", (e - s) * 1000 }'
}

median() {
  sort -n | awk '{ v[NR] = $1 }
                 END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# What our side left in TMPDIR is an error; what the baseline left is removed, untimed.
check_nothing_left() {
  if [ -n "$(ls -A "$TMPDIR")" ]; then
    echo "run.sh: left in TMPDIR after $1: $(ls -A "$TMPDIR" | head -3)" >&2
    exit 1
  fi
}
clear_tmpdir() { find "$TMPDIR" -mindepth 1 -delete; }

# Runs our command A and the baseline B in turns, RUNS times each, after one warm-up
# (page cache, first allocations); prints "MEDIAN_A MEDIAN_B" in ms.
# Usage: pair=$(interleaved "A..." "B...") (each a string of words, no quoting inside); a
# failed run fails the assignment, and so the script.
interleaved() {
  local a=() b=() i
  for ((i = -1; i < runs; i++)); do
    local ta tb
    ta=$(wall_ms $1)
    check_nothing_left "$1"
    tb=$(wall_ms $2)
    clear_tmpdir
    if [ $i -ge 0 ]; then a+=("$ta"); b+=("$tb"); fi
  done
  echo "$(printf '%s\n' "${a[@]}" | median) $(printf '%s\n' "${b[@]}" | median)"
}

failed_goals=0
rows=()
# A table row: WHAT OURS BASELINE RATIO_OR_BLANK GOAL VERDICT; a missed goal fails the run.
row() {
  rows+=("$(printf '%-44s %12s %12s %7s  %-22s %s' "$@")")
  [ "${6:-}" != MISSED ] || failed_goals=1
}
verdict() {  # CONDITION_AWK: true when the goal is met
  if awk "BEGIN { exit !($1) }"; then echo ok; else echo MISSED; fi
}

# ---- The suite against the floor -------------------------------------------------------
for jobs in 6 2; do
  pair=$(interleaved "$suite --test-threads $jobs -q" "$build/bench_floor_launcher $vrel $jobs")
  read -r ours floor <<<"$pair"
  ratio=$(awk -v a="$ours" -v b="$floor" 'BEGIN { printf "%.3f", a / b }')
  row "suite vs floor, $jobs runs at once (ms)" "$ours" "$floor" "$ratio" "ratio <= 1.10" \
      "$(verdict "$ratio <= 1.10")"
done
# The run a user starts without options: the runner picks the worker count.
pair=$(interleaved "$suite" "$build/bench_floor_launcher $vrel 6")
read -r ours floor <<<"$pair"
default_floor_ms=$floor
ratio=$(awk -v a="$ours" -v b="$floor" 'BEGIN { printf "%.3f", a / b }')
row "default run vs floor, 6 runs at once (ms)" "$ours" "$floor" "$ratio" "ratio <= 1.03" \
    "$(verdict "$ratio <= 1.03")"
# The same run with its products unconfined: what confinement adds to the whole run.
pair=$(interleaved "$suite" "env FILE_DROP_CONFINE=0 $suite")
read -r ours unconfined <<<"$pair"
ratio=$(awk -v a="$ours" -v b="$unconfined" 'BEGIN { printf "%.3f", a / b }')
row "  confined vs FILE_DROP_CONFINE=0 (ms)" "$ours" "$unconfined" "$ratio" "" ""

# ---- Own cost per scenario -------------------------------------------------------------
count=200
for where in tmpfs disk; do
  saved=$TMPDIR
  [ $where = disk ] && TMPDIR=$disk_scratch/tmp
  for threads in 1 2; do
    pair=$(interleaved "$build/bench_scenario_cost --test-threads $threads -q" \
                       "$build/bench_bare_spawns $count $threads /bin/true")
    read -r ours bare <<<"$pair"
    per=$(awk -v a="$ours" -v b="$bare" -v n="$count" 'BEGIN { printf "%.3f", (a - b) / n }')
    row "$count scenarios, $threads thread(s), $where (ms)" "$ours" "$bare" "" "" ""
    if [ $where = tmpfs ]; then
      row "  own cost per scenario (ms)" "$per" "" "" "< 2 ms" "$(verdict "$per < 2")"
    else
      row "  own cost per scenario (ms)" "$per" "" "" "(disk latency)" ""
    fi
  done
  TMPDIR=$saved
done

# ---- Draining ---------------------------------------------------------------------------
# The goal's baseline is the product's own bytes drained by cat: the flood writing into a
# pipe that cat empties to /dev/null, which is what a run must do at the least.
printf '"%s" %s 2>&1 | cat\n' "$build/bench_flood" $flood_mib >"$scratch/piped.sh"
pair=$(interleaved "$build/bench_drain_run $flood_mib" "bash $scratch/piped.sh")
read -r ours piped_ms <<<"$pair"
ratio=$(awk -v a="$ours" -v b="$piped_ms" 'BEGIN { printf "%.3f", a / b }')
row "capture 2 x $flood_mib MiB vs flood | cat (ms)" "$ours" "$piped_ms" "$ratio" \
    "ratio <= 1.5" "$(verdict "$ratio <= 1.5")"
# The same bytes read from a file in the page cache: no product, no pipe, one copy.
flood_file=$scratch/flood.bin
"$build/bench_flood" $flood_mib >"$flood_file" 2>&1
pair=$(interleaved "$build/bench_drain_run $flood_mib" "cat $flood_file")
read -r ours cat_ms <<<"$pair"
rm -f "$flood_file"
row "  the same vs cat of a file (ms)" "$ours" "$cat_ms" \
    "$(awk -v a="$ours" -v b="$cat_ms" 'BEGIN { printf "%.3f", a / b }')" "(no product)" ""
line=$("$build/bench_drain_run" $flood_mib)
read -r _ captured _ rss_kib <<<"$line"
rss_mib=$(awk -v k="$rss_kib" 'BEGIN { printf "%.1f", k / 1024 }')
captured_mib=$(awk -v c="$captured" 'BEGIN { printf "%.1f", c / 1048576 }')
limit_mib=$(awk -v c="$captured_mib" 'BEGIN { printf "%.1f", 1.5 * c + 16 }')
row "peak RSS vs bytes captured (MiB)" "$rss_mib" "$captured_mib" \
    "$(awk -v r="$rss_mib" -v c="$captured_mib" 'BEGIN { printf "%.3f", r / c }')" \
    "<= $limit_mib MiB" "$(verdict "$rss_mib <= $limit_mib")"

# ---- The spool reader -------------------------------------------------------------------
line=$("$build/bench_spool_read" "$scratch/spool" 100000 "$runs")
read -r _ spool_rows _ reader_ms _ raw_ms <<<"$line"
row "SpoolReader, $spool_rows rows vs bare SQLite (ms)" "$reader_ms" "$raw_ms" \
    "$(awk -v a="$reader_ms" -v b="$raw_ms" 'BEGIN { printf "%.3f", a / b }')" "" ""

# ---- What each safeguard costs ---------------------------------------------------------
# Medians of RUNS repetitions, each of as many iterations as fill 0.2 s.
mechanisms=$scratch/mechanisms.csv
"$build/bench_mechanisms" --benchmark_repetitions="$runs" --benchmark_min_time=0.2 \
  --benchmark_report_aggregates_only=true --benchmark_format=csv >"$mechanisms" 2>/dev/null ||
  { echo "run.sh: bench_mechanisms failed" >&2; exit 1; }
# The median of one benchmark in µs (Google Benchmark names it NAME_median).
median_us() {
  awk -F, -v name="\"$1_median\"" '$1 == name {
      scale = ($5 == "ns") ? 0.001 : ($5 == "us") ? 1 : ($5 == "ms") ? 1000 : 1000000
      printf "%.1f", $3 * scale; found = 1 }
    END { exit !found }' "$mechanisms"
}
mechanism_rows=()
# A row: WHAT BENCHMARK BASELINE_BENCHMARK_OR_- TIMES_PER_DEFAULT_RUN; the share is the
# cost (less the baseline's) times how often a default run pays it, over its floor.
mechanism_row() {
  local cost base=""
  cost=$(median_us "$2") || { echo "run.sh: no median for $2" >&2; exit 1; }
  [ "$3" = - ] || base=$(median_us "$3") || { echo "run.sh: no median for $3" >&2; exit 1; }
  local share
  share=$(awk -v c="$cost" -v b="${base:-0}" -v n="$4" -v f="$default_floor_ms" \
    'BEGIN { s = (c - b) * n / (f * 1000) * 100
             printf "%.3f %%", (s > -0.0005 && s < 0.0005) ? 0 : s }')
  mechanism_rows+=("$(printf '%-52s %10s %10s %8s %10s' "$1" "$cost" "$base" "$4" "$share")")
}
# How often a default run pays each: six scenarios, one product run and one home each; the
# two psyche-download scenarios read the context file; a verdict per scenario.
mechanism_row "guardian: start and bye, per suite run" guardian_start_and_dismiss - 1
mechanism_row "guardian: 3 requests + withdrawals, per product run" guardian_requests_per_run - 6
mechanism_row "home lock, per home" home_lock - 6
mechanism_row "sweep of an empty TMPDIR, per suite run" "home_sweep/entries:0/held_homes:0" - 1
mechanism_row "sweep, 1000 entries + 100 held homes, per suite run" \
  "home_sweep/entries:1000/held_homes:100" - 1
mechanism_row "bounded read of the context file vs plain read" context_read/bounded \
  context_read/plain 2
mechanism_row "JUnit file rewritten, per verdict (with --junit)" \
  junit_rewrite_per_verdict/manual_time - 6
mechanism_row "run log, per product run (300 B of output)" "run_log_per_run/output_bytes:300" - 6
mechanism_row "run log, per product run (64 KiB shown)" "run_log_per_run/output_bytes:65536" - 6
mechanism_row "confinement set up, per product run" confinement_setup - 6

# ---- Six flooding products ------------------------------------------------------------
# Each product writes both outputs until its limit (3 s for a listener at this scale) stops
# it; every scenario but one then fails on what it wrote. "after limit" is the run's wall
# time less that 3 s: an upper bound on how long the suite takes once its last product is
# stopped.
sleepy=$build/unittest/robustness/file_drop_integration_sleepy_product
flood_rows=()
# A row: WHAT, then the suite's own arguments and settings (NAME=VALUE before them); the
# report is its standard output, or the JUnit file with --junit.
flood_row() {
  local what=$1 report=$scratch/flood-report walls=() sizes=() peaks=() i
  shift
  local junit=no
  [[ " $* " == *" --junit "* ]] && junit=yes
  for ((i = 0; i < flood_runs; i++)); do
    rm -rf "$scratch/flood-outputs" "$report"
    local start=$EPOCHREALTIME
    env MISBEHAVING_FLOOD=1 FILE_DROP_TIME_SCALE=0.2 /usr/bin/time -f %M -o "$scratch/peak" \
      env "$@" >"$scratch/flood-stdout" 2>/dev/null || [ $? -eq 101 ] ||
      { echo "run.sh: flood run failed: $*" >&2; exit 1; }
    local end=$EPOCHREALTIME
    check_nothing_left "flood run $what"
    grep -q "stopped at its limit" "$scratch/flood-stdout" "$report" 2>/dev/null ||
      { echo "run.sh: no product of the flood run $what was stopped at its limit" >&2; exit 1; }
    walls+=("$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.0f", (e - s) * 1000 }')")
    [ $junit = yes ] || cp "$scratch/flood-stdout" "$report"
    sizes+=("$(stat -c %s "$report")")
    peaks+=("$(cat "$scratch/peak")")
  done
  local wall size peak
  wall=$(printf '%s\n' "${walls[@]}" | median)
  size=$(printf '%s\n' "${sizes[@]}" | median)
  peak=$(printf '%s\n' "${peaks[@]}" | median)
  flood_rows+=("$(printf '%-44s %9.0f %12.2f %11.0f %10.2f' "$what" "$wall" \
    "$(awk -v w="$wall" 'BEGIN { print (w - 3000) / 1000 }')" \
    "$(awk -v b="$size" 'BEGIN { print b / 1024 }')" "$(awk -v k="$peak" 'BEGIN { print k / 1048576 }')")")
  last_flood_wall=$wall last_flood_size=$size last_flood_peak=$peak
}
flood_row "pretty" "$sleepy"
pretty_wall=$last_flood_wall pretty_size=$last_flood_size
flood_row "json" "$sleepy" --format json
json_size=$last_flood_size
flood_row "pretty, --junit (size: the JUnit file)" "$sleepy" --junit "$scratch/flood-report"
junit_wall=$last_flood_wall junit_size=$last_flood_size junit_peak=$last_flood_peak
flood_row "pretty, FILE_DROP_OUTPUT_DIR on $memory_parent" \
  FILE_DROP_OUTPUT_DIR="$scratch/flood-outputs" "$sleepy"
rm -rf "$scratch/flood-outputs"
mib2=$((2 * 1024 * 1024))
for pair in "pretty:$pretty_size" "json:$json_size" "junit:$junit_size"; do
  row "flood: ${pair%%:*} report (bytes)" "${pair#*:}" "$mib2" "" "< 2 MiB" \
    "$(verdict "${pair#*:} < $mib2")"
done
row "flood: ends after the longest limit (ms)" "$((pretty_wall - 3000))" "" "" "< 1000 ms" \
  "$(verdict "$pretty_wall - 3000 < 1000")"
ratio=$(awk -v a="$junit_wall" -v b="$pretty_wall" 'BEGIN { printf "%.3f", a / b }')
row "flood: --junit vs without (ms)" "$junit_wall" "$pretty_wall" "$ratio" "ratio <= 1.5" \
  "$(verdict "$ratio <= 1.5")"
row "flood: --junit peak RSS (MiB)" "$((junit_peak / 1024))" "" "" "< 2048 MiB" \
  "$(verdict "$junit_peak < 2048 * 1024")"

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
echo "machine: nproc $(nproc), $cpu, kernel $(uname -r), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "medians of $runs runs per side, taking turns; sandboxes on $memory_parent unless marked disk"
printf '%-44s %12s %12s %7s  %-22s %s\n' "measure" "ours" "baseline" "ratio" "goal" "verdict"
printf '%s\n' "${rows[@]}"
echo
echo "each safeguard by itself: medians of $runs repetitions (bench_mechanisms), TMPDIR on" \
  "$memory_parent; share = (median - baseline) x times per default run / the default run's floor" \
  "($default_floor_ms ms)"
printf '%-52s %10s %10s %8s %10s\n' "safeguard" "median us" "baseline" "times" "share"
printf '%s\n' "${mechanism_rows[@]}"
echo
echo "six flooding products, limits at a fifth: medians of $flood_runs runs (the goals are rows" \
  "of the first table)"
printf '%-44s %9s %12s %11s %10s\n' "run" "wall ms" "after limit s" "report KiB" "peak GiB"
printf '%s\n' "${flood_rows[@]}"
exit $failed_goals
