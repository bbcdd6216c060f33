// ECMA-418-2 tonality of 10 s of the benchmark sound, and beside it the time
// of the real transforms the analysis makes, run alone over the same counts
// and lengths: per group, one forward and one backward transform of length
// 2w for every block of every analysed band whose loudness is not 0, and one
// 16384-point transform for every block of every own band whose averaged
// loudness is not 0. The ratio of the two says how much the analysis costs
// beyond its transforms.
//
// BM_EcmaTonalOneShotAndStream/<seconds> runs the one-shot export and the
// analyser (chunks of 4096 samples) once each over 10 s, 60 s and 600 s of
// the benchmark sound: seconds of computing per second of sound, peak heap
// memory of each (the caller's signal and output buffers are allocated
// before the measurement), and whether the frames agree bit for bit. The
// 600 s case takes about 20 minutes: run it alone with
// --benchmark_filter=OneShotAndStream/600.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_support.h"
#include "core/fft.h"
#include "ecma418/tonal.h"

namespace {

using clock_type = std::chrono::steady_clock;

std::vector<double> &planes_for(std::size_t samples) {
  static std::vector<double> planes;
  std::size_t frames = 0;
  pq_ecma_tonal_frame_count(samples, PQ_SAMPLE_RATE, &frames);
  planes.assign(pq::ECMA_TONAL_VALUES_PER_FRAME * frames, 0.0);
  return planes;
}

double analyse_once(const std::vector<double> &sound, std::vector<double> &planes) {
  std::size_t frames = 0;
  const clock_type::time_point start = clock_type::now();
  const pq_status status =
      pq_ecma_tonal_analysis(sound.data(), sound.size(), PQ_SAMPLE_RATE, PQ_FIELD_FREE,
                             planes.data(), planes.size(), &frames);
  const double seconds = std::chrono::duration<double>(clock_type::now() - start).count();
  if (status != PQ_OK) std::fprintf(stderr, "analysis failed: %d\n", status);
  return seconds;
}

// How many transforms of each kind a group makes for the sound.
struct group_transforms {
  std::size_t block_length;
  std::size_t block_transforms;     // pairs of length 2w
  std::size_t spectrum_transforms;  // length 16384
};

// Counts, per group, the blocks whose loudness (per analysed band) or
// averaged loudness (per own band, over the same neighbours and blocks as
// the analysis) is not 0: exactly the blocks the analysis transforms.
std::vector<group_transforms> count_transforms(const std::vector<double> &sound) {
  double *pre = nullptr;
  std::size_t samples = 0;
  pq::ecma_preprocess(sound.data(), sound.size(), pq::ECMA_TONAL_LEAD_ZEROS, pq::ECMA_TONAL_PAD_HOP,
                      1, PQ_FIELD_FREE, &pre, &samples);
  std::vector<double> band(samples);
  std::vector<group_transforms> counts;
  for (const pq::ecma_tonal_group &g : pq::ECMA_TONAL_GROUPS) {
    const std::size_t w = g.block_length;
    const std::size_t blocks = (samples - pq::ECMA_TONAL_LEAD_ZEROS) / (w / 4) + 1;
    std::vector<std::vector<double>> loudness(pq::ECMA_BANDS);
    group_transforms c{w, 0, 0};
    for (std::size_t b = g.first_analysed_band; b <= g.last_analysed_band; ++b) {
      pq::ecma_auditory_filter(pre, samples, b, band.data());
      loudness[b].assign(blocks, 0.0);
      pq::ecma_block_loudness(band.data(), samples, pq::ECMA_TONAL_LEAD_ZEROS - w, w, w / 4, blocks,
                              b, loudness[b].data());
      for (double n : loudness[b]) c.block_transforms += n != 0.0 ? 1 : 0;
    }
    for (std::size_t j = g.first_own_band; j <= g.last_own_band; ++j) {
      const std::size_t lo = j == 0 ? 0 : j == 1 ? 0 : j <= 15 ? j - 2 : j <= 24 ? j - 1 : j;
      const std::size_t hi = j == 0 ? 1 : j <= 15 ? j + 2 : j <= 24 ? j + 1 : j;
      for (std::size_t k = 0; k < blocks; ++k) {
        const bool smoothed = k >= 1 && j <= 15 && k + 1 < blocks;
        bool audible = false;
        for (std::size_t b = lo; b <= hi; ++b) {
          for (std::size_t kk = smoothed ? k - 1 : k; kk <= (smoothed ? k + 1 : k); ++kk) {
            audible = audible || loudness[b][kk] != 0.0;
          }
        }
        c.spectrum_transforms += audible ? 1 : 0;
      }
    }
    counts.push_back(c);
  }
  std::free(pre);
  return counts;
}

// Runs the transforms alone and returns the seconds spent inside them.
double transforms_once(const std::vector<group_transforms> &counts,
                       const std::vector<double> &sound) {
  std::vector<double> buffer(pq::ECMA_TONAL_SPECTRUM_LENGTH);
  std::vector<double> input(pq::ECMA_TONAL_SPECTRUM_LENGTH, 0.0);
  std::memcpy(input.data(), sound.data() + 48000, 8192 * sizeof(double));
  double seconds = 0.0;
  pq::rfft_plan spectrum_plan = pq::make_rfft_plan(pq::ECMA_TONAL_SPECTRUM_LENGTH);
  for (const group_transforms &c : counts) {
    pq::rfft_plan plan = pq::make_rfft_plan(2 * c.block_length);
    for (std::size_t i = 0; i < c.block_transforms; ++i) {
      std::memcpy(buffer.data(), input.data(), 2 * c.block_length * sizeof(double));
      std::memset(buffer.data() + c.block_length, 0, c.block_length * sizeof(double));
      const clock_type::time_point start = clock_type::now();
      pq::rfft_forward(plan, buffer.data(), 1.0);
      pq::rfft_backward(plan, buffer.data(), 1.0 / static_cast<double>(2 * c.block_length));
      seconds += std::chrono::duration<double>(clock_type::now() - start).count();
    }
    pq::destroy_rfft_plan(plan);
    for (std::size_t i = 0; i < c.spectrum_transforms; ++i) {
      std::memset(buffer.data(), 0, buffer.size() * sizeof(double));
      std::memcpy(buffer.data() + 95, input.data(), 2240 * sizeof(double));
      const clock_type::time_point start = clock_type::now();
      pq::rfft_forward(spectrum_plan, buffer.data(), 1.0);
      seconds += std::chrono::duration<double>(clock_type::now() - start).count();
    }
  }
  pq::destroy_rfft_plan(spectrum_plan);
  benchmark::DoNotOptimize(buffer.data());
  return seconds;
}

void BM_EcmaTonalAnalysis(benchmark::State &state) {
  const std::vector<double> &sound = pq_bench::benchmark_sound();
  std::vector<double> &planes = planes_for(sound.size());
  for (auto _ : state) {
    std::size_t frames = 0;
    benchmark::DoNotOptimize(pq_ecma_tonal_analysis(sound.data(), sound.size(), PQ_SAMPLE_RATE,
                                                    PQ_FIELD_FREE, planes.data(), planes.size(),
                                                    &frames));
  }
  pq_bench::report_call(state, sound.size(), [&] {
    std::size_t frames = 0;
    pq_ecma_tonal_analysis(sound.data(), sound.size(), PQ_SAMPLE_RATE, PQ_FIELD_FREE, planes.data(),
                           planes.size(), &frames);
  });
}
BENCHMARK(BM_EcmaTonalAnalysis)->Unit(benchmark::kMillisecond)->Iterations(3);

// Analysis and transforms alternate within one run; the counters give both
// times and their ratio (goal: at most 1.3).
void BM_EcmaTonalAnalysisOverTransforms(benchmark::State &state) {
  const std::vector<double> &sound = pq_bench::benchmark_sound();
  std::vector<double> &planes = planes_for(sound.size());
  const std::vector<group_transforms> counts = count_transforms(sound);
  double analysis_s = 0.0;
  double transforms_s = 0.0;
  for (auto _ : state) {
    analysis_s += analyse_once(sound, planes);
    transforms_s += transforms_once(counts, sound);
  }
  std::size_t block_pairs = 0, spectra = 0;
  for (const group_transforms &c : counts) {
    block_pairs += c.block_transforms;
    spectra += c.spectrum_transforms;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["analysis_s"] = analysis_s / n;
  state.counters["transforms_s"] = transforms_s / n;
  state.counters["ratio"] = analysis_s / transforms_s;
  state.counters["block_fft_pairs"] = static_cast<double>(block_pairs);
  state.counters["spectrum_ffts"] = static_cast<double>(spectra);
}
BENCHMARK(BM_EcmaTonalAnalysisOverTransforms)->Unit(benchmark::kMillisecond)->Iterations(3);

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
    status = pq_ecma_tonal_analyser_push(
        analyser, sound.data() + at, n, records.data() + pq::ECMA_TONAL_VALUES_PER_FRAME * written,
        records.size() - pq::ECMA_TONAL_VALUES_PER_FRAME * written, &frames);
    written += frames;
  }
  std::size_t frames = 0;
  if (status == PQ_OK) {
    status = pq_ecma_tonal_analyser_finish(
        analyser, records.data() + pq::ECMA_TONAL_VALUES_PER_FRAME * written,
        records.size() - pq::ECMA_TONAL_VALUES_PER_FRAME * written, &frames);
  }
  pq_ecma_tonal_analyser_destroy(&analyser);
  return status;
}

