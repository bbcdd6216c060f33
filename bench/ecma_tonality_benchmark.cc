// ECMA-418-2 tonality of 10 s of the benchmark sound on one core, and
// beside it the real transforms the analysis makes per second of sound,
// timed directly through the FFT layer at the analysis's lengths and
// counts: per band group of block length w (hop w/4), for every block, one
// forward and one backward transform of length 2w per analysed band (the
// block autocorrelation) and one 16384-point transform per own band (the
// lag-window spectrum). They run the scalar way (one signal per call) and
// the lane way (four band blocks per call, the tail alone), against the
// whole call: the lane time is the floor of the call on one core.
//
// BM_EcmaTonalOneShotAndStream/<seconds> runs the one-shot export and the
// analyser (chunks of 4096 samples) once each over 10 s, 60 s and 600 s of
// the benchmark sound: seconds of computing per second of sound, peak heap
// memory of each (the caller's signal and output buffers are allocated
// before the measurement), and whether the frames agree bit for bit. The
// 600 s case takes about 20 minutes: run it alone with
// --benchmark_filter=OneShotAndStream/600. BM_EcmaTonalAnalyserThreads
// scales the analyser over 0 to 16 worker threads on 60 s.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_support.h"
#include "core/fft.h"
#include "core/owned.h"
#include "psyquant.h"

namespace {

using pq_bench::clock_type;
using pq_bench::seconds_since;
using pq_bench::sound_of;

constexpr std::size_t kBands = PQ_ECMA_BANDS;
constexpr std::size_t kValuesPerFrame = PQ_ECMA_TONAL_PLANES * PQ_ECMA_BANDS;
constexpr std::size_t kSpectrumLength = 16384;

// The band groups of the analysis: block length w, the bands whose
// autocorrelation the group forms (its own bands and the neighbours their
// averaging needs) and the bands it writes.
struct tonal_group {
  std::size_t block_length;
  std::size_t analysed_bands;
  std::size_t own_bands;
};
constexpr tonal_group kGroups[] = {{8192, 5, 3}, {4096, 17, 13}, {2048, 11, 9}, {1024, 28, 28}};

std::vector<double> &planes_for(std::size_t samples) {
  static std::vector<double> planes;
  std::size_t frames = 0;
  pq_ecma_tonal_frame_count(samples, PQ_SAMPLE_RATE, &frames);
  planes.assign(kValuesPerFrame * frames, 0.0);
  return planes;
}

double analyse_once(const std::vector<double> &sound, std::vector<double> &planes) {
  std::size_t frames = 0;
  const clock_type::time_point start = clock_type::now();
  pq_bench::check(pq_ecma_tonal_analysis(sound.data(), sound.size(), PQ_SAMPLE_RATE, PQ_FIELD_FREE,
                                         planes.data(), planes.size(), &frames),
                  "pq_ecma_tonal_analysis");
  return seconds_since(start);
}

void BM_EcmaTonalAnalysis(benchmark::State &state) {
  const std::vector<double> &sound = pq_bench::benchmark_sound();
  std::vector<double> &planes = planes_for(sound.size());
  for (auto _ : state) analyse_once(sound, planes);
  pq_bench::report_call(state, sound.size(), [&] { analyse_once(sound, planes); });
}
BENCHMARK(BM_EcmaTonalAnalysis)->Unit(benchmark::kMillisecond)->Iterations(3);

// Transforms of one length over `count` signals, the scalar way or the lane
// way. The autocorrelation pairs are a forward and a backward transform,
// which give the block back; the spectra alternate a forward and a backward
// transform of the same cost, so that the data stay bounded from pass to
// pass.
struct real_transforms {
  std::size_t length;
  bool pairs;  // forward and backward per signal, else one per signal
  pq::rfft_plan scalar_plan;
  pq::rfft_lanes_plan lanes_plan;
  std::vector<double> scalar_data;
  pq::owned_array<double> lanes_data;

