// Helpers shared by the benchmarks.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

#include "memory_meter.h"
#include "test_signals.h"

namespace pq_bench {

using pq_signals::kSampleRateHz;
constexpr std::size_t kBenchmarkSeconds = 10;

// 10 s of the benchmark sound: pink noise at 70 dB with a 1 kHz tone at
// 60 dB, 100 % amplitude-modulated at 70 Hz. Broadband and modulated, it is
// the costly case for every metric.
inline const std::vector<double> &benchmark_sound() {
  static const std::vector<double> sound =
      pq_test::benchmark_sound(kBenchmarkSeconds * static_cast<std::size_t>(kSampleRateHz));
  return sound;
}

// Runs `call` once outside the timing to measure its peak heap memory, then
// sets the counters every benchmark reports: real-time factor and peak
// memory in bytes and in bytes per second of sound.
template <typename Call>
void report_call(benchmark::State &state, std::size_t samples, Call call) {
  reset_peak_memory();
  call();
  const double peak = static_cast<double>(peak_memory_bytes());
  const double seconds_of_sound = static_cast<double>(samples) / kSampleRateHz;
  state.counters["realtime_x"] = benchmark::Counter(
      seconds_of_sound * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["peak_bytes"] = peak;
  state.counters["peak_bytes_per_s"] = peak / seconds_of_sound;
}

}  // namespace pq_bench
