#!/usr/bin/env bash
# Stress: the suite against the reference product, ROUNDS rounds (default 50) on THREADS
# worker threads (default 8), with a TMPDIR of its own and a random marker in the
# environment every product run inherits. Passes when no verdict failed, nothing is left in
# that TMPDIR and no process carrying the marker is left.
#
#   bash scripts/stress.sh [SUITE]   # default: $BUILD_DIR/tests/file_drop_integration
#   ROUNDS=200 THREADS=16 bash scripts/stress.sh
set -euo pipefail
cd "$(dirname "$0")/.."

suite=${1:-${BUILD_DIR:-build}/tests/file_drop_integration}
rounds=${ROUNDS:-50}
threads=${THREADS:-8}
[ -x "$suite" ] || { echo "stress: no suite at $suite (build it first)" >&2; exit 2; }

tmpdir=$(mktemp -d)
report=$(mktemp)
marker=FDI_STRESS_TOKEN=$(od -An -N8 -tx8 /dev/urandom | tr -d ' ')
trap 'rm -rf "$tmpdir" "$report"' EXIT

# PIDs of live processes whose environment holds the marker (zombies have none).
marked_processes() {
  local environ
  for environ in /proc/[0-9]*/environ; do
    if { tr '\0' '\n' <"$environ"; } 2>/dev/null | grep -qxF "$marker"; then
      environ=${environ#/proc/}
      echo "${environ%/environ}"
    fi
  done
}

echo "stress: $suite, $rounds rounds on $threads threads, TMPDIR=$tmpdir"
start=$SECONDS
status=0
env "$marker" TMPDIR="$tmpdir" "$suite" --repeat "$rounds" --keep-going --test-threads "$threads" \
  --format json >"$report" || status=$?

failed=$(grep -c '"type":"test","event":"failed"' "$report" || true)
passed=$(grep -c '"type":"test","event":"ok"' "$report" || true)
echo "stress: exit status $status, $passed passed and $failed failed verdicts" \
  "in $((SECONDS - start)) s"
problems=0
if [ "$status" -ne 0 ] || [ "$failed" -ne 0 ]; then
  grep '"event":"failed"' "$report" | head -5 >&2
  problems=1
fi

left=$(find "$tmpdir" -mindepth 1 -maxdepth 1)
if [ -n "$left" ]; then
  echo "stress: left in TMPDIR:" >&2
  echo "$left" | head -10 >&2
  problems=1
fi

# A killed process takes a moment to leave /proc.
for _ in 1 2 3 4 5 6 7 8 9 10; do
  pids=$(marked_processes)
  [ -z "$pids" ] && break
  sleep 0.2
done
if [ -n "$pids" ]; then
  echo "stress: processes carrying the marker are left:" >&2
  for pid in $pids; do ps -o pid=,ppid=,stat=,args= -p "$pid" >&2 || true; done
  kill -KILL $pids 2>/dev/null || true
  problems=1
fi

[ "$problems" -eq 0 ] && echo "stress: ok"
exit "$problems"