// True when the records hold the planes' frames.
bool records_match_planes(const std::vector<double> &records, const std::vector<double> &planes) {
  const std::size_t frames = planes.size() / pq::ECMA_TONAL_VALUES_PER_FRAME;
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::size_t p = 0; p < pq::ECMA_TONAL_PLANE_COUNT; ++p) {
      if (std::memcmp(&records[pq::ECMA_TONAL_VALUES_PER_FRAME * f + pq::ECMA_BANDS * p],
                      &planes[p * pq::ECMA_BANDS * frames + pq::ECMA_BANDS * f],
                      pq::ECMA_BANDS * sizeof(double)) != 0) {
        return false;
      }
    }
  }
  return true;
}

void BM_EcmaTonalOneShotAndStream(benchmark::State &state) {
  const auto samples = static_cast<std::size_t>(state.range(0)) * 48000;
  const std::vector<double> sound = pq_test::benchmark_sound(samples);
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
    stream_s += std::chrono::duration<double>(clock_type::now() - start).count();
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

// The analyser with 0 to 16 worker threads over <seconds> of the benchmark
// sound: seconds of computing per second of sound (wall clock), its peak
// heap memory, and whether its frames are those of the analyser without
// threads (the first row).
void BM_EcmaTonalAnalyserThreads(benchmark::State &state) {
  const auto seconds_of_sound = static_cast<std::size_t>(state.range(1));
  const std::size_t kSamples = seconds_of_sound * 48000;
  const std::vector<double> sound = pq_test::benchmark_sound(kSamples);
  std::vector<double> &planes = planes_for(kSamples);
  static std::vector<double> reference;
  std::vector<double> records(planes.size(), 0.0);
  const int threads = static_cast<int>(state.range(0));
  if (threads == 0) reference.clear();
  double seconds = 0.0, peak = 0.0;
  bool identical = true;
  for (auto _ : state) {
    pq_bench::reset_peak_memory();
    const clock_type::time_point start = clock_type::now();
    if (stream_once(sound, records, threads) != PQ_OK) std::fprintf(stderr, "stream failed\n");
    seconds += std::chrono::duration<double>(clock_type::now() - start).count();
    peak = std::max(peak, static_cast<double>(pq_bench::peak_memory_bytes()));
    if (reference.empty()) reference = records;
    identical = identical &&
                std::memcmp(records.data(), reference.data(), records.size() * sizeof(double)) == 0;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["s_per_s"] = seconds / n / static_cast<double>(seconds_of_sound);
  state.counters["peak_bytes"] = peak;
  state.counters["identical"] = identical ? 1.0 : 0.0;
}
BENCHMARK(BM_EcmaTonalAnalyserThreads)
    ->ArgsProduct({{0, 1, 2, 4, 8, 16}, {10, 60}})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
