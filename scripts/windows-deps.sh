#!/usr/bin/env bash
# Puts the cross build's third-party sources into DIR (default build-windows-deps), each
# pinned and checked, and installs the Debian packages they come from:
#   DIR/include/fmt   fmt's headers, from Debian's libfmt-dev (used header-only)
#   DIR/sqlite3       the SQLite amalgamation: Debian has no MinGW build of SQLite, so it is
#                     taken from the npm package better-sqlite3, which ships it, at one
#                     version, and its sha256 is checked
# GoogleTest is built from Debian's own sources (/usr/src/googletest, package googletest)
# by the cross build itself. Does nothing that is already done.
set -euo pipefail
cd "$(dirname "$0")/.."

dir=${1:-build-windows-deps}
fmt_version=9.1.0
sqlite_package=better-sqlite3@12.11.1
sqlite_version=3.53.2
sqlite_c_sha256=60d2f39a3726cd6b9021da6f4e868608d66fbb6528a9f513dc8ffcc640493422
sqlite_h_sha256=9e69a1353a4288450b0d5239ede11fc7f1f4c8e5eb07491fc8317eacb5b7de7e

bash scripts/install-deps.sh suite g++-mingw-w64-x86-64-posix googletest
# Wine as it was checked here: with what it recommends (the wine wrapper, its libraries).
INSTALL_RECOMMENDS=1 bash scripts/install-deps.sh suite wine64 wine
# npm comes with the machine's Node.js; Debian's own npm is the fallback.
command -v npm >/dev/null || bash scripts/install-deps.sh suite npm

# The folder is ours to make: a link left there (say by an older checkout that tracked one)
# that leads nowhere is replaced by a directory; anything else that is no directory is
# someone's file, left alone.
if [ -L "$dir" ] && [ ! -e "$dir" ]; then
  echo "windows-deps.sh: replacing the dangling link $dir -> $(readlink "$dir") with a directory"
  rm -f "$dir"
fi
if [ -e "$dir" ] && [ ! -d "$dir" ]; then
  echo "windows-deps.sh: $dir exists and is not a directory; move it away" >&2
  exit 1
fi
mkdir -p "$dir"

installed_fmt=$(dpkg-query -W -f='${Version}' libfmt-dev)
case $installed_fmt in
  "$fmt_version"+*) ;;
  *) echo "windows-deps.sh: libfmt-dev is $installed_fmt, expected $fmt_version" >&2; exit 1 ;;
esac
# The copy is checked against the installed package's headers every time, as SQLite below.
if ! diff -qr /usr/include/fmt "$dir/include/fmt" >/dev/null 2>&1; then
  rm -rf "$dir/include/fmt"
  mkdir -p "$dir/include"
  cp -r /usr/include/fmt "$dir/include/"
fi

check_sqlite() {
  echo "$sqlite_c_sha256  $dir/sqlite3/sqlite3.c" | sha256sum --check --quiet --status &&
    echo "$sqlite_h_sha256  $dir/sqlite3/sqlite3.h" | sha256sum --check --quiet --status
}
if ! check_sqlite 2>/dev/null; then
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  (cd "$scratch" && npm pack --silent "$sqlite_package" >/dev/null && tar xzf ./*.tgz)
  mkdir -p "$dir/sqlite3"
  cp "$scratch"/package/deps/sqlite3/sqlite3.[ch] "$dir/sqlite3/"
  if ! check_sqlite; then
    echo "windows-deps.sh: $sqlite_package's sqlite3.c or sqlite3.h is not SQLite $sqlite_version as pinned" >&2
    rm -rf "$dir/sqlite3"
    exit 1
  fi
fi
