// Helpers shared by the benchmarks: the benchmark sound, the checks, the
// digests of output bits, a reference build loaded at run time, and the
// three kinds of figure every metric reports in the same way (the call on
// one core, the transforms against the whole call, the thread scaling).
#pragma once

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/fft.h"
#include "memory_meter.h"
#include "psyquant.h"
#include "test_signals.h"

namespace pq_bench {

using pq_signals::kSampleRateHz;
// Length of the one-core benchmarks (PSYQUANT_BENCH_SECONDS may shorten it,
// for runs under callgrind) and of the thread scaling.
constexpr std::size_t kBenchmarkSeconds = 10;
constexpr std::size_t kScalingSeconds = 60;
inline std::size_t benchmark_seconds() {
  static const std::size_t seconds = [] {
    const char *text = std::getenv("PSYQUANT_BENCH_SECONDS");
    const long value = text != nullptr ? std::atol(text) : 0;
    return value > 0 ? static_cast<std::size_t>(value) : kBenchmarkSeconds;
  }();
  return seconds;
}
// Worker threads of the scaling runs; 0 (no worker) is the first row.
inline const std::vector<std::int64_t> &scaling_threads() {
  static const std::vector<std::int64_t> threads = {0, 1, 2, 4, 8, 16};
  return threads;
}

using clock_type = std::chrono::steady_clock;

inline double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

// Aborts the benchmark run when a call fails: a figure of a failed call
// means nothing.
inline void check(pq_status status, const char *what) {
  if (status != PQ_OK) {
    std::fprintf(stderr, "%s failed: %d\n", what, status);
    std::abort();
  }
}

// `seconds` of the benchmark sound, made once per length: pink noise at
// 70 dB with a 1 kHz tone at 60 dB, 100 % amplitude-modulated at 70 Hz.
// Broadband and modulated, it is the costly case for every metric.
inline const std::vector<double> &sound_of(std::size_t seconds) {
  static std::map<std::size_t, std::vector<double>> sounds;
  auto found = sounds.find(seconds);
  if (found == sounds.end()) {
    found = sounds
                .emplace(seconds, pq_test::benchmark_sound(seconds *
                                                           static_cast<std::size_t>(kSampleRateHz)))
                .first;
  }
  return found->second;
}

// The 10 s of the one-core benchmarks.
inline const std::vector<double> &benchmark_sound() { return sound_of(benchmark_seconds()); }

inline double seconds_of(std::size_t samples) {
  return static_cast<double>(samples) / kSampleRateHz;
}

// FNV-1a over the bits of the values, in order: equal bits, equal digest.
struct digest {
  std::uint64_t hash = 14695981039346656037ULL;
  void add(const double *values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      std::uint64_t bits;
      std::memcpy(&bits, &values[i], sizeof bits);
      for (int byte = 0; byte < 8; ++byte) {
        hash ^= (bits >> (8 * byte)) & 0xFF;
        hash *= 1099511628211ULL;
      }
    }
  }
  void add(const std::vector<double> &values) { add(values.data(), values.size()); }
  // Shown as the benchmark's label, in full.
  void label(benchmark::State &state) const {
    char text[40];
    std::snprintf(text, sizeof text, "digest=%016llx", static_cast<unsigned long long>(hash));
    state.SetLabel(text);
  }
};

// Export `name` of a reference build of the library, for before and after
// in one run: PSYQUANT_BASELINE_LIB names its libpsyquant.so (by default
// /work/baseline/lib/libpsyquant.so). Null when there is none.
template <typename Function>
Function baseline_function(const char *name) {
  static void *library = [] {
    const char *path = std::getenv("PSYQUANT_BASELINE_LIB");
    return dlopen(path != nullptr ? path : "/work/baseline/lib/libpsyquant.so",
                  RTLD_NOW | RTLD_LOCAL);
  }();
  return library != nullptr ? reinterpret_cast<Function>(dlsym(library, name)) : nullptr;
}

// Ends a benchmark that has no reference build to run.
inline void skip_without_baseline(benchmark::State &state) {
  state.SkipWithError("no reference build: set PSYQUANT_BASELINE_LIB to another libpsyquant.so");
  for (auto _ : state) {
  }
}

