#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer + UBSan) in $FUZZ_BUILD_DIR
# (default build-fuzz) and runs each for SECONDS (default 30) on its corpus, which is kept in
# the build directory so that longer runs by hand build on earlier ones. A crash, a leak, a
# failed check or an input slower than the timeout fails the run and leaves the input in
# FUZZ_BUILD_DIR/artifacts/.
#
#   bash fuzz/run.sh           # 30 s each (what CI runs)
#   bash fuzz/run.sh 3600      # an hour each, by hand
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}

cmake -S "$root" --preset fuzz -B "$build" >/dev/null
cmake --build "$build" --target fuzz_targets -j2

corpus=$build/corpus
artifacts=$build/artifacts
mkdir -p "$corpus/utf8_decoder" "$corpus/spool_reader" "$artifacts"

# Seeds: real spools, and UTF-8 that is valid, truncated, overlong, a surrogate, too large.
seeds=$build/seeds
mkdir -p "$seeds/utf8_decoder" "$seeds/spool_reader"
"$build/fuzz/spool_seeds" "$seeds/spool_reader"
printf 'plain ascii' >"$seeds/utf8_decoder/ascii"
printf 'caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80' >"$seeds/utf8_decoder/valid"
printf '\xe2\x82 \xf0\x9f\x98 \xc3' >"$seeds/utf8_decoder/truncated"
printf '\xc0\xaf \xe0\x80\xaf \xf0\x80\x80\xaf' >"$seeds/utf8_decoder/overlong"
printf '\xed\xa0\x80 \xed\xbf\xbf' >"$seeds/utf8_decoder/surrogates"
printf '\xf4\x90\x80\x80 \xf5\x80 \xff\xfe \x80\xbf' >"$seeds/utf8_decoder/beyond"

# The spool target writes a file per input: a tmpfs keeps that cheap.
scratch_parent=/dev/shm
[ -d "$scratch_parent" ] && [ -w "$scratch_parent" ] || scratch_parent=/tmp
scratch=$(mktemp -d -p "$scratch_parent")
trap 'rm -rf "$scratch"' EXIT

status=0
for target in utf8_decoder spool_reader; do
  echo "fuzz: $target for $seconds s"
  # -timeout: one input may take this long (the spool reader's busy timeout is 5 s).
  TMPDIR=$scratch "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/${target}-" \
    "$corpus/$target" "$seeds/$target" 2>"$scratch/$target.log" || status=$?
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ *DONE)' \
    "$scratch/$target.log" || true
  if [ "$status" -ne 0 ]; then
    tail -40 "$scratch/$target.log" >&2
    break
  fi
done
exit "$status"
