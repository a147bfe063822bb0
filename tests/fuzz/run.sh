#!/usr/bin/env bash
# Builds the libFuzzer targets straight from the sources and runs each for a
# while, several at once. Exits non-zero when a target found a fault; the
# input that shows it is kept under $FUZZ_BUILD/crashes/<target>/.
#
#   bash tests/fuzz/run.sh [SECONDS] [TARGET...]
#
# SECONDS per target (default 60); TARGET names such as fuzz_message (default
# every tests/fuzz/fuzz_*.cpp). FUZZ_BUILD is the build directory (default
# build-fuzz in the checkout); FUZZ_JOBS how many run at once (default nproc).
# To replay a found input: $FUZZ_BUILD/bin/<target> /absolute/path/to/input
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-60}
[ $# -gt 0 ] && shift
out=${FUZZ_BUILD:-$root/build-fuzz}
cxx=${FUZZ_CXX:-clang++}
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

if ! command -v "$cxx" >/dev/null; then
  echo "run.sh: $cxx not found (Debian: clang libclang-rt-14-dev)" >&2
  exit 2
fi

common=(-std=c++20 -g -O1 -fno-omit-frame-pointer -Wall -Wextra
        -fsanitize=address,undefined -fno-sanitize-recover=all
        -I"$root/src" -I"$root/tests/fuzz")
mkdir -p "$out/obj" "$out/bin" "$out/logs" "$out/tmp"
# Absolute: each fuzzer works in a scratch directory of its own.
out=$(cd "$out" && pwd)

# Every program source but the entry point, and the fuzz support files.
mapfile -t sources < <(cd "$root" && find src -name '*.cpp' ! -name '*_test.cpp' \
  ! -path src/driver/main.cpp | sort; echo tests/fuzz/fuzz_support.cpp; echo tests/fuzz/message_model.cpp)
newest_header=$(cd "$root" && find src tests/fuzz -name '*.h' -printf '%T@\n' | sort -n | tail -1)

# Compiles one source when its object is missing or older than it or any header.
compile() {
  local src=$1 obj=$2 flags=$3
  if [ -f "$obj" ]; then
    local t
    t=$(stat -c %Y "$obj")
    if [ "$t" -ge "$(stat -c %Y "$root/$src")" ] && [ "$t" -ge "${newest_header%.*}" ]; then
      return 0
    fi
  fi
  mkdir -p "$(dirname "$obj")"
  # shellcheck disable=SC2086
  "$cxx" $common_flags $flags -c "$root/$src" -o "$obj"
}
export -f compile
export root cxx newest_header
export common_flags="${common[*]}"

work=()
for src in "${sources[@]}"; do work+=("$src" "$out/obj/${src%.cpp}.o" "-fsanitize=fuzzer-no-link"); done
for t in "${targets[@]}"; do work+=("tests/fuzz/$t.cpp" "$out/obj/tests/fuzz/$t.o" "-fsanitize=fuzzer-no-link"); done
printf '%s\0' "${work[@]}" |
  xargs -0 -n 3 -P "$jobs" bash -c 'compile "$@"' _

objects=()
for src in "${sources[@]}"; do objects+=("$out/obj/${src%.cpp}.o"); done
for t in "${targets[@]}"; do
  "$cxx" "${common[@]}" -fsanitize=fuzzer "${objects[@]}" "$out/obj/tests/fuzz/$t.o" \
    -o "$out/bin/$t"
done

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
  "$out/bin/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=3 \
    -print_final_stats=1 -artifact_prefix="$out/crashes/$t/" "${extra[@]}" \
    "$corpus" "$seeds" >"$out/logs/$t.log" 2>&1
}
export -f fuzz_one
export out seconds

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
