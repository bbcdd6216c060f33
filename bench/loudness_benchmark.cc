// Loudness after ISO 532-1 (stationary and time-varying) and DIN 45692
// sharpness of 10 s of the benchmark sound: time per call, real-time factor
// and peak heap memory per second of sound.
#include <cstdio>
#include <vector>

#include "bench_support.h"
#include "psyquant.h"

namespace {

void check(pq_status status, const char *what) {
  if (status != PQ_OK) std::fprintf(stderr, "%s failed: %d\n", what, status);
}

void BM_LoudnessStationary(benchmark::State &state) {
  const std::vector<double> &sound = pq_bench::benchmark_sound();
  double loudness = 0.0;
  std::vector<double> pattern(PQ_BARK_POINTS);
  auto call = [&] {
    check(pq_loudness_stationary(sound.data(), sound.size(), PQ_SAMPLE_RATE, PQ_FIELD_FREE,
                                 &loudness, pattern.data(), pattern.size()),
          "pq_loudness_stationary");
  };
  for (auto _ : state) {
    call();
    benchmark::DoNotOptimize(loudness);
  }
  pq_bench::report_call(state, sound.size(), call);
  state.counters["sone"] = loudness;
}

void BM_LoudnessTime(benchmark::State &state) {
  const std::vector<double> &sound = pq_bench::benchmark_sound();
  std::size_t frames = 0;
  pq_loudness_time_frame_count(sound.size(), PQ_SAMPLE_RATE, &frames);
  std::vector<double> loudness(frames);
  std::vector<double> specific(PQ_BARK_POINTS * frames);
  auto call = [&] {
    std::size_t written = 0;
    check(
        pq_loudness_time(sound.data(), sound.size(), PQ_SAMPLE_RATE, PQ_FIELD_FREE, loudness.data(),
                         loudness.size(), specific.data(), specific.size(), &written),
        "pq_loudness_time");
  };
  for (auto _ : state) {
    call();
    benchmark::DoNotOptimize(loudness.data());
  }
  pq_bench::report_call(state, sound.size(), call);
  state.counters["last_sone"] = loudness.back();
}

// Sharpness of the stationary pattern of the sound; the real-time factor
// counts the 10 s the pattern stands for.
void BM_SharpnessDin(benchmark::State &state) {
  const std::vector<double> &sound = pq_bench::benchmark_sound();
  double loudness = 0.0;
  std::vector<double> pattern(PQ_BARK_POINTS);
  check(pq_loudness_stationary(sound.data(), sound.size(), PQ_SAMPLE_RATE, PQ_FIELD_FREE, &loudness,
                               pattern.data(), pattern.size()),
        "pq_loudness_stationary");
  double sharpness = 0.0;
  auto call = [&] {
    check(pq_sharpness_din(pattern.data(), pattern.size(), &sharpness), "pq_sharpness_din");
  };
  for (auto _ : state) {
    call();
    benchmark::DoNotOptimize(sharpness);
  }
  pq_bench::report_call(state, sound.size(), call);
  state.counters["acum"] = sharpness;
}

}  // namespace

BENCHMARK(BM_LoudnessStationary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoudnessTime)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SharpnessDin)->Unit(benchmark::kMicrosecond);
