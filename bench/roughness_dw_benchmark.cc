// Roughness after Daniel and Weber over 10 s of the benchmark sound, and the
// share of its complex transforms: every frame needs 1 + 3 * 47 = 142
// transforms of 9600 points, timed here alone through the same FFT layer.
// Then the one-shot export beside the streaming analyser over 10 s, 60 s
// and 600 s: time per second of sound and peak working memory, which for
// the analyser does not grow with the recording (the one-shot export keeps
// one staging copy of its output). Beside them: the library this session
// started from (PSYQUANT_BASELINE_LIB), the transforms the lane way (four
// channels per call) against the scalar way and the whole call over that
// lane floor, and the analyser with 0 to 16 worker threads on 60 s.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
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

// The same 10 s through another build of the library, for before and after
// in one run: PSYQUANT_BASELINE_LIB names its libpsyquant.so (for this
// session, /work/baseline/lib/libpsyquant.so).
void BM_RoughnessDwBaseline(benchmark::State &state) {
  using roughness_export =
      pq_status (*)(const double *, std::size_t, int, double *, std::size_t, std::size_t *);
  const char *path = std::getenv("PSYQUANT_BASELINE_LIB");
  void *library = path != nullptr ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
  if (library == nullptr) {
    state.SkipWithError("set PSYQUANT_BASELINE_LIB to another libpsyquant.so");
    for (auto _ : state) {
    }
    return;
  }
  const auto baseline = reinterpret_cast<roughness_export>(dlsym(library, "pq_roughness_dw"));
  const std::vector<double> &sound = pq_bench::benchmark_sound();
  std::vector<double> values(frames_of(sound.size()));
  auto run = [&] {
    std::size_t frames = 0;
    if (baseline(sound.data(), sound.size(), PQ_SAMPLE_RATE, values.data(), values.size(),
                 &frames) != PQ_OK) {
      std::abort();
    }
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
    if (pq::cfft_forward(plan, buffer.data(), 1.0) != pq::kFftOk) std::abort();
    for (int g = 0; g < kGroups; ++g) {
      if (pq::cfft_backward_lanes(lanes.plan, data, inverse_scale) != pq::kFftOk ||
          pq::cfft_forward_lanes(lanes.plan, data, 1.0) != pq::kFftOk ||
          pq::cfft_backward_lanes(lanes.plan, data, inverse_scale) != pq::kFftOk) {
        std::abort();
      }
    }
  }
  benchmark::DoNotOptimize(data);
}

// The whole analysis, the transforms the scalar way and the lane floor in
// turn in every iteration (alternating, so that a busy machine slows all
// three alike); the reported time is the whole analysis.
void BM_RoughnessDwOverLaneFloor(benchmark::State &state) {
  using clock = std::chrono::steady_clock;
  const std::vector<double> &sound = pq_bench::benchmark_sound();
  std::vector<double> values(frames_of(sound.size()));
  pq::cfft_plan plan = pq::make_cfft_plan(kFrameLength);
  lane_transforms lanes;
  std::vector<double> buffer(2 * kFrameLength);
  double whole_s = 0.0;
  double scalar_s = 0.0;
  double lanes_s = 0.0;
  for (auto _ : state) {
    const clock::time_point start = clock::now();
    run_roughness(sound, values);
    const clock::time_point whole_end = clock::now();
    run_transforms(plan, sound, buffer);
    const clock::time_point scalar_end = clock::now();
    run_lane_transforms(plan, lanes, sound, buffer);
    const clock::time_point lanes_end = clock::now();
    const double whole = std::chrono::duration<double>(whole_end - start).count();
    whole_s += whole;
    scalar_s += std::chrono::duration<double>(scalar_end - whole_end).count();
    lanes_s += std::chrono::duration<double>(lanes_end - scalar_end).count();
    state.SetIterationTime(whole);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["scalar_transforms_ms"] = 1e3 * scalar_s / n;
  state.counters["lane_transforms_ms"] = 1e3 * lanes_s / n;
  state.counters["whole_over_lane_floor"] = whole_s / lanes_s;
  state.counters["realtime_x"] = static_cast<double>(pq_bench::kBenchmarkSeconds) * n / whole_s;
  state.SetLabel(pq::fft_lanes_use_avx2() ? "avx2" : "baseline");
  pq::destroy_cfft_plan(plan);
}
BENCHMARK(BM_RoughnessDwOverLaneFloor)->UseManualTime()->Unit(benchmark::kMillisecond);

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

// The recording pushed in chunks of 0.1 s, as a live source delivers it.
void run_analyser(const std::vector<double> &sound, std::vector<double> &values, int threads = 0,
                  std::size_t chunk = 4800) {
  const std::size_t kChunk = chunk;
  pq_stream_settings settings{};
  settings.sample_rate = PQ_SAMPLE_RATE;
  settings.threads = threads;
  pq_roughness_dw_analyser *analyser = nullptr;
  if (pq_roughness_dw_analyser_create(&settings, &analyser) != PQ_OK) std::abort();
  std::size_t total = 0;
  for (std::size_t at = 0; at < sound.size(); at += kChunk) {
    const std::size_t n = sound.size() - at < kChunk ? sound.size() - at : kChunk;
    std::size_t frames = 0;
    if (pq_roughness_dw_analyser_push(analyser, sound.data() + at, n, values.data() + total,
                                      values.size() - total, &frames) != PQ_OK) {
      std::abort();
    }
    total += frames;
  }
  std::size_t frames = 0;
  if (pq_roughness_dw_analyser_finish(analyser, nullptr, 0, &frames) != PQ_OK) std::abort();
  pq_roughness_dw_analyser_destroy(&analyser);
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

void BM_RoughnessDwOneShot(benchmark::State &state) {
  const std::size_t seconds = static_cast<std::size_t>(state.range(0));
  const std::vector<double> &sound = sound_of(seconds);
  std::vector<double> &values = one_shot_values()[seconds];
  values.assign(frames_of(sound.size()), 0.0);
  measure_once(state, sound.size(), [&] { run_roughness(sound, values); });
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
  measure_once(state, sound.size(), [&] { run_analyser(sound, values); });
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
// pushed in chunks of 1 s; `identical` compares with the one-shot values
// (run BM_RoughnessDwOneShot/60 first). The channel groups of a frame are
// shared out, so at most 11 threads find work.
void BM_RoughnessDwThreads(benchmark::State &state) {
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
BENCHMARK(BM_RoughnessDwThreads)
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
