// Aures tonality of 10 s of the benchmark sound, and beside it the frame's
// fixed work run alone: for every frame, three complex transforms of 12000
// points (the spectrum, the unscaled spectrum and the residual's inverse)
// and two passes of the third-octave filter bank over 12000 samples (the
// frame's and the residual's loudness). The ratio of the two says how much
// the component search and weighting cost beyond that fixed work. Then the
// one-shot export beside the streaming analyser over 10 s, 60 s and 600 s:
// time per second of sound and peak working memory, which for the analyser
// does not grow with the recording (the one-shot export keeps one staging
// copy of its output). Beside them: a reference build of the library
// (PSYQUANT_BASELINE_LIB), the transforms the lane way (the two forward
// transforms of two frames per call) against the scalar way and the whole
// call over that lane floor, and the analyser with 0 to 16 worker threads
// on 60 s.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "bench_support.h"
#include "core/fft.h"
#include "core/owned.h"
#include "loudness/third_octave_levels.h"

namespace {

using pq_bench::clock_type;
using pq_bench::seconds_since;
using pq_bench::sound_of;

constexpr std::size_t kFrame = 12000;
constexpr std::size_t kHop = 6000;
constexpr std::size_t kLoudnessSkip = 600;

double analyse_once(const std::vector<double> &sound, std::vector<double> &tonality) {
  std::size_t frames = 0;
  const clock_type::time_point start = clock_type::now();
  const pq_status status =
      pq_tonality_aures(sound.data(), sound.size(), PQ_SAMPLE_RATE, PQ_FIELD_FREE, tonality.data(),
                        tonality.size(), &frames);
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
  std::printf(
      "Aures tonality, 10 s: %.4f s per call, fixed work alone %.4f s "
      "(%zu frames), ratio %.3f\n",
      per_call, fixed_seconds, frames, per_call / fixed_seconds);
}

BENCHMARK(BM_TonalityAures)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The same 10 s through a reference build of the library.
void BM_TonalityAuresBaseline(benchmark::State &state) {
  using tonality_export = pq_status (*)(const double *, std::size_t, int, pq_sound_field, double *,
                                        std::size_t, std::size_t *);
  const auto baseline = pq_bench::baseline_function<tonality_export>("pq_tonality_aures");
  if (baseline == nullptr) return pq_bench::skip_without_baseline(state);
  const std::vector<double> &sound = pq_bench::benchmark_sound();
  std::size_t frames = 0;
  pq_tonality_frame_count(sound.size(), PQ_SAMPLE_RATE, &frames);
  std::vector<double> tonality(frames);
  auto run = [&] {
    std::size_t written = 0;
    pq_bench::check(baseline(sound.data(), sound.size(), PQ_SAMPLE_RATE, PQ_FIELD_FREE,
                             tonality.data(), tonality.size(), &written),
                    "reference pq_tonality_aures");
  };
  for (auto _ : state) run();
  pq_bench::report_call(state, sound.size(), run);
}
BENCHMARK(BM_TonalityAuresBaseline)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The transforms of the frames alone, the scalar way (three per frame) and
// the lane way (the two forward ones of two frames in one lane call, the
// residual's inverse scalar), and the whole call over that lane floor;
// alternating in every iteration, so that a busy machine slows all alike.
void BM_TonalityAuresOverLaneFloor(benchmark::State &state) {
  const std::vector<double> &sound = pq_bench::benchmark_sound();
  std::size_t frames = 0;
  pq_tonality_frame_count(sound.size(), PQ_SAMPLE_RATE, &frames);
  std::vector<double> tonality(frames);
  pq::cfft_plan plan = pq::make_cfft_plan(kFrame);
  pq::cfft_lanes_plan lanes_plan = pq::make_cfft_lanes_plan(kFrame);
  pq::owned_array<double> lanes = pq::allocate_lanes_array(8 * kFrame);
  std::vector<double> spectrum(2 * kFrame);
  const double inverse_scale = 1.0 / static_cast<double>(kFrame);
  auto scalar_way = [&] {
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
          pq::cfft_backward(plan, spectrum.data(), inverse_scale);
        }
        benchmark::DoNotOptimize(spectrum.data());
      }
    }
  };
  auto lane_way = [&] {
    for (std::size_t k = 0; k < frames; k += 2) {
      const double *first = sound.data() + k * kHop;
      const double *second = k + 1 < frames ? first + kHop : first;
      double *data = lanes.get();
      for (std::size_t i = 0; i < kFrame; ++i) {
        double *point = data + 8 * i;
        point[0] = first[i];
        point[1] = first[i];
        point[2] = second[i];
        point[3] = second[i];
        point[4] = point[5] = point[6] = point[7] = 0.0;
      }
      pq::cfft_forward_lanes(lanes_plan, data, 1.0);
      benchmark::DoNotOptimize(data);
      for (std::size_t f = k; f < k + 2 && f < frames; ++f) {
        for (std::size_t i = 0; i < kFrame; ++i) {
          spectrum[2 * i] = sound[f * kHop + i];
          spectrum[2 * i + 1] = 0.0;
        }
        pq::cfft_backward(plan, spectrum.data(), inverse_scale);
        benchmark::DoNotOptimize(spectrum.data());
      }
    }
  };
  pq_bench::run_against_lane_floor(
      state, sound.size(), [&] { analyse_once(sound, tonality); }, scalar_way, lane_way);
  pq::destroy_cfft_lanes_plan(lanes_plan);
  pq::destroy_cfft_plan(plan);
}
BENCHMARK(BM_TonalityAuresOverLaneFloor)
    ->UseManualTime()
    ->MinTime(pq_bench::kLaneFloorSeconds)
    ->Unit(benchmark::kMillisecond);

