// ECMA-418-2 roughness of 10 s of the benchmark sound on one core, and
// beside it, in the same run: a reference build's call (with
// PSYQUANT_BASELINE_LIB naming another libpsyquant.so) and the transforms the
// analysis makes, run alone: for every band and block whose specific
// loudness is not 0, one forward and one backward complex transform of 16384
// points and one forward transform of 512 points, done the scalar way and
// the lane way (four band blocks per call, the tail alone, as the analysis
// does). The lane time is the floor of the call; their ratio says how much
// the analysis costs beyond its transforms.
//
// Then the one-shot export and the streaming analyser (chunks of 0.1 s) at
// 10 s, 60 s and 600 s of sound: time per second of sound and peak working
// memory (the output buffer not counted), and whether the analyser's frames
// are the one-shot's bits; the reference build's one-shot export the same
// way; and the analyser's scaling over 0 to 16 threads on 60 s.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "bench_support.h"
#include "core/fft.h"
#include "core/owned.h"
#include "ecma418/front_end.h"
#include "ecma418/front_end_whole.h"
#include "ecma418/roughness.h"

namespace {

using pq_bench::clock_type;
using pq_bench::seconds_since;
using pq_bench::sound_of;

using roughness_export = pq_status (*)(const double *, size_t, int, pq_sound_field, double *,
                                       size_t, size_t *);

// The one-shot export of the reference build, or null.
roughness_export baseline_export() {
  return pq_bench::baseline_function<roughness_export>("pq_roughness_ecma");
}

double analyse_once(const std::vector<double> &sound, std::vector<double> &roughness,
                    roughness_export export_function = pq_roughness_ecma) {
  std::size_t frames = 0;
  const clock_type::time_point start = clock_type::now();
  const pq_status status =
      export_function(sound.data(), sound.size(), PQ_SAMPLE_RATE, PQ_FIELD_FREE, roughness.data(),
                      roughness.size(), &frames);
  const double seconds = seconds_since(start);
  if (status != PQ_OK) std::fprintf(stderr, "analysis failed: %d\n", status);
  return seconds;
}

// The transforms the analysis makes: per block, the (band, block) pairs
// whose specific loudness is not 0, as groups of four in lanes and a tail
// one by one.
struct transform_counts {
  std::size_t pairs = 0;        // band blocks transformed
  std::size_t lane_groups = 0;  // groups of four in lanes
  std::size_t scalar_tail = 0;  // band blocks transformed alone
};

transform_counts count_loud_blocks(const std::vector<double> &sound) {
  const std::size_t count = sound.size();
  double *pre = nullptr;
  std::size_t samples = 0;
  pq::ecma_preprocess(sound.data(), count, pq::kEcmaRoughnessLeadZeros, pq::kEcmaRoughnessBlockHop,
                      0, PQ_FIELD_FREE, &pre, &samples);
  const std::size_t blocks = pq::ecma_roughness_block_count(count);
  std::vector<double> band(samples);
  std::vector<double> loudness(blocks);
  std::vector<std::size_t> loud_per_block(blocks, 0);
  for (std::size_t z = 0; z < pq::kEcmaBands; ++z) {
    pq::ecma_auditory_filter(pre, samples, z, band.data());
    pq::ecma_block_loudness(band.data(), samples, 0, pq::kEcmaRoughnessBlockSamples,
                            pq::kEcmaRoughnessBlockHop, blocks - 1, z, loudness.data());
    pq::ecma_block_loudness(band.data(), samples, count, pq::kEcmaRoughnessBlockSamples,
                            pq::kEcmaRoughnessBlockHop, 1, z, &loudness[blocks - 1]);
    for (std::size_t b = 0; b < blocks; ++b) loud_per_block[b] += loudness[b] != 0.0 ? 1 : 0;
  }
  std::free(pre);
  transform_counts counts;
  for (std::size_t loud : loud_per_block) {
    counts.pairs += loud;
    counts.lane_groups += loud / pq::kLanes;
    counts.scalar_tail += loud % pq::kLanes;
  }
  return counts;
}

// The transforms alone, `pairs` times, on a block of the sound: a forward
// and a backward transform of 16384 points (which give the block back, so
// the data stay the same from pass to pass) and a 512-point transform of
// its first 512 values.
double scalar_transforms_once(const std::vector<double> &sound, std::size_t pairs) {
  const std::size_t n = pq::kEcmaRoughnessBlockSamples;
  const std::size_t m = pq::kEcmaEnvelopePoints;
  pq::cfft_plan block_plan = pq::make_cfft_plan(n);
  pq::cfft_plan envelope_plan = pq::make_cfft_plan(m);
  std::vector<double> work(2 * n, 0.0);
  for (std::size_t i = 0; i < n; ++i) work[2 * i] = sound[i + n];
  std::vector<double> envelope(2 * m);
  const clock_type::time_point start = clock_type::now();
  for (std::size_t p = 0; p < pairs; ++p) {
    pq::cfft_forward(block_plan, work.data(), 1.0);
    pq::cfft_backward(block_plan, work.data(), 1.0 / static_cast<double>(n));
    std::copy(work.begin(), work.begin() + 2 * m, envelope.begin());
    pq::cfft_forward(envelope_plan, envelope.data(), 1.0);
    benchmark::DoNotOptimize(envelope.data());
  }
  const double seconds = seconds_since(start);
  pq::destroy_cfft_plan(block_plan);
  pq::destroy_cfft_plan(envelope_plan);
  return seconds;
}

// The same transforms done as the analysis does them: `groups` lane calls
// of four band blocks, then `tail` scalar ones. Its time is the floor that
// the analysis cannot go below on one core.
double lane_transforms_once(const std::vector<double> &sound, std::size_t groups,
                            std::size_t tail) {
  const std::size_t n = pq::kEcmaRoughnessBlockSamples;
  const std::size_t m = pq::kEcmaEnvelopePoints;
  const std::size_t point = 2 * pq::kLanes;
  pq::cfft_lanes_plan block_plan = pq::make_cfft_lanes_plan(n);
  pq::cfft_lanes_plan envelope_plan = pq::make_cfft_lanes_plan(m);
  pq::owned_array<double> work = pq::allocate_lanes_array(point * n);
  pq::owned_array<double> envelope = pq::allocate_lanes_array(point * m);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t l = 0; l < pq::kLanes; ++l) {
      work[point * i + l] = sound[(i + n * (l + 1)) % sound.size()];
      work[point * i + pq::kLanes + l] = 0.0;
    }
  }
  const clock_type::time_point start = clock_type::now();
  for (std::size_t g = 0; g < groups; ++g) {
    pq::cfft_forward_lanes(block_plan, work.get(), 1.0);
    pq::cfft_backward_lanes(block_plan, work.get(), 1.0 / static_cast<double>(n));
    std::copy(work.get(), work.get() + point * m, envelope.get());
    pq::cfft_forward_lanes(envelope_plan, envelope.get(), 1.0);
    benchmark::DoNotOptimize(envelope.get());
  }
  const double seconds = seconds_since(start);
  pq::destroy_cfft_lanes_plan(block_plan);
  pq::destroy_cfft_lanes_plan(envelope_plan);
  return seconds + scalar_transforms_once(sound, tail);
}

