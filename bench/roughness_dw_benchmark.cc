// Roughness after Daniel and Weber over 10 s of the benchmark sound, and the
// share of its complex transforms: every frame needs 1 + 3 * 47 = 142
// transforms of 9600 points, timed here alone through the same FFT layer.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <vector>

#include "bench_support.h"
#include "core/fft.h"
#include "psyquant.h"

namespace {

constexpr std::size_t kFrameLength = 9600;
constexpr std::size_t kHopLength = 4800;
constexpr int kChannels = 47;

std::size_t frames_of(std::size_t count) { return (count - kFrameLength) / kHopLength + 1; }

// The whole analysis of the sound.
void run_roughness(const std::vector<double> &sound, std::vector<double> &values) {
  std::size_t frames = 0;
  const pq_status status = pq_roughness_dw(sound.data(), sound.size(), PQ_SAMPLE_RATE,
                                           values.data(), values.size(), &frames);
  if (status != PQ_OK) std::abort();
  benchmark::DoNotOptimize(values.data());
}

// The transforms of the analysis alone: per frame one forward transform of
// the frame, then per channel a backward, a forward and a backward one.
void run_transforms(pq::cfft_plan plan, const std::vector<double> &sound,
                    std::vector<double> &buffer) {
  const double inverse_scale = 1.0 / static_cast<double>(kFrameLength);
  for (std::size_t f = 0; f < frames_of(sound.size()); ++f) {
    for (std::size_t j = 0; j < kFrameLength; ++j) {
      buffer[2 * j] = sound[f * kHopLength + j];
      buffer[2 * j + 1] = 0.0;
    }
    if (pq::cfft_forward(plan, buffer.data(), 1.0) != pq::kFftOk) std::abort();
    for (int k = 0; k < kChannels; ++k) {
      if (pq::cfft_backward(plan, buffer.data(), inverse_scale) != pq::kFftOk ||
          pq::cfft_forward(plan, buffer.data(), 1.0) != pq::kFftOk ||
          pq::cfft_backward(plan, buffer.data(), inverse_scale) != pq::kFftOk) {
        std::abort();
      }
    }
  }
  benchmark::DoNotOptimize(buffer.data());
}

void BM_RoughnessDw(benchmark::State &state) {
  const std::vector<double> &sound = pq_bench::benchmark_sound();
  std::vector<double> values(frames_of(sound.size()));
  for (auto _ : state) run_roughness(sound, values);
  pq_bench::report_call(state, sound.size(), [&] { run_roughness(sound, values); });
}
BENCHMARK(BM_RoughnessDw)->Unit(benchmark::kMillisecond);

void BM_RoughnessDwTransformsAlone(benchmark::State &state) {
  const std::vector<double> &sound = pq_bench::benchmark_sound();
  pq::cfft_plan plan = pq::make_cfft_plan(kFrameLength);
  std::vector<double> buffer(2 * kFrameLength);
  for (auto _ : state) run_transforms(plan, sound, buffer);
  state.counters["transforms"] = static_cast<double>(frames_of(sound.size()) * (1 + 3 * kChannels));
  pq::destroy_cfft_plan(plan);
}
BENCHMARK(BM_RoughnessDwTransformsAlone)->Unit(benchmark::kMillisecond);

// Both in turn in every iteration; whole_over_transforms is the ratio of
// their summed times. The reported time is that of the whole analysis.
void BM_RoughnessDwOverTransforms(benchmark::State &state) {
  using clock = std::chrono::steady_clock;
  const std::vector<double> &sound = pq_bench::benchmark_sound();
  std::vector<double> values(frames_of(sound.size()));
  pq::cfft_plan plan = pq::make_cfft_plan(kFrameLength);
  std::vector<double> buffer(2 * kFrameLength);
  double whole_s = 0.0;
  double transforms_s = 0.0;
  for (auto _ : state) {
    const clock::time_point start = clock::now();
    run_roughness(sound, values);
    const clock::time_point middle = clock::now();
    run_transforms(plan, sound, buffer);
    const clock::time_point end = clock::now();
    const double whole = std::chrono::duration<double>(middle - start).count();
    whole_s += whole;
    transforms_s += std::chrono::duration<double>(end - middle).count();
    state.SetIterationTime(whole);
  }
  state.counters["whole_over_transforms"] = whole_s / transforms_s;
  state.counters["transforms_ms"] = 1e3 * transforms_s / static_cast<double>(state.iterations());
  pq::destroy_cfft_plan(plan);
}
BENCHMARK(BM_RoughnessDwOverTransforms)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
