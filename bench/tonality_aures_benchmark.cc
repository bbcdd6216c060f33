// Aures tonality of 10 s of the benchmark sound, and beside it the frame's
// fixed work run alone: for every frame, three complex transforms of 12000
// points (the spectrum, the unscaled spectrum and the residual's inverse)
// and two passes of the third-octave filter bank over 12000 samples (the
// frame's and the residual's loudness). The ratio of the two says how much
// the component search and weighting cost beyond that fixed work. Then the
// one-shot export beside the streaming analyser over 10 s, 60 s and 600 s:
// time per second of sound and peak working memory, which for the analyser
// does not grow with the recording (the one-shot export keeps one staging
// copy of its output). Beside them: the library this session started from
// (PSYQUANT_BASELINE_LIB), the transforms the lane way (the two forward
// transforms of two frames per call) against the scalar way and the whole
// call over that lane floor, and the analyser with 0 to 16 worker threads
// on 60 s.
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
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

// The same 10 s through another build of the library, for before and after
// in one run: PSYQUANT_BASELINE_LIB names its libpsyquant.so (for this
// session, /work/baseline/lib/libpsyquant.so).
void BM_TonalityAuresBaseline(benchmark::State &state) {
  using tonality_export = pq_status (*)(const double *, std::size_t, int, pq_sound_field, double *,
                                        std::size_t, std::size_t *);
  const char *path = std::getenv("PSYQUANT_BASELINE_LIB");
  void *library = path != nullptr ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
  if (library == nullptr) {
    state.SkipWithError("set PSYQUANT_BASELINE_LIB to another libpsyquant.so");
    for (auto _ : state) {
    }
    return;
  }
  const auto baseline = reinterpret_cast<tonality_export>(dlsym(library, "pq_tonality_aures"));
  const std::vector<double> &sound = pq_bench::benchmark_sound();
  std::size_t frames = 0;
  pq_tonality_frame_count(sound.size(), PQ_SAMPLE_RATE, &frames);
  std::vector<double> tonality(frames);
  auto run = [&] {
    std::size_t written = 0;
    if (baseline(sound.data(), sound.size(), PQ_SAMPLE_RATE, PQ_FIELD_FREE, tonality.data(),
                 tonality.size(), &written) != PQ_OK) {
      std::abort();
    }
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
  double whole_s = 0.0;
  double scalar_s = 0.0;
  double lanes_s = 0.0;
  for (auto _ : state) {
    const double whole = analyse_once(sound, tonality);
    whole_s += whole;
    clock_type::time_point start = clock_type::now();
    scalar_way();
    scalar_s += seconds_since(start);
    start = clock_type::now();
    lane_way();
    lanes_s += seconds_since(start);
    state.SetIterationTime(whole);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["scalar_transforms_ms"] = 1e3 * scalar_s / n;
  state.counters["lane_transforms_ms"] = 1e3 * lanes_s / n;
  state.counters["whole_over_lane_floor"] = whole_s / lanes_s;
  state.counters["realtime_x"] = static_cast<double>(pq_bench::kBenchmarkSeconds) * n / whole_s;
  state.SetLabel(pq::fft_lanes_use_avx2() ? "avx2" : "baseline");
  pq::destroy_cfft_lanes_plan(lanes_plan);
  pq::destroy_cfft_plan(plan);
}
BENCHMARK(BM_TonalityAuresOverLaneFloor)->UseManualTime()->Unit(benchmark::kMillisecond);

// The benchmark sound repeated to `seconds` of sound.
const std::vector<double> &sound_of(std::size_t seconds) {
  static std::map<std::size_t, std::vector<double>> sounds;
  std::vector<double> &sound = sounds[seconds];
  if (sound.empty()) {
    const std::vector<double> &ten = pq_bench::benchmark_sound();
    for (std::size_t s = 0; s < seconds; s += pq_bench::kBenchmarkSeconds) {
      sound.insert(sound.end(), ten.begin(), ten.end());
    }
    sound.resize(seconds * static_cast<std::size_t>(pq_bench::kSampleRateHz));
  }
  return sound;
}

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

// Runs `call` once, timed, and reports its real-time factor and the peak
// heap memory it needed.
template <typename Call>
void measure_once(benchmark::State &state, std::size_t samples, Call call) {
  for (auto _ : state) {
    pq_bench::reset_peak_memory();
    call();
  }
  const double seconds_of_sound = static_cast<double>(samples) / pq_bench::kSampleRateHz;
  const double peak = static_cast<double>(pq_bench::peak_memory_bytes());
  state.counters["realtime_x"] = benchmark::Counter(seconds_of_sound, benchmark::Counter::kIsRate);
  state.counters["peak_bytes"] = peak;
  state.counters["peak_bytes_per_s"] = peak / seconds_of_sound;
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
  measure_once(state, sound.size(), [&] { run_one_shot(sound, values); });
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
  measure_once(state, sound.size(), [&] { run_analyser(sound, values); });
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
// `identical` compares with the one-shot values (run
// BM_TonalityAuresOneShot/60 first).
void BM_TonalityAuresThreads(benchmark::State &state) {
  constexpr std::size_t kSeconds = 60;
  const int threads = static_cast<int>(state.range(0));
  const std::vector<double> &sound = sound_of(kSeconds);
  std::vector<double> values(frames_of(sound.size()));
  for (auto _ : state) run_analyser(sound, values, threads, 48000);
  state.counters["realtime_x"] = benchmark::Counter(static_cast<double>(kSeconds),
                                                    benchmark::Counter::kIsIterationInvariantRate);
  const std::vector<double> &one_shot = one_shot_values()[kSeconds];
  if (one_shot.size() == values.size()) {
    state.counters["identical"] =
        std::memcmp(values.data(), one_shot.data(), values.size() * sizeof(double)) == 0;
  }
}
BENCHMARK(BM_TonalityAuresThreads)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
