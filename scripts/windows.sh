#!/usr/bin/env bash
# Builds the suite and the reference product for Windows (MinGW-w64, the windows preset) and
# runs the suite under Wine, passing its arguments on:
#   bash scripts/windows.sh [SUITE OPTIONS...]
#   VREL_EXE='Z:\path\to\vrel.exe' bash scripts/windows.sh    another Windows product
# (under Wine the Linux file /path/to/vrel.exe is Z:\path\to\vrel.exe). Installs what is
# missing first (scripts/windows-deps.sh). What the install and the build print goes to
# standard error: standard output is the report alone. Exits with the suite's status.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/windows-deps.sh build-windows-deps >&2
# VREL_EXE reaches the suite through Wine's environment, for this run only; -U: back to the
# reference product, should an earlier configure have named another.
configure=(--preset windows -UVREL_EXE)
launcher=()
command -v ccache >/dev/null &&
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake "${configure[@]}" "${launcher[@]}" >/dev/null
cmake --build --preset windows --target file_drop_integration >&2

export WINEDEBUG=-all
# The first start of Wine makes its prefix (~/.wine), which takes some seconds.
exec /usr/lib/wine/wine64 build-windows/tests/file_drop_integration.exe "$@"
