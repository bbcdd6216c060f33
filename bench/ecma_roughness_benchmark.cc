// ECMA-418-2 roughness of 10 s of the benchmark sound, and beside it the time
// of the transforms the analysis makes, run alone: for every band and block
// whose specific loudness is not 0, one forward and one backward complex
// transform of 16384 points and one forward transform of 512 points. The
// ratio of the two says how much the analysis costs beyond its transforms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

}  // namespace
