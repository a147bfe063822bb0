#!/usr/bin/env bash
# The benchmark: bash bench/run.sh BUILD_DIR [runner options]
# Generates the bases under $TMPDIR (or /tmp; about 3 GB free space needed for
# the largest case), runs the floor and vornikal on each and prints the table.
# Runner options: --runs N, --cases abcd, --scale N, --dir DIR, --keep, --seed N.
set -euo pipefail

build=${1:-build}
shift || true

cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" \
  --target vornikal vornikal_floor vornikal_jam_floor vornikal_squish_floor vornikal_bench vornikal_bench_spawn vornikal_bench_gen >/dev/null

exec "$build/bench/vornikal_bench" \
  --vornikal "$build/vornikal" \
  --floor "$build/bench/vornikal_floor" \
  --jam-floor "$build/bench/vornikal_jam_floor" \
  --squish-floor "$build/bench/vornikal_squish_floor" \
  --jam-batch-floor "$build/bench/vornikal_jam_batch_floor" \
  --spawn "$build/bench/vornikal_bench_spawn" \
  "$@"
