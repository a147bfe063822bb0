#!/usr/bin/env bash
# Runs each libFuzzer target for a while, several at once; CMake builds them
# (VORNIKAL_FUZZ=ON with clang, as `make fuzz` does). Exits non-zero when a
# target found a fault; the input that shows it is kept under
# $FUZZ_BUILD/crashes/<target>/.
#
#   bash tests/fuzz/run.sh [SECONDS] [TARGET...]
#
# SECONDS per target (default 60); TARGET names such as fuzz_message (default
# every tests/fuzz/fuzz_*.cpp). FUZZ_BUILD is the build directory (default
# build-fuzz in the checkout); FUZZ_JOBS how many run at once (default nproc).
# To replay a found input: $FUZZ_BUILD/fuzz/<target> /absolute/path/to/input
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-60}
[ $# -gt 0 ] && shift
out=${FUZZ_BUILD:-$root/build-fuzz}
jobs=${FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for f in "$root"/tests/fuzz/fuzz_*.cpp; do
    name=$(basename "$f" .cpp)
    [ "$name" = fuzz_support ] || targets+=("$name")
  done
fi

bin="$out/fuzz"
for t in "${targets[@]}"; do
  if [ ! -x "$bin/$t" ]; then
    echo "run.sh: no $bin/$t; build the targets first (make fuzz, or cmake with -DVORNIKAL_FUZZ=ON)" >&2
    exit 2
  fi
done
mkdir -p "$out/logs" "$out/tmp"
# Absolute: each fuzzer works in a scratch directory of its own.
out=$(cd "$out" && pwd)
bin="$out/fuzz"

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
rm -rf "$out"/tmp/vornikal-fuzz-*
export TMPDIR="$out/tmp"

# Runs one target for the given time on a working copy of its corpus.
fuzz_one() {
  local t=$1 seeds="$root/tests/fuzz/corpus/$1" corpus="$out/corpus/$1"
  local extra=()
  mkdir -p "$corpus" "$out/crashes/$t" "$seeds"
  [ -f "$root/tests/fuzz/$t.dict" ] && extra+=(-dict="$root/tests/fuzz/$t.dict")
  [ "$t" = fuzz_message ] && extra+=(-max_len=8192)
  "$bin/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=3 \
    -print_final_stats=1 -artifact_prefix="$out/crashes/$t/" "${extra[@]}" \
    "$corpus" "$seeds" >"$out/logs/$t.log" 2>&1
}
export -f fuzz_one
export out bin seconds

echo "Fuzzing ${#targets[@]} targets for ${seconds}s each, $jobs at a time"
status=0
printf '%s\n' "${targets[@]}" | xargs -n 1 -P "$jobs" bash -c 'fuzz_one "$1"' _ || status=1

printf '%-20s %12s %10s %8s  %s\n' target executions "exec/s" corpus result
for t in "${targets[@]}"; do
  log="$out/logs/$t.log"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  units=$(find "$out/corpus/$t" -type f | wc -l)
  result=ok
  if ! grep -q '^Done [0-9]* runs' "$log"; then
    result="FAULT (see $log)"
    status=1
  fi
  printf '%-20s %12s %10s %8s  %s\n' "$t" "${runs:-?}" "${rate:-?}" "$units" "$result"
done
if [ $status -ne 0 ]; then
  for t in "${targets[@]}"; do
    grep -q '^Done [0-9]* runs' "$out/logs/$t.log" || { echo "== $t"; tail -40 "$out/logs/$t.log"; }
  done
fi
exit $status
