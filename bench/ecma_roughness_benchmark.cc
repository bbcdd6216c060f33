// ECMA-418-2 roughness of 10 s of the benchmark sound, and beside it the time
// of the transforms the analysis makes, run alone: for every band and block
// whose specific loudness is not 0, one forward and one backward complex
// transform of 16384 points and one forward transform of 512 points. The
// ratio of the two says how much the analysis costs beyond its transforms.
//
// Then the one-shot export and the streaming analyser (chunks of 0.1 s) at
// 10 s, 60 s and 600 s of sound: time per second of sound and peak working
// memory (the output buffer not counted), and whether the analyser's frames
// are the one-shot's bits. With PSYQUANT_BASELINE_LIB naming another build
// of libpsyquant.so, its one-shot export is measured the same way beside.
#include <dlfcn.h>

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
#include "ecma418/front_end.h"
#include "ecma418/roughness.h"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

double analyse_once(const std::vector<double> &sound, std::vector<double> &roughness) {
  std::size_t frames = 0;
  const clock_type::time_point start = clock_type::now();
  const pq_status status =
      pq_roughness_ecma(sound.data(), sound.size(), PQ_SAMPLE_RATE, PQ_FIELD_FREE, roughness.data(),
                        roughness.size(), &frames);
  const double seconds = seconds_since(start);
  if (status != PQ_OK) std::fprintf(stderr, "analysis failed: %d\n", status);
  return seconds;
}

// Number of (band, block) pairs whose specific loudness is not 0: exactly
// the blocks the analysis transforms.
std::size_t count_loud_blocks(const std::vector<double> &sound) {
  const std::size_t count = sound.size();
  double *pre = nullptr;
  std::size_t samples = 0;
  pq::ecma_preprocess(sound.data(), count, pq::ECMA_ROUGHNESS_LEAD_ZEROS,
                      pq::ECMA_ROUGHNESS_BLOCK_HOP, 0, PQ_FIELD_FREE, &pre, &samples);
  const std::size_t blocks = pq::ecma_roughness_block_count(count);
  std::vector<double> band(samples);
  std::vector<double> loudness(blocks);
  std::size_t loud = 0;
  for (std::size_t z = 0; z < pq::ECMA_BANDS; ++z) {
    pq::ecma_auditory_filter(pre, samples, z, band.data());
    pq::ecma_block_loudness(band.data(), samples, 0, pq::ECMA_ROUGHNESS_BLOCK_SAMPLES,
                            pq::ECMA_ROUGHNESS_BLOCK_HOP, blocks - 1, z, loudness.data());
    pq::ecma_block_loudness(band.data(), samples, count, pq::ECMA_ROUGHNESS_BLOCK_SAMPLES,
                            pq::ECMA_ROUGHNESS_BLOCK_HOP, 1, z, &loudness[blocks - 1]);
    for (double n : loudness) loud += n != 0.0 ? 1 : 0;
  }
  std::free(pre);
  return loud;
}

