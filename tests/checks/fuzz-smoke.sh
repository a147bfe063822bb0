#!/usr/bin/env bash
# A short run of every fuzz target (FUZZ_SMOKE_SECONDS each, default 20), so
# that a reader or the rewriter that starts to crash, hang, leak or leave
# other bytes than it should fails the tests. Needs clang with the libFuzzer
# runtime of the same version.
set -euo pipefail
cd "$(dirname "$0")/../.."
# shellcheck source=tests/checks/require.bash
. tests/checks/require.bash

# The runtime that goes with the installed clang, or the distribution's default.
runtime=libclang-rt-dev
if command -v clang++ >/dev/null; then
  runtime="libclang-rt-$(clang++ -dumpversion | cut -d. -f1)-dev"
fi
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' \
  >"$probe/probe.cpp"
require fuzz-smoke "clang $runtime" clang++ -fsanitize=fuzzer "$probe/probe.cpp" -o "$probe/probe"

build="${FUZZ_BUILD:-${BUILD:-build}-fuzz}"
scripts/build-fuzz "$build" >"$probe/build.log" 2>&1 ||
  { cat "$probe/build.log" >&2; echo "fuzz-smoke: the fuzz targets did not build" >&2; exit 1; }
FUZZ_BUILD="$build" bash tests/fuzz/run.sh "${FUZZ_SMOKE_SECONDS:-20}"