void BM_RoughnessEcma(benchmark::State &state) {
  const std::vector<double> &sound = pq_bench::benchmark_sound();
  std::size_t frames = 0;
  pq_ecma_roughness_frame_count(sound.size(), PQ_SAMPLE_RATE, &frames);
  std::vector<double> roughness(pq::kEcmaBands * frames);
  for (auto _ : state) {
    analyse_once(sound, roughness);
    benchmark::DoNotOptimize(roughness.data());
  }
  pq_bench::report_call(state, sound.size(), [&] { analyse_once(sound, roughness); });
}
BENCHMARK(BM_RoughnessEcma)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same 10 s through a reference build of the library.
void BM_RoughnessEcmaBaseline(benchmark::State &state) {
  const roughness_export baseline = baseline_export();
  if (baseline == nullptr) return pq_bench::skip_without_baseline(state);
  const std::vector<double> &sound = pq_bench::benchmark_sound();
  std::size_t frames = 0;
  pq_ecma_roughness_frame_count(sound.size(), PQ_SAMPLE_RATE, &frames);
  std::vector<double> roughness(pq::kEcmaBands * frames);
  for (auto _ : state) analyse_once(sound, roughness, baseline);
  pq_bench::report_call(state, sound.size(), [&] { analyse_once(sound, roughness, baseline); });
}
BENCHMARK(BM_RoughnessEcmaBaseline)->Unit(benchmark::kMillisecond)->Iterations(3);

