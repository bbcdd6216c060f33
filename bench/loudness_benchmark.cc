// Loudness after ISO 532-1 (stationary and time-varying) and DIN 45692
// sharpness of the benchmark sound at 10 s, 60 s and 600 s: time per call,
// time per second of sound, real-time factor and peak heap memory. Beside
// them: the same one-shot calls of a reference build of the library
// (PSYQUANT_BASELINE_LIB, loaded at run time; skipped when absent), the
// third-octave bank alone, the whole call against that bank done the scalar
// way (one band after another) and the lane way (four bands per vector, as
// the analysis runs it: the floor of the call), and both analysers with 0,
// 1, 2, 4, 8 and 16 threads on 60 s. The streaming analysers run beside the
// one-shot functions over the same sound in chunks of 4096 samples; the
// digest in each label (a hash of every output bit) must read the same for
// the two. The time-varying analyser's digest covers the frames as a live
// display reads them, chunk after chunk.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_support.h"
#include "loudness/third_octave_bank.h"
#include "loudness/third_octave_filter.h"
#include "psyquant.h"

namespace {

// Chunk size of the analysers unless a benchmark's second argument says
// otherwise (96 samples: one push per 2 ms frame, as for a live display).
constexpr std::size_t kChunkSamples = 4096;

std::size_t chunk_of(const benchmark::State &state) {
  return state.range(1) > 0 ? static_cast<std::size_t>(state.range(1)) : kChunkSamples;
}

using pq_bench::check;
using pq_bench::report_per_second;
using pq_bench::sound_of;
using Digest = pq_bench::digest;

void BM_LoudnessStationary(benchmark::State &state) {
  const std::vector<double> &sound = sound_of(static_cast<std::size_t>(state.range(0)));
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
  report_per_second(state, sound.size());
  Digest digest;
  digest.add(&loudness, 1);
  digest.add(pattern.data(), pattern.size());
  state.counters["sone"] = loudness;
  digest.label(state);
}

void BM_LoudnessTime(benchmark::State &state) {
  const std::vector<double> &sound = sound_of(static_cast<std::size_t>(state.range(0)));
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
  report_per_second(state, sound.size());
  // Frame after frame, its total and then its pattern, as the analyser
  // delivers them.
  Digest digest;
  for (std::size_t f = 0; f < frames; ++f) {
    digest.add(&loudness[f], 1);
    digest.add(&specific[PQ_BARK_POINTS * f], PQ_BARK_POINTS);
  }
  state.counters["last_sone"] = loudness.back();
  digest.label(state);
}

// The stationary analyser over the same sound in chunks of 4096 samples:
// create, push every chunk, finish, destroy.
void BM_LoudnessStationaryAnalyser(benchmark::State &state) {
  const std::vector<double> &sound = sound_of(static_cast<std::size_t>(state.range(0)));
  const std::size_t chunk_samples = chunk_of(state);
  double loudness = 0.0;
  std::vector<double> pattern(PQ_BARK_POINTS);
  auto call = [&] {
    pq_stream_settings settings{};
    settings.sample_rate = PQ_SAMPLE_RATE;
    settings.sound_field = PQ_FIELD_FREE;
    pq_loudness_stationary_analyser *analyser = nullptr;
    check(pq_loudness_stationary_analyser_create(&settings, &analyser), "create");
    for (std::size_t at = 0; at < sound.size(); at += chunk_samples) {
      const std::size_t n = std::min(chunk_samples, sound.size() - at);
      check(pq_loudness_stationary_analyser_push(analyser, sound.data() + at, n), "push");
    }
    check(
        pq_loudness_stationary_analyser_finish(analyser, &loudness, pattern.data(), pattern.size()),
        "finish");
    pq_loudness_stationary_analyser_destroy(&analyser);
  };
  for (auto _ : state) {
    call();
    benchmark::DoNotOptimize(loudness);
  }
  pq_bench::report_call(state, sound.size(), call);
  report_per_second(state, sound.size());
  Digest digest;
  digest.add(&loudness, 1);
  digest.add(pattern.data(), pattern.size());
  state.counters["sone"] = loudness;
  digest.label(state);
}

// The time-varying loudness analyser over the same sound in chunks of 4096
// samples; each push writes into a buffer of one chunk's frames, which the
// digest reads before the next push, as a live display would.
void BM_LoudnessTimeAnalyser(benchmark::State &state) {
  const std::vector<double> &sound = sound_of(static_cast<std::size_t>(state.range(0)));
  const std::size_t chunk_samples = chunk_of(state);
  const std::size_t most_frames = chunk_samples / 96 + 1;
  std::vector<double> loudness(most_frames);
  std::vector<double> specific(PQ_BARK_POINTS * most_frames);
  Digest digest;
  bool digesting = false;  // only in the last run, outside the timing
  double last_sone = 0.0;
  auto call = [&] {
    digest = Digest{};
    pq_stream_settings settings{};
    settings.sample_rate = PQ_SAMPLE_RATE;
    settings.sound_field = PQ_FIELD_FREE;
    pq_loudness_time_analyser *analyser = nullptr;
    check(pq_loudness_time_analyser_create(&settings, &analyser), "create");
    std::size_t frames = 0;
    for (std::size_t at = 0; at < sound.size(); at += chunk_samples) {
      const std::size_t n = std::min(chunk_samples, sound.size() - at);
      check(pq_loudness_time_analyser_push(analyser, sound.data() + at, n, loudness.data(),
                                           loudness.size(), specific.data(), specific.size(),
                                           &frames),
            "push");
      for (std::size_t f = 0; digesting && f < frames; ++f) {
        digest.add(&loudness[f], 1);
        digest.add(&specific[PQ_BARK_POINTS * f], PQ_BARK_POINTS);
      }
      if (frames > 0) last_sone = loudness[frames - 1];
    }
    check(pq_loudness_time_analyser_finish(analyser, loudness.data(), loudness.size(),
                                           specific.data(), specific.size(), &frames),
          "finish");
    pq_loudness_time_analyser_destroy(&analyser);
  };
  for (auto _ : state) {
    call();
    benchmark::DoNotOptimize(loudness.data());
  }
  digesting = true;
  pq_bench::report_call(state, sound.size(), call);
  report_per_second(state, sound.size());
  state.counters["last_sone"] = last_sone;
  digest.label(state);
}

// Sharpness of the stationary pattern of the 10 s sound; the real-time
// factor counts the 10 s the pattern stands for.
void BM_SharpnessDin(benchmark::State &state) {
  const std::vector<double> &sound = sound_of(10);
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

void BM_BaselineLoudnessStationary(benchmark::State &state) {
  const auto function =
      pq_bench::baseline_function<decltype(&pq_loudness_stationary)>("pq_loudness_stationary");
  if (function == nullptr) return pq_bench::skip_without_baseline(state);
  const std::vector<double> &sound = sound_of(static_cast<std::size_t>(state.range(0)));
  double loudness = 0.0;
  std::vector<double> pattern(PQ_BARK_POINTS);
  auto call = [&] {
    check(function(sound.data(), sound.size(), PQ_SAMPLE_RATE, PQ_FIELD_FREE, &loudness,
                   pattern.data(), pattern.size()),
          "reference pq_loudness_stationary");
  };
  for (auto _ : state) {
    call();
    benchmark::DoNotOptimize(loudness);
  }
  pq_bench::report_call(state, sound.size(), call);
  Digest digest;
  digest.add(&loudness, 1);
  digest.add(pattern.data(), pattern.size());
  digest.label(state);
}

void BM_BaselineLoudnessTime(benchmark::State &state) {
  const auto function =
      pq_bench::baseline_function<decltype(&pq_loudness_time)>("pq_loudness_time");
  if (function == nullptr) return pq_bench::skip_without_baseline(state);
  const std::vector<double> &sound = sound_of(static_cast<std::size_t>(state.range(0)));
  std::size_t frames = 0;
  pq_loudness_time_frame_count(sound.size(), PQ_SAMPLE_RATE, &frames);
  std::vector<double> loudness(frames);
  std::vector<double> specific(PQ_BARK_POINTS * frames);
  auto call = [&] {
    std::size_t written = 0;
    check(function(sound.data(), sound.size(), PQ_SAMPLE_RATE, PQ_FIELD_FREE, loudness.data(),
                   loudness.size(), specific.data(), specific.size(), &written),
          "reference pq_loudness_time");
  };
  for (auto _ : state) {
    call();
    benchmark::DoNotOptimize(loudness.data());
  }
  pq_bench::report_call(state, sound.size(), call);
  Digest digest;
  for (std::size_t f = 0; f < frames; ++f) {
    digest.add(&loudness[f], 1);
    digest.add(&specific[PQ_BARK_POINTS * f], PQ_BARK_POINTS);
  }
  digest.label(state);
}

// Smoothing poles of the time-varying loudness's bank, for the bank alone.
pq::smoothing_poles bench_poles() {
  pq::smoothing_poles poles{};
  for (std::size_t b = 0; b < pq::kFilterBands; ++b) {
    poles.pole[b] = 0.99;
    poles.complement[b] = 0.01;
  }
  return poles;
}

// The bank the lane way, as the analyses run it: four bands per vector,
// summing the powers (stationary) or smoothing them (time-varying).
void run_lane_bank(const std::vector<double> &sound, bool smoothed, std::vector<double> &powers) {
  if (smoothed) {
    static const pq::smoothing_poles poles = bench_poles();
    pq::smoothed_bank_state bank{};
    for (std::size_t g = 0; g < pq::kBandGroups; ++g) {
      pq::run_smoothed_group(poles, bank, g, sound.data(), sound.size(), 0, powers.data());
    }
    benchmark::DoNotOptimize(bank.smoothed[2][0]);
  } else {
    pq::band_power_bank bank{};
    pq::add_band_powers(bank, sound.data(), sound.size());
    benchmark::DoNotOptimize(bank.sums[0]);
  }
}

// The same bank the scalar way: one band after another, the same three
// sections per band in plain doubles, and the same smoothing.
void run_scalar_bank(const std::vector<double> &sound, bool smoothed, std::vector<double> &powers) {
  static const pq::smoothing_poles poles = bench_poles();
  for (std::size_t b = 0; b < pq::kFilterBands; ++b) {
    const pq::band_filter &f = pq::kBandFilters[b];
    double w1[pq::kSectionsPerBand] = {};
    double w2[pq::kSectionsPerBand] = {};
    double sum = 0.0;
    double s0 = 0.0, s1 = 0.0, s2 = 0.0;
    const double a = poles.pole[b];
    const double one_minus_a = poles.complement[b];
    double *out = powers.data() + b;
    for (std::size_t i = 0; i < sound.size(); ++i) {
      double y1, y2, y;
      pq::filter_section<0>(sound[i], f.gain, f.section[0].a1, f.section[0].a2, w1[0], w2[0], y1);
      // The middle section as the bank runs it, without its term 0 * w1.
      const double w = y1 - f.section[1].a1 * w1[1] - f.section[1].a2 * w2[1];
      y2 = w - w2[1];
      w2[1] = w1[1];
      w1[1] = w;
      pq::filter_section<2>(y2, 1.0, f.section[2].a1, f.section[2].a2, w1[2], w2[2], y);
      const double q = y * y;
      if (smoothed) {
        s0 = one_minus_a * q + a * s0;
        s1 = one_minus_a * s0 + a * s1;
        s2 = a * s2 + one_minus_a * s1;
        if (i % 24 == 0) {
          *out = s2;
          out += pq::kFilterBands;
        }
      } else {
        sum += q;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  benchmark::DoNotOptimize(powers.data());
}

// The floor of the lanes: the bank alone over the sound, as the stationary
// loudness runs it (argument 1 = 0) and as the time-varying loudness runs
// it, with the smoothing (argument 1 = 1).
void BM_LoudnessBankAlone(benchmark::State &state) {
  const std::vector<double> &sound = sound_of(static_cast<std::size_t>(state.range(0)));
  const bool smoothed = state.range(1) != 0;
  std::vector<double> powers(pq::kFilterBands * (sound.size() / 24 + 1));
  auto call = [&] { run_lane_bank(sound, smoothed, powers); };
  for (auto _ : state) call();
  pq_bench::report_call(state, sound.size(), call);
}

// The whole call on 10 s against its bank, the scalar way and the lane way.
void BM_LoudnessStationaryOverLaneFloor(benchmark::State &state) {
  const std::vector<double> &sound = pq_bench::benchmark_sound();
  double loudness = 0.0;
  std::vector<double> pattern(PQ_BARK_POINTS);
  std::vector<double> powers(pq::kFilterBands * (sound.size() / 24 + 1));
  pq_bench::run_against_lane_floor(
      state, sound.size(),
      [&] {
        check(pq_loudness_stationary(sound.data(), sound.size(), PQ_SAMPLE_RATE, PQ_FIELD_FREE,
                                     &loudness, pattern.data(), pattern.size()),
              "pq_loudness_stationary");
      },
      [&] { run_scalar_bank(sound, false, powers); }, [&] { run_lane_bank(sound, false, powers); });
}

void BM_LoudnessTimeOverLaneFloor(benchmark::State &state) {
  const std::vector<double> &sound = pq_bench::benchmark_sound();
  std::size_t frames = 0;
  pq_loudness_time_frame_count(sound.size(), PQ_SAMPLE_RATE, &frames);
  std::vector<double> loudness(frames);
  std::vector<double> specific(PQ_BARK_POINTS * frames);
  std::vector<double> powers(pq::kFilterBands * (sound.size() / 24 + 1));
  pq_bench::run_against_lane_floor(
      state, sound.size(),
      [&] {
        std::size_t written = 0;
        check(pq_loudness_time(sound.data(), sound.size(), PQ_SAMPLE_RATE, PQ_FIELD_FREE,
                               loudness.data(), loudness.size(), specific.data(), specific.size(),
                               &written),
              "pq_loudness_time");
      },
      [&] { run_scalar_bank(sound, true, powers); }, [&] { run_lane_bank(sound, true, powers); });
}

// Both analysers over 60 s in pushes of one second, with `threads` workers.
void BM_LoudnessTimeAnalyserThreads(benchmark::State &state) {
  const std::vector<double> &sound = sound_of(pq_bench::kScalingSeconds);
  constexpr std::size_t kPush = 48000;
  std::vector<double> loudness(kPush / 96 + 1);
  std::vector<double> specific(PQ_BARK_POINTS * loudness.size());
  Digest digest;
  double seconds = 0.0;
  for (auto _ : state) {
    digest = Digest{};
    const pq_bench::clock_type::time_point start = pq_bench::clock_type::now();
    pq_stream_settings settings{};
    settings.sample_rate = PQ_SAMPLE_RATE;
    settings.sound_field = PQ_FIELD_FREE;
    settings.threads = static_cast<int>(state.range(0));
    pq_loudness_time_analyser *analyser = nullptr;
    check(pq_loudness_time_analyser_create(&settings, &analyser), "create");
    for (std::size_t at = 0; at < sound.size(); at += kPush) {
      const std::size_t n = std::min(kPush, sound.size() - at);
      std::size_t frames = 0;
      check(pq_loudness_time_analyser_push(analyser, sound.data() + at, n, loudness.data(),
                                           loudness.size(), specific.data(), specific.size(),
                                           &frames),
            "push");
      digest.add(loudness.data(), frames);
    }
    pq_loudness_time_analyser_destroy(&analyser);
    seconds = pq_bench::seconds_since(start);
  }
  pq_bench::report_scaling(state, "loudness_time", seconds, digest);
}

void BM_LoudnessStationaryAnalyserThreads(benchmark::State &state) {
  const std::vector<double> &sound = sound_of(pq_bench::kScalingSeconds);
  constexpr std::size_t kPush = 48000;
  double loudness = 0.0;
  double seconds = 0.0;
  for (auto _ : state) {
    const pq_bench::clock_type::time_point start = pq_bench::clock_type::now();
    pq_stream_settings settings{};
    settings.sample_rate = PQ_SAMPLE_RATE;
    settings.sound_field = PQ_FIELD_FREE;
    settings.threads = static_cast<int>(state.range(0));
    pq_loudness_stationary_analyser *analyser = nullptr;
    check(pq_loudness_stationary_analyser_create(&settings, &analyser), "create");
    for (std::size_t at = 0; at < sound.size(); at += kPush) {
      const std::size_t n = std::min(kPush, sound.size() - at);
      check(pq_loudness_stationary_analyser_push(analyser, sound.data() + at, n), "push");
    }
    check(pq_loudness_stationary_analyser_finish(analyser, &loudness, nullptr, 0), "finish");
    pq_loudness_stationary_analyser_destroy(&analyser);
    seconds = pq_bench::seconds_since(start);
  }
  Digest digest;
  digest.add(&loudness, 1);
  pq_bench::report_scaling(state, "loudness_stationary", seconds, digest);
}

}  // namespace

BENCHMARK(BM_LoudnessStationary)->Arg(10)->Arg(60)->Arg(600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoudnessStationaryAnalyser)
    ->Args({10, 0})
    ->Args({60, 0})
    ->Args({600, 0})
    ->Args({10, 96})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoudnessTime)->Arg(10)->Arg(60)->Arg(600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoudnessTimeAnalyser)
    ->Args({10, 0})
    ->Args({60, 0})
    ->Args({600, 0})
    ->Args({10, 96})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SharpnessDin)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BaselineLoudnessStationary)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineLoudnessTime)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoudnessBankAlone)->Args({10, 0})->Args({10, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoudnessStationaryOverLaneFloor)
    ->UseManualTime()
    ->MinTime(pq_bench::kLaneFloorSeconds)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoudnessTimeOverLaneFloor)
    ->UseManualTime()
    ->MinTime(pq_bench::kLaneFloorSeconds)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoudnessTimeAnalyserThreads)->Apply(pq_bench::scale_over_threads);
BENCHMARK(BM_LoudnessStationaryAnalyserThreads)->Apply(pq_bench::scale_over_threads);
