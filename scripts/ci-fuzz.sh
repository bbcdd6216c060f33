#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer over the whole library) and runs each for a
# short bounded time from its seed corpus. A crash, a sanitizer report or a
# broken invariant fails the run and leaves the input that caused it in
# $build/artifacts. docs/reliability.md gives the command for long runs.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${PSYQUANT_FUZZ_BUILD_DIR:-$root/build-fuzz}"
jobs="${PSYQUANT_JOBS:-$(nproc)}"
# Seconds per target: the light exports run many thousand inputs in this
# time; the ECMA-418-2 ones, at a fraction of a second per analysis, fewer.
light_seconds="${PSYQUANT_FUZZ_SECONDS:-20}"
heavy_seconds="${PSYQUANT_FUZZ_HEAVY_SECONDS:-30}"

CC=clang CXX=clang++ cmake -S "$root/fuzz" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
mkdir -p "$build/artifacts"
run() {
  # Optional third argument: the per-input timeout in seconds (default 60).
  local target=$1 seconds=$2 timeout=${3:-60}
  local corpus="$build/corpus/$target"
  # A scratch copy of the seeds: the run adds what it finds there, never
  # to the repository.
  mkdir -p "$corpus"
  cp -n "$root/fuzz/corpus/$target/"* "$corpus/" 2>/dev/null || true
  local log="$build/artifacts/$target.log"
  if ! "$build/fuzz_$target" -max_total_time="$seconds" -max_len=512 -timeout="$timeout" \
      -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
      "$corpus" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz_$target: FAILED (log: $log)"
    return 1
  fi
  echo "fuzz_$target: $(grep -o 'number_of_executed_units: [0-9]*' "$log" | tail -n 1)," \
       "$(grep -o 'analyses run: .*' "$log" | tail -n 1)"
}

status=0
run library_info 5 || status=1
for target in loudness_from_levels sharpness loudness_stationary loudness_time \
    loudness_time_stream loudness_stationary_stream sound_level ecma_loudness \
    roughness_dw tonality_aures roughness_dw_stream tonality_aures_stream; do
  run "$target" "$light_seconds" || status=1
done
for target in ecma_tonality roughness_ecma roughness_ecma_stream; do
  run "$target" "$heavy_seconds" || status=1
done
# Two tonality analyses per input (one-shot and stream); a signal of
# subnormal samples makes one take about 40 s under the sanitizers.
run ecma_tonality_stream "$heavy_seconds" 180 || status=1
exit $status
