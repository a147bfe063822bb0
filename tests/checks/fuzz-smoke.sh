#!/usr/bin/env bash
# A short run of every fuzz target (FUZZ_SMOKE_SECONDS each, default 20), so
# that a reader or the rewriter that starts to crash, hang, leak or leave
# other bytes than it should fails the tests. Skipped where clang's libFuzzer
# is missing, except on CI, which installs it.
set -euo pipefail
cd "$(dirname "$0")/../.."

probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' \
  >"$probe/probe.cpp"
if ! command -v clang++ >/dev/null ||
   ! clang++ -fsanitize=fuzzer "$probe/probe.cpp" -o "$probe/probe" 2>/dev/null; then
  if [ "${CI:-}" = true ]; then
    echo "fuzz-smoke: clang++ with libFuzzer is missing" >&2
    exit 1
  fi
  echo "fuzz-smoke: skipped, clang++ with libFuzzer is missing (Debian: clang libclang-rt-14-dev)"
  exit 0
fi

FUZZ_BUILD="${FUZZ_BUILD:-${BUILD:-build}-fuzz}" bash tests/fuzz/run.sh "${FUZZ_SMOKE_SECONDS:-20}"
