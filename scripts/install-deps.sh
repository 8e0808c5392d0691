#!/usr/bin/env bash
# Installs the Debian packages a command needs, only those that are missing:
#   install-deps.sh suite   building and running the suite (scripts/suite.sh)
#   install-deps.sh test    everything scripts/test.sh builds and runs (the default)
#   install-deps.sh coverage  the reference product's coverage (scripts/coverage.sh)
# Further arguments are more packages to install. INSTALL_RECOMMENDS=1 takes the packages
# they recommend as well.
set -euo pipefail

what=${1:-test}
[ $# -gt 0 ] && shift
suite=(cmake ninja-build g++ pkg-config libsqlite3-dev libfmt-dev)
case $what in
  suite) packages=("${suite[@]}") ;;
  # GoogleTest: the project's own tests; Google Benchmark: the release stage builds the
  # benchmarks too; python3: the report parser's test; clang and its runtime libraries: the
  # fuzz targets (libFuzzer, sanitizers).
  # valgrind: the reference product under the wrapper setting; llvm: llvm-profdata and
  # llvm-cov for the coverage stage.
  test) packages=("${suite[@]}" libgtest-dev libgmock-dev libbenchmark-dev python3 clang
                  libclang-rt-14-dev valgrind llvm) ;;
  coverage) packages=("${suite[@]}" clang libclang-rt-14-dev llvm) ;;
  *) echo "install-deps.sh: unknown command '$what' (suite, test or coverage)" >&2; exit 2 ;;
esac
packages+=("$@")

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
recommends=(--no-install-recommends)
[ "${INSTALL_RECOMMENDS:-0}" = 1 ] && recommends=()
export DEBIAN_FRONTEND=noninteractive
# Another install holding the package lock is waited for, not taken for a failure.
wait_for_lock=(-o DPkg::Lock::Timeout=600)
"${sudo_cmd[@]}" apt-get "${wait_for_lock[@]}" update -qq
"${sudo_cmd[@]}" apt-get "${wait_for_lock[@]}" install -y -qq "${recommends[@]}" "${missing[@]}"
