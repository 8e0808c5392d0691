#!/usr/bin/env bash
# Builds the suite and runs it against the product; arguments go to the suite's runner.
# VREL_EXE=/abs/path/to/vrel points it at another product build (default: the reference one).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh suite
build=${BUILD_DIR:-build}
cmake --preset main -B "$build" ${VREL_EXE:+-DVREL_EXE="$VREL_EXE"} >/dev/null
cmake --build "$build" --target file_drop_integration vrel
exec "$build/tests/file_drop_integration" "$@"