// The transforms alone, `pairs` times, on a block of the sound: a forward
// and a backward transform of 16384 points (which give the block back, so
// the data stay the same from pass to pass) and a 512-point transform of
// its first 512 values.
double transforms_once(const std::vector<double> &sound, std::size_t pairs) {
  const std::size_t n = pq::ECMA_ROUGHNESS_BLOCK_SAMPLES;
  const std::size_t m = pq::ECMA_ENVELOPE_POINTS;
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

void BM_RoughnessEcma(benchmark::State &state) {
  const std::vector<double> &sound = pq_bench::benchmark_sound();
  std::size_t frames = 0;
  pq_ecma_roughness_frame_count(sound.size(), PQ_SAMPLE_RATE, &frames);
  std::vector<double> roughness(pq::ECMA_BANDS * frames);
  double fastest_call = 1e300;
  for (auto _ : state) {
    fastest_call = std::min(fastest_call, analyse_once(sound, roughness));
    benchmark::DoNotOptimize(roughness.data());
  }
  pq_bench::report_call(state, sound.size(), [&] { analyse_once(sound, roughness); });

  // The transforms alone, in the same run, alternating with further calls
  // so that both see the same machine; the fastest of each is compared.
  const std::size_t pairs = count_loud_blocks(sound);
  double fastest_transforms = 1e300;
  for (int round = 0; round < 3; ++round) {
    fastest_transforms = std::min(fastest_transforms, transforms_once(sound, pairs));
    fastest_call = std::min(fastest_call, analyse_once(sound, roughness));
  }
  const double ratio = fastest_call / fastest_transforms;
  state.counters["transformed_blocks"] = static_cast<double>(pairs);
  state.counters["fastest_call_s"] = fastest_call;
  state.counters["transforms_s"] = fastest_transforms;
  state.counters["ratio_to_transforms"] = ratio;
  std::printf(
      "ECMA-418-2 roughness, 10 s: fastest call %.3f s, transforms alone %.3f s "
      "(%zu band blocks), ratio %.3f\n",
      fastest_call, fastest_transforms, pairs, ratio);
}

BENCHMARK(BM_RoughnessEcma)->Unit(benchmark::kMillisecond)->Iterations(4);

// The benchmark sound of `seconds`, made once per length.
const std::vector<double> &sound_of(std::size_t seconds) {
  static std::map<std::size_t, std::vector<double>> sounds;
  auto found = sounds.find(seconds);
  if (found == sounds.end()) {
    found = sounds.emplace(seconds, pq_test::benchmark_sound(seconds * 48000)).first;
  }
  return found->second;
}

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

using roughness_export = pq_status (*)(const double *, size_t, int, pq_sound_field, double *,
                                       size_t, size_t *);

// One timed call with its peak memory: the figures every run below reports.
template <typename Call>
void measure_once(benchmark::State &state, std::size_t seconds, Call call) {
  double elapsed = 0.0;
  std::size_t peak = 0;
  for (auto _ : state) {
    pq_bench::reset_peak_memory();
    const clock_type::time_point start = clock_type::now();
    call();
    elapsed = seconds_since(start);
    peak = pq_bench::peak_memory_bytes();
  }
  state.counters["s_per_s_of_sound"] = elapsed / static_cast<double>(seconds);
  state.counters["peak_bytes"] = static_cast<double>(peak);
}

void run_one_shot(benchmark::State &state, roughness_export export_function, bool record) {
  const std::size_t seconds = static_cast<std::size_t>(state.range(0));
  const std::vector<double> &sound = sound_of(seconds);
  std::vector<double> roughness(pq::ECMA_BANDS * (sound.size() / 960 + 1));
  std::size_t frames = 0;
  pq_status status = PQ_OK;
  measure_once(state, seconds, [&] {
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
  const char *path = std::getenv("PSYQUANT_BASELINE_LIB");
  void *library = path != nullptr ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
  if (library == nullptr) {
    state.SkipWithError("set PSYQUANT_BASELINE_LIB to another libpsyquant.so");
    for (auto _ : state) {
    }
    return;
  }
  run_one_shot(state, reinterpret_cast<roughness_export>(dlsym(library, "pq_roughness_ecma")),
               false);
}

void BM_RoughnessEcmaAnalyser(benchmark::State &state) {
  const std::size_t seconds = static_cast<std::size_t>(state.range(0));
  const std::vector<double> &sound = sound_of(seconds);
  std::vector<double> roughness(pq::ECMA_BANDS * (sound.size() / 960 + 1));
  const std::size_t chunk = 4800;
  pq_status status = PQ_OK;
  measure_once(state, seconds, [&] {
    pq_stream_settings settings{};
    settings.sample_rate = PQ_SAMPLE_RATE;
    pq_ecma_roughness_analyser *analyser = nullptr;
    status = pq_ecma_roughness_analyser_create(&settings, &analyser);
    std::size_t written = 0;
    for (std::size_t at = 0; status == PQ_OK && at < sound.size(); at += chunk) {
      std::size_t frames = 0;
      status = pq_ecma_roughness_analyser_push(
          analyser, sound.data() + at, std::min(chunk, sound.size() - at),
          roughness.data() + pq::ECMA_BANDS * written, roughness.size() - pq::ECMA_BANDS * written,
          &frames);
      written += frames;
    }
    std::size_t frames = 0;
    if (status == PQ_OK) {
      status =
          pq_ecma_roughness_analyser_finish(analyser, roughness.data() + pq::ECMA_BANDS * written,
                                            roughness.size() - pq::ECMA_BANDS * written, &frames);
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
    ->Arg(10)
    ->Arg(60)
    ->Arg(600)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