std::size_t frames_of(std::size_t count) { return (count - kFrame) / kHop + 1; }

void run_one_shot(const std::vector<double> &sound, std::vector<double> &values) {
  std::size_t frames = 0;
  if (pq_tonality_aures(sound.data(), sound.size(), PQ_SAMPLE_RATE, PQ_FIELD_FREE, values.data(),
                        values.size(), &frames) != PQ_OK) {
    std::abort();
  }
  benchmark::DoNotOptimize(values.data());
}

// The recording pushed in chunks of 0.1 s, as a live source delivers it.
void run_analyser(const std::vector<double> &sound, std::vector<double> &values, int threads = 0,
                  std::size_t chunk = 4800) {
  const std::size_t kChunk = chunk;
  pq_stream_settings settings{};
  settings.sample_rate = PQ_SAMPLE_RATE;
  settings.threads = threads;
  settings.sound_field = PQ_FIELD_FREE;
  pq_tonality_aures_analyser *analyser = nullptr;
  if (pq_tonality_aures_analyser_create(&settings, &analyser) != PQ_OK) std::abort();
  std::size_t total = 0;
  for (std::size_t at = 0; at < sound.size(); at += kChunk) {
    const std::size_t n = sound.size() - at < kChunk ? sound.size() - at : kChunk;
    std::size_t frames = 0;
    if (pq_tonality_aures_analyser_push(analyser, sound.data() + at, n, values.data() + total,
                                        values.size() - total, &frames) != PQ_OK) {
      std::abort();
    }
    total += frames;
  }
  std::size_t frames = 0;
  if (pq_tonality_aures_analyser_finish(analyser, nullptr, 0, &frames) != PQ_OK) std::abort();
  pq_tonality_aures_analyser_destroy(&analyser);
  benchmark::DoNotOptimize(values.data());
}

// The one-shot values of each length, for the analyser to compare with.
std::map<std::size_t, std::vector<double>> &one_shot_values() {
  static std::map<std::size_t, std::vector<double>> values;
  return values;
}

void BM_TonalityAuresOneShot(benchmark::State &state) {
  const std::size_t seconds = static_cast<std::size_t>(state.range(0));
  const std::vector<double> &sound = sound_of(seconds);
  std::vector<double> &values = one_shot_values()[seconds];
  values.assign(frames_of(sound.size()), 0.0);
  pq_bench::measure_once(state, sound.size(), [&] { run_one_shot(sound, values); });
}
BENCHMARK(BM_TonalityAuresOneShot)
    ->Arg(10)
    ->Arg(60)
    ->Arg(600)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Besides time and memory: whether the frames equal the one-shot export's
// (run the one-shot benchmark of the same length first).
void BM_TonalityAuresAnalyser(benchmark::State &state) {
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
BENCHMARK(BM_TonalityAuresAnalyser)
    ->Arg(10)
    ->Arg(60)
    ->Arg(600)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The analyser with 0 (none), 1, 2, 4, 8 and 16 worker threads on 60 s,
// pushed in chunks of 1 s (8 frames each, which the threads share out);
// `identical` compares with the run without workers.
void BM_TonalityAuresThreads(benchmark::State &state) {
  const std::vector<double> &sound = sound_of(pq_bench::kScalingSeconds);
  std::vector<double> values(frames_of(sound.size()));
  double seconds = 0.0;
  for (auto _ : state) {
    const clock_type::time_point start = clock_type::now();
    run_analyser(sound, values, static_cast<int>(state.range(0)), 48000);
    seconds = seconds_since(start);
  }
  pq_bench::digest digest;
  digest.add(values);
  pq_bench::report_scaling(state, "tonality_aures", seconds, digest);
}
BENCHMARK(BM_TonalityAuresThreads)->Apply(pq_bench::scale_over_threads);

}  // namespace
