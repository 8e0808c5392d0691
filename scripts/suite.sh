#!/usr/bin/env bash
# Builds the suite and runs it against the product; arguments go to the suite's runner.
# VREL_EXE=/abs/path/to/vrel points this run at another product build (default: the
# reference one); the build keeps the reference product as its built-in default. What the
# install and the build print goes to standard error: standard output is the report alone.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh suite >&2
build=${BUILD_DIR:-build}
# -U: back to the reference product, should an earlier configure have named another.
cmake --preset main -B "$build" -UVREL_EXE >/dev/null
cmake --build "$build" --target file_drop_integration vrel >&2
exec "$build/tests/file_drop_integration" "$@"