// Runs `call` once outside the timing to measure its peak heap memory, then
// sets the counters every benchmark reports: real-time factor and peak
// memory in bytes and in bytes per second of sound.
template <typename Call>
void report_call(benchmark::State &state, std::size_t samples, Call call) {
  reset_peak_memory();
  call();
  const double peak = static_cast<double>(peak_memory_bytes());
  const double seconds_of_sound = seconds_of(samples);
  state.counters["realtime_x"] = benchmark::Counter(
      seconds_of_sound * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["peak_bytes"] = peak;
  state.counters["peak_bytes_per_s"] = peak / seconds_of_sound;
}

// Seconds of computing per second of sound.
inline void report_per_second(benchmark::State &state, std::size_t samples) {
  state.counters["s_per_s_sound"] =
      benchmark::Counter(seconds_of(samples) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Runs `call` in every iteration (the long runs take one), timed with its
// peak heap memory: real-time factor, seconds per second of sound, peak
// bytes and peak bytes per second of sound.
template <typename Call>
void measure_once(benchmark::State &state, std::size_t samples, Call call) {
  double elapsed = 0.0;
  std::size_t peak = 0;
  for (auto _ : state) {
    reset_peak_memory();
    const clock_type::time_point start = clock_type::now();
    call();
    elapsed += seconds_since(start);
    peak = std::max(peak, peak_memory_bytes());
  }
  const double n = static_cast<double>(state.iterations());
  const double seconds_of_sound = seconds_of(samples);
  state.counters["realtime_x"] = seconds_of_sound * n / elapsed;
  state.counters["s_per_s_of_sound"] = elapsed / n / seconds_of_sound;
  state.counters["peak_bytes"] = static_cast<double>(peak);
  state.counters["peak_bytes_per_s"] = static_cast<double>(peak) / seconds_of_sound;
}

// The three parts of run_against_lane_floor, each a function of its own so
// that callgrind counts their instructions apart (scripts/bench-table.sh).
template <typename Call>
[[gnu::noinline]] void whole_call(Call &call) {
  call();
}
template <typename Call>
[[gnu::noinline]] void scalar_way(Call &call) {
  call();
}
template <typename Call>
[[gnu::noinline]] void lane_way(Call &call) {
  call();
}

// The whole call against its transforms, on one core: in every iteration
// the whole call, the transforms alone the scalar way (one signal per call)
// and the lane way (four signals per call, as the analysis makes them),
// alternating so that a busy machine slows all three alike. The fastest run
// of each is compared (the least disturbed); the iteration time is that of
// the whole call, and register with MinTime(kLaneFloorSeconds) of it. `samples` is the length of
// sound the call analyses. Counters: realtime_x of the fastest call, scalar_transforms_ms,
// lane_transforms_ms, lanes_speedup (scalar over lanes) and
// whole_over_lane_floor, the call over its lane transforms.
template <typename Whole, typename Scalar, typename Lanes>
void run_against_lane_floor(benchmark::State &state, std::size_t samples, Whole whole,
                            Scalar scalar, Lanes lanes) {
  double fastest_whole = 1e300;
  double fastest_scalar = 1e300;
  double fastest_lanes = 1e300;
  for (auto _ : state) {
    clock_type::time_point start = clock_type::now();
    whole_call(whole);
    const double whole_s = seconds_since(start);
    fastest_whole = std::min(fastest_whole, whole_s);
    start = clock_type::now();
    scalar_way(scalar);
    fastest_scalar = std::min(fastest_scalar, seconds_since(start));
    start = clock_type::now();
    lane_way(lanes);
    fastest_lanes = std::min(fastest_lanes, seconds_since(start));
    state.SetIterationTime(whole_s);
  }
  state.counters["realtime_x"] = seconds_of(samples) / fastest_whole;
  state.counters["whole_ms"] = 1e3 * fastest_whole;
  state.counters["scalar_transforms_ms"] = 1e3 * fastest_scalar;
  state.counters["lane_transforms_ms"] = 1e3 * fastest_lanes;
  state.counters["lanes_speedup"] = fastest_scalar / fastest_lanes;
  state.counters["whole_over_lane_floor"] = fastest_whole / fastest_lanes;
  state.SetLabel(pq::fft_lanes_use_avx2() ? "avx2" : "baseline");
}

constexpr double kLaneFloorSeconds = 2.0;

// Registers a benchmark that runs an analyser over kScalingSeconds with
// 0, 1, 2, 4, 8 and 16 worker threads (its last argument), once each,
// timed by the wall clock.
inline void scale_over_threads(benchmark::internal::Benchmark *b) {
  b->ArgsProduct({scaling_threads()})
      ->ArgNames({"threads"})
      ->Iterations(1)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
}

// Figures of one thread-scaling run: real-time factor (wall clock) and the
// speed-up over the run without workers (the first row, which must run
// first in the same binary run). `identical` tells whether the output bits
// equal those of that first row.
inline void report_scaling(benchmark::State &state, const std::string &family, double seconds,
                           const digest &output) {
  struct first_row {
    double seconds;
    std::uint64_t hash;
  };
  static std::map<std::string, first_row> first_rows;
  const int threads = static_cast<int>(state.range(0));
  if (threads == 0) first_rows[family] = {seconds, output.hash};
  const double sound_s = static_cast<double>(kScalingSeconds);
  state.counters["realtime_x"] = sound_s / seconds;
  state.counters["s_per_s_of_sound"] = seconds / sound_s;
  const auto found = first_rows.find(family);
  if (found != first_rows.end()) {
    state.counters["speedup"] = found->second.seconds / seconds;
    state.counters["identical"] = found->second.hash == output.hash ? 1.0 : 0.0;
  }
  output.label(state);
}

}  // namespace pq_bench
