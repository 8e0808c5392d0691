#!/usr/bin/env bash
# Fails, naming each one, when a symbolic link tracked in the repository (as committed or
# staged, not as the work tree has it) points at an absolute path or leads out of the
# repository: such a link works only on the machine that made it.
#   check-tracked-links.sh [REPOSITORY]    (default: this checkout)
# Targets are resolved as text, from the link's own folder; `..` above the root is outside.
set -euo pipefail
repo=${1:-"$(dirname "$0")/.."}

# Prints why TARGET, a link at PATH, cannot stay in the tree; prints nothing when it can.
why_not_portable() {
  local path=$1 target=$2
  case $target in
    /* | \\* | [A-Za-z]:*) echo "its target is absolute"; return ;;
  esac
  local -a inside=() parts=()
  IFS=/ read -ra parts <<<"$(dirname "$path")/$target"
  local part
  for part in "${parts[@]}"; do
    case $part in
      '' | .) ;;
      ..)
        if [ ${#inside[@]} -eq 0 ]; then echo "its target leads out of the repository"; return; fi
        unset 'inside[-1]' ;;
      *) inside+=("$part") ;;
    esac
  done
}

if ! git -C "$repo" rev-parse --git-dir >/dev/null 2>&1; then
  echo "check-tracked-links.sh: $repo is not a git checkout; nothing to check" >&2
  exit 0
fi

status=0
while IFS= read -r -d '' entry; do
  read -r mode blob _ <<<"${entry%%$'\t'*}"
  [ "$mode" = 120000 ] || continue
  path=${entry#*$'\t'}
  target=$(git -C "$repo" cat-file blob "$blob")
  reason=$(why_not_portable "$path" "$target")
  if [ -n "$reason" ]; then
    echo "check-tracked-links.sh: tracked link '$path' -> '$target': $reason" >&2
    status=1
  fi
done < <(git -C "$repo" ls-files --stage -z)
exit $status
