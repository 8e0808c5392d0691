#!/usr/bin/env bash
# Median wall time of the reference vrel's three per-drop paths: a listener's setup scan
# that finds a commune drop, one that finds a fresh signoff, and psyche-download. Each
# must stay under 10 ms. `vrel --version` is the baseline: the cost of starting vrel at all;
# the sqlite3 shell appending one row to a WAL database (when installed) is a reference
# for the least a process that records one event durably can cost on this machine.
#
#   bash bench/vrel/run.sh [PATH_TO_VREL]
#
# Without a path it builds vrel in Release mode in $BUILD_DIR (default build-release).
# Uses hyperfine (installed with apt-get when missing and run as root), else (or with
# BENCH_TOOL=loop) a timing loop. RUNS sets the runs per case (default 200).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
runs=${RUNS:-200}
budget_ms=10

if [ $# -ge 1 ]; then
  vrel=$(realpath "$1")
else
  build=${BUILD_DIR:-$root/build-release}
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target vrel >/dev/null
  vrel=$build/vrel/vrel
fi
[ -x "$vrel" ] || { echo "run.sh: no executable vrel at $vrel" >&2; exit 2; }

if ! command -v hyperfine >/dev/null && [ "$(id -u)" -eq 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq hyperfine >/dev/null 2>&1 || true
fi

sandbox=$(mktemp -d)
trap 'rm -rf "$sandbox"' EXIT
export HOME=$sandbox/home USERPROFILE=$sandbox/home GAV_HOME=$sandbox/home/.gav
export GAV_TRAMPOLINE_GUARD=1
work=$sandbox/work
mkdir -p "$HOME" "$work/.claude"
cd "$work"
commune=$work/.claude/A-commune.md
signoff=$work/.claude/A-signoff.md

# Each case: a name, the drop setup run before every timed run, and the timed command.
prepare() {  # NAME SCRIPT: writes the setup script, prints its path
  printf '%s\n' "set -e" "$2" >"$sandbox/prepare_$1.sh"
  echo "$sandbox/prepare_$1.sh"
}
reference_db=$sandbox/reference.db
cases=("version|$(prepare version ":")|$vrel --version")
if command -v sqlite3 >/dev/null; then
  sqlite3 "$reference_db" "PRAGMA journal_mode=WAL; CREATE TABLE t (body TEXT)" >/dev/null
  cases+=("sqlite3_insert|$(prepare sqlite3_insert ":")|sqlite3 $reference_db \"INSERT INTO t VALUES ('bench')\"")
fi
cases+=(
  "scan_commune|$(prepare scan_commune "rm -f $signoff; echo 'bench commune body' > $commune")|$vrel poll A listen --setup --timeout 800 --pulse-interval 3"
  "fresh_signoff|$(prepare fresh_signoff "rm -f $commune; echo 'bench signoff body' > $signoff; touch -d '+60 seconds' $signoff")|$vrel poll A listen --setup --timeout 800"
  "psyche_download|$(prepare psyche_download "echo 'bench commune body' > $commune; echo 'bench signoff body' > $signoff")|$vrel live psyche-download A"
)

# Prints "NAME MEDIAN_SECONDS CPU_SECONDS" for one case (CPU: mean user + system time,
# which a busy machine disturbs less than wall time; "-" when not measured).
measure_with_hyperfine() {
  local name=$1 prepare=$2 command=$3 json=$sandbox/$1.json log=$sandbox/$1.log
  if ! hyperfine --shell=none --warmup 10 --runs "$runs" --prepare "bash $prepare" \
    --export-json "$json" "$command" >"$log" 2>&1; then
    cat "$log" >&2
    return 1
  fi
  echo "$name $(jq -r '.results[0] | "\(.median) \(.user + .system)"' "$json")"
}

measure_with_loop() {
  local name=$1 prepare=$2 command=$3 times=() start end run
  for ((run = 0; run < runs; run++)); do
    bash "$prepare"
    start=${EPOCHREALTIME/./}  # microseconds, read without starting a process
    eval "$command" >/dev/null 2>&1
    end=${EPOCHREALTIME/./}
    times+=($((end - start)))
  done
  printf '%s\n' "${times[@]}" | sort -n |
    awk -v name="$name" '{ t[NR] = $1 } END { m = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2; printf "%s %.9f -\n", name, m / 1e6 }'
}

if [ "${BENCH_TOOL:-}" != loop ] && command -v hyperfine >/dev/null && command -v jq >/dev/null; then
  tool=hyperfine
  measure=measure_with_hyperfine
else
  tool="timing loop"
  measure=measure_with_loop
fi

echo "vrel: $vrel"
echo "tool: $tool, $runs runs per case; load average: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '  %-16s %10s %10s  %s\n' case "median" "cpu" "against the baseline"
baseline=""
over_budget=0
for entry in "${cases[@]}"; do
  IFS='|' read -r name prepare command <<<"$entry"
  read -r _ median cpu < <($measure "$name" "$prepare" "$command") || true
  [ -n "${median:-}" ] || { echo "run.sh: measuring $name failed" >&2; exit 2; }
  ms=$(awk -v s="$median" 'BEGIN { printf "%.2f ms", s * 1000 }')
  cpu_ms=$(awk -v s="$cpu" 'BEGIN { if (s == "-") print "-"; else printf "%.2f ms", s * 1000 }')
  if [ -z "$baseline" ]; then
    baseline=$median
    printf '  %-16s %10s %10s  (baseline)\n' "$name" "$ms" "$cpu_ms"
    continue
  fi
  if [ "$name" = sqlite3_insert ]; then
    printf '  %-16s %10s %10s  %5sx  (reference)\n' "$name" "$ms" "$cpu_ms" \
      "$(awk -v s="$median" -v b="$baseline" 'BEGIN { printf "%.1f", s / b }')"
    continue
  fi
  ratio=$(awk -v s="$median" -v b="$baseline" 'BEGIN { printf "%.1f", s / b }')
  verdict=ok
  if awk -v s="$median" -v limit="$budget_ms" 'BEGIN { exit !(s * 1000 >= limit) }'; then
    verdict="OVER ${budget_ms} ms"
    over_budget=1
  fi
  printf '  %-16s %10s %10s  %5sx  %s\n' "$name" "$ms" "$cpu_ms" "$ratio" "$verdict"
done
exit $over_budget