// The whole call, the transforms the scalar way and the lane way, in turn.
void BM_RoughnessEcmaOverLaneFloor(benchmark::State &state) {
  const std::vector<double> &sound = pq_bench::benchmark_sound();
  std::size_t frames = 0;
  pq_ecma_roughness_frame_count(sound.size(), PQ_SAMPLE_RATE, &frames);
  std::vector<double> roughness(pq::kEcmaBands * frames);
  const transform_counts counts = count_loud_blocks(sound);
  pq_bench::run_against_lane_floor(
      state, sound.size(), [&] { analyse_once(sound, roughness); },
      [&] { scalar_transforms_once(sound, counts.pairs); },
      [&] { lane_transforms_once(sound, counts.lane_groups, counts.scalar_tail); });
  state.counters["transformed_blocks"] = static_cast<double>(counts.pairs);
}
BENCHMARK(BM_RoughnessEcmaOverLaneFloor)
    ->UseManualTime()
    ->MinTime(pq_bench::kLaneFloorSeconds)
    ->Unit(benchmark::kMillisecond);

// FNV-1a over the bytes of the frames: equal bits, equal digest.
std::uint64_t digest_of(const std::vector<double> &values) {
  std::uint64_t h = 1469598103934665603ULL;
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(values.data());
  for (std::size_t i = 0; i < values.size() * sizeof(double); ++i) {
    h = (h ^ bytes[i]) * 1099511628211ULL;
  }
  return h;
}

// Digests of the one-shot frames by length, for the analyser to compare.
std::map<std::size_t, std::uint64_t> &one_shot_digests() {
  static std::map<std::size_t, std::uint64_t> digests;
  return digests;
}

void run_one_shot(benchmark::State &state, roughness_export export_function, bool record) {
  const std::size_t seconds = static_cast<std::size_t>(state.range(0));
  const std::vector<double> &sound = sound_of(seconds);
  std::vector<double> roughness(pq::kEcmaBands * (sound.size() / 960 + 1));
  std::size_t frames = 0;
  pq_status status = PQ_OK;
  pq_bench::measure_once(state, sound.size(), [&] {
    status = export_function(sound.data(), sound.size(), PQ_SAMPLE_RATE, PQ_FIELD_FREE,
                             roughness.data(), roughness.size(), &frames);
  });
  if (status != PQ_OK) state.SkipWithError("the export failed");
  const std::uint64_t digest = digest_of(roughness);
  if (record) one_shot_digests()[seconds] = digest;
  const auto recorded = one_shot_digests().find(seconds);
  if (!record && recorded != one_shot_digests().end()) {
    state.counters["identical"] = recorded->second == digest ? 1.0 : 0.0;
  }
}

void BM_RoughnessEcmaOneShot(benchmark::State &state) {
  run_one_shot(state, pq_roughness_ecma, true);
}

void BM_RoughnessEcmaBaselineOneShot(benchmark::State &state) {
  const roughness_export baseline = baseline_export();
  if (baseline == nullptr) {
    state.SkipWithError("set PSYQUANT_BASELINE_LIB to another libpsyquant.so");
    for (auto _ : state) {
    }
    return;
  }
  run_one_shot(state, baseline, false);
}

