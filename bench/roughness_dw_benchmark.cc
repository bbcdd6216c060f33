// Roughness after Daniel and Weber over 10 s of the benchmark sound, and the
// share of its complex transforms: every frame needs 1 + 3 * 47 = 142
// transforms of 9600 points, timed here alone through the same FFT layer,
// the scalar way and the lane way (per frame one scalar transform of the
// frame and, per group of four channels, three lane transforms), against the
// whole call. Then the one-shot export beside the streaming analyser over
// 10 s, 60 s and 600 s: time per second of sound and peak working memory,
// which for the analyser does not grow with the recording (the one-shot
// export keeps one staging copy of its output). Beside them: a reference
// build of the library (PSYQUANT_BASELINE_LIB) and the analyser with 0 to 16
// worker threads on 60 s.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "bench_support.h"
#include "core/fft.h"
#include "core/owned.h"
#include "psyquant.h"

namespace {

using pq_bench::sound_of;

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
    if (pq::cfft_forward(plan, buffer.data(), 1.0) != PQ_OK) std::abort();
    for (int k = 0; k < kChannels; ++k) {
      if (pq::cfft_backward(plan, buffer.data(), inverse_scale) != PQ_OK ||
          pq::cfft_forward(plan, buffer.data(), 1.0) != PQ_OK ||
          pq::cfft_backward(plan, buffer.data(), inverse_scale) != PQ_OK) {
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

// The same 10 s through a reference build of the library.
void BM_RoughnessDwBaseline(benchmark::State &state) {
  using roughness_export =
      pq_status (*)(const double *, std::size_t, int, double *, std::size_t, std::size_t *);
  const auto baseline = pq_bench::baseline_function<roughness_export>("pq_roughness_dw");
  if (baseline == nullptr) return pq_bench::skip_without_baseline(state);
  const std::vector<double> &sound = pq_bench::benchmark_sound();
  std::vector<double> values(frames_of(sound.size()));
  auto run = [&] {
    std::size_t frames = 0;
    pq_bench::check(
        baseline(sound.data(), sound.size(), PQ_SAMPLE_RATE, values.data(), values.size(), &frames),
        "reference pq_roughness_dw");
  };
  for (auto _ : state) run();
  pq_bench::report_call(state, sound.size(), run);
}
BENCHMARK(BM_RoughnessDwBaseline)->Unit(benchmark::kMillisecond);

// The lane floor: the transforms as the analysis now makes them, per frame
// one scalar transform of the frame and, per group of four channels (12
// groups for 47 channels when every channel is excited), a backward, a
// forward and a backward lane transform.
struct lane_transforms {
  pq::cfft_lanes_plan plan = pq::make_cfft_lanes_plan(kFrameLength);
  pq::owned_array<double> lanes = pq::allocate_lanes_array(8 * kFrameLength);
  ~lane_transforms() { pq::destroy_cfft_lanes_plan(plan); }
};

void run_lane_transforms(pq::cfft_plan plan, lane_transforms &lanes,
                         const std::vector<double> &sound, std::vector<double> &buffer) {
  const double inverse_scale = 1.0 / static_cast<double>(kFrameLength);
  constexpr int kGroups = (kChannels + 3) / 4;
  double *data = lanes.lanes.get();
  std::memset(data, 0, sizeof(double) * 8 * kFrameLength);
  for (std::size_t f = 0; f < frames_of(sound.size()); ++f) {
    for (std::size_t j = 0; j < kFrameLength; ++j) {
      buffer[2 * j] = sound[f * kHopLength + j];
      buffer[2 * j + 1] = 0.0;
    }
    if (pq::cfft_forward(plan, buffer.data(), 1.0) != PQ_OK) std::abort();
    for (int g = 0; g < kGroups; ++g) {
      if (pq::cfft_backward_lanes(lanes.plan, data, inverse_scale) != PQ_OK ||
          pq::cfft_forward_lanes(lanes.plan, data, 1.0) != PQ_OK ||
          pq::cfft_backward_lanes(lanes.plan, data, inverse_scale) != PQ_OK) {
        std::abort();
      }
    }
  }
  benchmark::DoNotOptimize(data);
}

// The whole analysis, the transforms the scalar way and the lane floor in
// turn in every iteration; the reported time is the whole analysis.
void BM_RoughnessDwOverLaneFloor(benchmark::State &state) {
  const std::vector<double> &sound = pq_bench::benchmark_sound();
  std::vector<double> values(frames_of(sound.size()));
  pq::cfft_plan plan = pq::make_cfft_plan(kFrameLength);
  lane_transforms lanes;
  std::vector<double> buffer(2 * kFrameLength);
  pq_bench::run_against_lane_floor(
      state, sound.size(), [&] { run_roughness(sound, values); },
      [&] { run_transforms(plan, sound, buffer); },
      [&] { run_lane_transforms(plan, lanes, sound, buffer); });
  pq::destroy_cfft_plan(plan);
}
BENCHMARK(BM_RoughnessDwOverLaneFloor)
    ->UseManualTime()
    ->MinTime(pq_bench::kLaneFloorSeconds)
    ->Unit(benchmark::kMillisecond);

// The recording pushed in chunks of 0.1 s, as a live source delivers it.
void run_analyser(const std::vector<double> &sound, std::vector<double> &values, int threads = 0,
                  std::size_t chunk = 4800) {
  pq_stream_settings settings{};
  settings.sample_rate = PQ_SAMPLE_RATE;
  settings.threads = threads;
  pq_roughness_dw_analyser *analyser = nullptr;
  pq_bench::check(pq_roughness_dw_analyser_create(&settings, &analyser), "create");
  std::size_t total = 0;
  for (std::size_t at = 0; at < sound.size(); at += chunk) {
    const std::size_t n = sound.size() - at < chunk ? sound.size() - at : chunk;
    std::size_t frames = 0;
    pq_bench::check(
        pq_roughness_dw_analyser_push(analyser, sound.data() + at, n, values.data() + total,
                                      values.size() - total, &frames),
        "push");
    total += frames;
  }
  std::size_t frames = 0;
  pq_bench::check(pq_roughness_dw_analyser_finish(analyser, nullptr, 0, &frames), "finish");
  pq_roughness_dw_analyser_destroy(&analyser);
  benchmark::DoNotOptimize(values.data());
}

// The one-shot values of each length, for the analyser to compare with.
std::map<std::size_t, std::vector<double>> &one_shot_values() {
  static std::map<std::size_t, std::vector<double>> values;
  return values;
}

void BM_RoughnessDwOneShot(benchmark::State &state) {
  const std::size_t seconds = static_cast<std::size_t>(state.range(0));
  const std::vector<double> &sound = sound_of(seconds);
  std::vector<double> &values = one_shot_values()[seconds];
  values.assign(frames_of(sound.size()), 0.0);
  pq_bench::measure_once(state, sound.size(), [&] { run_roughness(sound, values); });
}
BENCHMARK(BM_RoughnessDwOneShot)
    ->Arg(10)
    ->Arg(60)
    ->Arg(600)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Besides time and memory: whether the frames equal the one-shot export's
// (run the one-shot benchmark of the same length first).
void BM_RoughnessDwAnalyser(benchmark::State &state) {
  const std::size_t seconds = static_cast<std::size_t>(state.range(0));
  const std::vector<double> &sound = sound_of(seconds);
  std::vector<double> values(frames_of(sound.size()));
  pq_bench::measure_once(state, sound.size(), [&] { run_analyser(sound, values); });
  const std::vector<double> &one_shot = one_shot_values()[seconds];
  if (one_shot.size() == values.size()) {
    state.counters["identical"] =
        std::memcmp(values.data(), one_shot.data(), values.size() * sizeof(double)) == 0;
  }
}
BENCHMARK(BM_RoughnessDwAnalyser)
    ->Arg(10)
    ->Arg(60)
    ->Arg(600)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The analyser with 0 (none), 1, 2, 4, 8 and 16 worker threads on 60 s,
// pushed in chunks of 1 s; `identical` compares with the run without
// workers. The channel groups of a frame are shared out, so at most 11
// threads find work.
void BM_RoughnessDwThreads(benchmark::State &state) {
  const std::vector<double> &sound = sound_of(pq_bench::kScalingSeconds);
  std::vector<double> values(frames_of(sound.size()));
  double seconds = 0.0;
  for (auto _ : state) {
    const pq_bench::clock_type::time_point start = pq_bench::clock_type::now();
    run_analyser(sound, values, static_cast<int>(state.range(0)), 48000);
    seconds = pq_bench::seconds_since(start);
  }
  pq_bench::digest digest;
  digest.add(values);
  pq_bench::report_scaling(state, "roughness_dw", seconds, digest);
}
BENCHMARK(BM_RoughnessDwThreads)->Apply(pq_bench::scale_over_threads);

}  // namespace