  real_transforms(std::size_t n, bool forward_and_backward, const std::vector<double> &sound)
      : length(n),
        pairs(forward_and_backward),
        scalar_plan(pq::make_rfft_plan(n)),
        lanes_plan(pq::make_rfft_lanes_plan(n)),
        scalar_data(n, 0.0),
        lanes_data(pq::allocate_lanes_array(pq::kLanes * n)) {
    // A block of the sound in the first half, zeros behind it, as the
    // autocorrelation pads its blocks.
    std::fill(lanes_data.get(), lanes_data.get() + pq::kLanes * n, 0.0);
    for (std::size_t i = 0; i < n / 2; ++i) {
      scalar_data[i] = sound[i];
      for (std::size_t l = 0; l < pq::kLanes; ++l) {
        lanes_data[pq::kLanes * i + l] = sound[(i + n * l) % sound.size()];
      }
    }
  }
  ~real_transforms() {
    pq::destroy_rfft_plan(scalar_plan);
    pq::destroy_rfft_lanes_plan(lanes_plan);
  }
  real_transforms(const real_transforms &) = delete;
  real_transforms &operator=(const real_transforms &) = delete;

  void scalar(std::size_t count) {
    const double inverse_scale = 1.0 / static_cast<double>(length);
    for (std::size_t i = 0; i < count; ++i) {
      if (pairs || i % 2 == 0) pq::rfft_forward(scalar_plan, scalar_data.data(), 1.0);
      if (pairs || i % 2 == 1) pq::rfft_backward(scalar_plan, scalar_data.data(), inverse_scale);
    }
    benchmark::DoNotOptimize(scalar_data.data());
  }
  void lanes(std::size_t count) {
    const double inverse_scale = 1.0 / static_cast<double>(length);
    for (std::size_t i = 0; i < count / pq::kLanes; ++i) {
      if (pairs || i % 2 == 0) pq::rfft_forward_lanes(lanes_plan, lanes_data.get(), 1.0);
      if (pairs || i % 2 == 1) {
        pq::rfft_backward_lanes(lanes_plan, lanes_data.get(), inverse_scale);
      }
    }
    benchmark::DoNotOptimize(lanes_data.get());
    scalar(count % pq::kLanes);
  }
};

// The transforms of one group over `samples` of sound: its blocks, the
// autocorrelation pairs and the spectra.
struct group_transforms {
  std::size_t blocks;
  real_transforms acf;
  real_transforms spectra;
  group_transforms(const tonal_group &g, std::size_t samples, const std::vector<double> &sound)
      : blocks(samples / (g.block_length / 4)),
        acf(2 * g.block_length, true, sound),
        spectra(kSpectrumLength, false, sound) {}
};

void BM_EcmaTonalAnalysisOverLaneFloor(benchmark::State &state) {
  const std::vector<double> &sound = pq_bench::benchmark_sound();
  std::vector<double> &planes = planes_for(sound.size());
  std::vector<group_transforms *> groups;
  std::size_t acf_pairs = 0;
  std::size_t spectra = 0;
  for (const tonal_group &g : kGroups) {
    groups.push_back(new group_transforms(g, sound.size(), sound));
    acf_pairs += groups.back()->blocks * g.analysed_bands;
    spectra += groups.back()->blocks * g.own_bands;
  }
  pq_bench::run_against_lane_floor(
      state, sound.size(), [&] { analyse_once(sound, planes); },
      [&] {
        for (std::size_t k = 0; k < groups.size(); ++k) {
          groups[k]->acf.scalar(groups[k]->blocks * kGroups[k].analysed_bands);
          groups[k]->spectra.scalar(groups[k]->blocks * kGroups[k].own_bands);
        }
      },
      [&] {
        for (std::size_t k = 0; k < groups.size(); ++k) {
          groups[k]->acf.lanes(groups[k]->blocks * kGroups[k].analysed_bands);
          groups[k]->spectra.lanes(groups[k]->blocks * kGroups[k].own_bands);
        }
      });
  state.counters["acf_pairs_per_s"] =
      static_cast<double>(acf_pairs) / pq_bench::seconds_of(sound.size());
  state.counters["spectra_per_s"] =
      static_cast<double>(spectra) / pq_bench::seconds_of(sound.size());
  for (group_transforms *g : groups) delete g;
}
BENCHMARK(BM_EcmaTonalAnalysisOverLaneFloor)
    ->UseManualTime()
    ->MinTime(pq_bench::kLaneFloorSeconds)
    ->Unit(benchmark::kMillisecond);

// The frames of one run of the analyser over `sound` into `records`.
pq_status stream_once(const std::vector<double> &sound, std::vector<double> &records,
                      int threads = 0) {
  pq_stream_settings settings{};
  settings.sample_rate = PQ_SAMPLE_RATE;
  settings.sound_field = PQ_FIELD_FREE;
  settings.threads = threads;
  pq_ecma_tonal_analyser *analyser = nullptr;
  pq_status status = pq_ecma_tonal_analyser_create(&settings, &analyser);
  std::size_t written = 0;
  constexpr std::size_t kChunk = 4096;
  for (std::size_t at = 0; status == PQ_OK && at < sound.size(); at += kChunk) {
    const std::size_t n = std::min(kChunk, sound.size() - at);
    std::size_t frames = 0;
    status = pq_ecma_tonal_analyser_push(analyser, sound.data() + at, n,
                                         records.data() + kValuesPerFrame * written,
                                         records.size() - kValuesPerFrame * written, &frames);
    written += frames;
  }
  std::size_t frames = 0;
  if (status == PQ_OK) {
    status = pq_ecma_tonal_analyser_finish(analyser, records.data() + kValuesPerFrame * written,
                                           records.size() - kValuesPerFrame * written, &frames);
  }
  pq_ecma_tonal_analyser_destroy(&analyser);
  return status;
}

// True when the records hold the planes' frames.
bool records_match_planes(const std::vector<double> &records, const std::vector<double> &planes) {
  const std::size_t frames = planes.size() / kValuesPerFrame;
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::size_t p = 0; p < PQ_ECMA_TONAL_PLANES; ++p) {
      if (std::memcmp(&records[kValuesPerFrame * f + kBands * p],
                      &planes[p * kBands * frames + kBands * f], kBands * sizeof(double)) != 0) {
        return false;
      }
    }
  }
  return true;
}

