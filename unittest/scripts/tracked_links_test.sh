#!/usr/bin/env bash
# The tracked-links guard against a scratch repository holding one link per case: it must
# fail naming each link that works only on the machine that made it, and pass the others.
#   tracked_links_test.sh GUARD
set -euo pipefail
guard=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

failures=0
# check EXPECTED LINK TARGET: EXPECTED is ok or refused; the link is staged, never committed.
check() {
  local expected=$1 link=$2 target=$3
  local repo="$scratch/repo-$RANDOM$RANDOM"
  git init -q "$repo"
  mkdir -p "$repo/$(dirname "$link")" "$repo/data/sub"
  ln -s "$target" "$repo/$link"
  git -C "$repo" add -A
  local status=0 output
  output=$(bash "$guard" "$repo" 2>&1) || status=$?
  local got=ok
  [ $status -eq 0 ] || got=refused
  if [ "$got" != "$expected" ] ||
    { [ "$got" = refused ] && ! grep -qF "tracked link '$link' -> '$target'" <<<"$output"; }; then
    echo "FAIL: $link -> $target: expected $expected, got $got (status $status): $output"
    failures=$((failures + 1))
  fi
}

check refused build-deps /work/wdeps                 # absolute, the slip that once landed
check refused 'with space/deps' /tmp                 # absolute, a name with a space
check refused data/up ../../elsewhere                # climbs above the root
check refused data/sub/far ../../../x                # climbs above the root from deeper down
check refused data/loop a/../../../x                 # leaves through a detour
check refused win-drive 'C:\deps'                    # absolute on Windows
check ok data/near sub                               # a sibling inside the tree
check ok data/sub/back ../../README.md               # up to the root, not past it
check ok top data/./sub/                             # . and a trailing slash
check ok dangling-inside data/missing                # inside, even if nothing is there

# A repository without links passes; a folder that is no checkout is not an error.
git init -q "$scratch/plain" && bash "$guard" "$scratch/plain" ||
  { echo "FAIL: a repository without links"; failures=$((failures + 1)); }
mkdir "$scratch/not-a-checkout" && bash "$guard" "$scratch/not-a-checkout" 2>/dev/null ||
  { echo "FAIL: a folder that is no checkout"; failures=$((failures + 1)); }

[ $failures -eq 0 ] && echo "tracked links guard: all cases passed"
exit $((failures > 0))
