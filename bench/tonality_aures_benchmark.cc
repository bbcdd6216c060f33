// Aures tonality of 10 s of the benchmark sound, and beside it the frame's
// fixed work run alone: for every frame, three complex transforms of 12000
// points (the spectrum, the unscaled spectrum and the residual's inverse)
// and two passes of the third-octave filter bank over 12000 samples (the
// frame's and the residual's loudness). The ratio of the two says how much
// the component search and weighting cost beyond that fixed work.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench_support.h"
#include "core/fft.h"
#include "loudness/third_octave_levels.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr std::size_t kFrame = 12000;
constexpr std::size_t kHop = 6000;
constexpr std::size_t kLoudnessSkip = 600;

double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

double analyse_once(const std::vector<double> &sound, std::vector<double> &tonality) {
  std::size_t frames = 0;
  const clock_type::time_point start = clock_type::now();
  const pq_status status = pq_tonality_aures(sound.data(), sound.size(), PQ_SAMPLE_RATE,
                                             PQ_FIELD_FREE, tonality.data(), tonality.size(),
                                             &frames);
  const double seconds = seconds_since(start);
  if (status != PQ_OK) std::fprintf(stderr, "analysis failed: %d\n", status);
  return seconds;
}

// The fixed work of every frame alone, on the frames of the sound.
double fixed_work_once(const std::vector<double> &sound, std::size_t frames) {
  pq::cfft_plan plan = pq::make_cfft_plan(kFrame);
  std::vector<double> spectrum(2 * kFrame);
  double levels[PQ_THIRD_OCTAVE_BANDS];
  const clock_type::time_point start = clock_type::now();
  for (std::size_t k = 0; k < frames; ++k) {
    const double *frame = sound.data() + k * kHop;
    for (int transform = 0; transform < 3; ++transform) {
      for (std::size_t i = 0; i < kFrame; ++i) {
        spectrum[2 * i] = frame[i];
        spectrum[2 * i + 1] = 0.0;
      }
      if (transform < 2) {
        pq::cfft_forward(plan, spectrum.data(), 1.0);
      } else {
        pq::cfft_backward(plan, spectrum.data(), 1.0 / static_cast<double>(kFrame));
      }
      benchmark::DoNotOptimize(spectrum.data());
    }
    for (int pass = 0; pass < 2; ++pass) {
      pq::third_octave_levels(frame, kFrame, kLoudnessSkip, levels);
      benchmark::DoNotOptimize(levels);
    }
  }
  const double seconds = seconds_since(start);
  pq::destroy_cfft_plan(plan);
  return seconds;
}

void BM_TonalityAures(benchmark::State &state) {
  const std::vector<double> &sound = pq_bench::benchmark_sound();
  std::size_t frames = 0;
  pq_tonality_frame_count(sound.size(), PQ_SAMPLE_RATE, &frames);
  std::vector<double> tonality(frames);
  double analysis_seconds = 0.0;
  for (auto _ : state) {
    analysis_seconds += analyse_once(sound, tonality);
    benchmark::DoNotOptimize(tonality.data());
  }
  pq_bench::report_call(state, sound.size(), [&] { analyse_once(sound, tonality); });

  // The fixed work alone, in the same run: best of three.
  double fixed_seconds = fixed_work_once(sound, frames);
  for (int repeat = 0; repeat < 2; ++repeat) {
    fixed_seconds = std::min(fixed_seconds, fixed_work_once(sound, frames));
  }
  const double per_call = analysis_seconds / static_cast<double>(state.iterations());
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["fixed_work_s"] = fixed_seconds;
  state.counters["analysis_s"] = per_call;
  state.counters["ratio_to_fixed_work"] = per_call / fixed_seconds;
  std::printf("Aures tonality, 10 s: %.4f s per call, fixed work alone %.4f s "
              "(%zu frames), ratio %.3f\n",
              per_call, fixed_seconds, frames, per_call / fixed_seconds);
}

BENCHMARK(BM_TonalityAures)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