void BM_RoughnessEcmaAnalyser(benchmark::State &state) {
  const std::size_t seconds = static_cast<std::size_t>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  const std::vector<double> &sound = sound_of(seconds);
  std::vector<double> roughness(pq::kEcmaBands * (sound.size() / 960 + 1));
  const std::size_t chunk = 4800;
  pq_status status = PQ_OK;
  pq_bench::measure_once(state, sound.size(), [&] {
    pq_stream_settings settings{};
    settings.sample_rate = PQ_SAMPLE_RATE;
    settings.threads = threads;
    pq_ecma_roughness_analyser *analyser = nullptr;
    status = pq_ecma_roughness_analyser_create(&settings, &analyser);
    std::size_t written = 0;
    for (std::size_t at = 0; status == PQ_OK && at < sound.size(); at += chunk) {
      std::size_t frames = 0;
      status = pq_ecma_roughness_analyser_push(
          analyser, sound.data() + at, std::min(chunk, sound.size() - at),
          roughness.data() + pq::kEcmaBands * written, roughness.size() - pq::kEcmaBands * written,
          &frames);
      written += frames;
    }
    std::size_t frames = 0;
    if (status == PQ_OK) {
      status =
          pq_ecma_roughness_analyser_finish(analyser, roughness.data() + pq::kEcmaBands * written,
                                            roughness.size() - pq::kEcmaBands * written, &frames);
    }
    pq_ecma_roughness_analyser_destroy(&analyser);
  });
  if (status != PQ_OK) state.SkipWithError("the analyser failed");
  const auto recorded = one_shot_digests().find(seconds);
  if (recorded != one_shot_digests().end()) {
    state.counters["identical"] = recorded->second == digest_of(roughness) ? 1.0 : 0.0;
  }
}

// Every length runs once: 600 s take minutes.
BENCHMARK(BM_RoughnessEcmaOneShot)
    ->Arg(10)
    ->Arg(60)
    ->Arg(600)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_RoughnessEcmaBaselineOneShot)
    ->Arg(10)
    ->Arg(60)
    ->Arg(600)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_RoughnessEcmaAnalyser)
    ->Args({10, 0})
    ->Args({60, 0})
    ->Args({600, 0})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// Thread scaling on 60 s of sound: the analyser with 0 to 16 worker
// threads (at most 13 are started: no step has more than 14 groups of four
// bands), pushed in chunks of 0.1 s.
void BM_RoughnessEcmaThreads(benchmark::State &state) {
  const std::vector<double> &sound = sound_of(pq_bench::kScalingSeconds);
  std::vector<double> roughness(pq::kEcmaBands * (sound.size() / 960 + 1));
  const std::size_t chunk = 4800;
  double seconds = 0.0;
  for (auto _ : state) {
    const clock_type::time_point start = clock_type::now();
    pq_stream_settings settings{};
    settings.sample_rate = PQ_SAMPLE_RATE;
    settings.threads = static_cast<int>(state.range(0));
    pq_ecma_roughness_analyser *analyser = nullptr;
    pq_bench::check(pq_ecma_roughness_analyser_create(&settings, &analyser), "create");
    std::size_t written = 0;
    for (std::size_t at = 0; at < sound.size(); at += chunk) {
      std::size_t frames = 0;
      pq_bench::check(pq_ecma_roughness_analyser_push(
                          analyser, sound.data() + at, std::min(chunk, sound.size() - at),
                          roughness.data() + pq::kEcmaBands * written,
                          roughness.size() - pq::kEcmaBands * written, &frames),
                      "push");
      written += frames;
    }
    std::size_t frames = 0;
    pq_bench::check(
        pq_ecma_roughness_analyser_finish(analyser, roughness.data() + pq::kEcmaBands * written,
                                          roughness.size() - pq::kEcmaBands * written, &frames),
        "finish");
    pq_ecma_roughness_analyser_destroy(&analyser);
    seconds = seconds_since(start);
  }
  pq_bench::digest digest;
  digest.add(roughness);
  pq_bench::report_scaling(state, "roughness_ecma", seconds, digest);
}
BENCHMARK(BM_RoughnessEcmaThreads)->Apply(pq_bench::scale_over_threads);

}  // namespace