void BM_EcmaTonalOneShotAndStream(benchmark::State &state) {
  const auto samples = static_cast<std::size_t>(state.range(0)) * 48000;
  const std::vector<double> &sound = sound_of(static_cast<std::size_t>(state.range(0)));
  std::vector<double> &planes = planes_for(samples);
  std::vector<double> records(planes.size(), 0.0);
  double one_shot_s = 0.0, stream_s = 0.0;
  double one_shot_peak = 0.0, stream_peak = 0.0;
  bool identical = true;
  for (auto _ : state) {
    pq_bench::reset_peak_memory();
    one_shot_s += analyse_once(sound, planes);
    one_shot_peak = std::max(one_shot_peak, static_cast<double>(pq_bench::peak_memory_bytes()));
    pq_bench::reset_peak_memory();
    const clock_type::time_point start = clock_type::now();
    if (stream_once(sound, records) != PQ_OK) std::fprintf(stderr, "stream failed\n");
    stream_s += seconds_since(start);
    stream_peak = std::max(stream_peak, static_cast<double>(pq_bench::peak_memory_bytes()));
    identical = identical && records_match_planes(records, planes);
  }
  const double n = static_cast<double>(state.iterations());
  const double seconds_of_sound = static_cast<double>(samples) / 48000.0;
  state.counters["one_shot_s_per_s"] = one_shot_s / n / seconds_of_sound;
  state.counters["stream_s_per_s"] = stream_s / n / seconds_of_sound;
  state.counters["one_shot_peak_bytes"] = one_shot_peak;
  state.counters["stream_peak_bytes"] = stream_peak;
  state.counters["identical"] = identical ? 1.0 : 0.0;
}
BENCHMARK(BM_EcmaTonalOneShotAndStream)
    ->Arg(10)
    ->Arg(60)
    ->Arg(600)
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

// The analyser with 0 to 16 worker threads over 60 s of the benchmark
// sound (chunks of 4096 samples): real-time factor by the wall clock,
// speed-up, and whether its frames are those of the run without workers.
void BM_EcmaTonalAnalyserThreads(benchmark::State &state) {
  const std::vector<double> &sound = sound_of(pq_bench::kScalingSeconds);
  std::vector<double> records(planes_for(sound.size()).size(), 0.0);
  double seconds = 0.0;
  for (auto _ : state) {
    const clock_type::time_point start = clock_type::now();
    pq_bench::check(stream_once(sound, records, static_cast<int>(state.range(0))), "stream");
    seconds = seconds_since(start);
  }
  pq_bench::digest digest;
  digest.add(records);
  pq_bench::report_scaling(state, "ecma_tonality", seconds, digest);
}
BENCHMARK(BM_EcmaTonalAnalyserThreads)->Apply(pq_bench::scale_over_threads);

}  // namespace
