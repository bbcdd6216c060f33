// Zero-padded real spectra the way the ECMA-418-2 tonality makes them: four
// signals of `given` samples padded to `length`, through the full lane
// transform (the padding set first, as the full transform reads it) and
// through the pruned one (core/fft_pruned_real.h), which gives the same
// bits. Arguments: length, given samples, AVX2 (1) or the baseline path
// (0); the counter gives microseconds per four-lane call. Beside them the
// block autocorrelations' inverse, through pocketfft's lane transform and
// through the pruned plan's backward transform, which makes no final copy
// (arguments: length, AVX2 or not).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/fft.h"
#include "core/fft_pruned_real.h"
#include "core/owned.h"
#include "test_signals.h"

namespace {

std::vector<double> lane_noise(std::size_t given) {
  pq_test::Random rng(given);
  std::vector<double> x(pq::kLanes * given);
  for (double &v : x) v = rng.uniform() - 0.5;
  return x;
}

void set_per_call(benchmark::State &state) {
  state.counters["us_per_call"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetLabel(state.range(2) != 0 && pq::fft_lanes_use_avx2() ? "avx2" : "baseline");
}

void BM_PaddedSpectrumFull(benchmark::State &state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const std::size_t given = static_cast<std::size_t>(state.range(1));
  pq::owned_rfft_lanes_plan plan(pq::make_rfft_lanes_plan(n, state.range(2) != 0));
  pq::owned_array<double> data = pq::allocate_lanes_array(pq::kLanes * n);
  const std::vector<double> source = lane_noise(given);
  for (auto _ : state) {
    std::memset(data.get(), 0, pq::kLanes * n * sizeof(double));
    std::memcpy(data.get(), source.data(), source.size() * sizeof(double));
    pq::rfft_forward_lanes(plan.get(), data.get(), 1.0);
    benchmark::DoNotOptimize(data[0]);
  }
  set_per_call(state);
}

void BM_PaddedSpectrumPruned(benchmark::State &state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const std::size_t given = static_cast<std::size_t>(state.range(1));
  pq::owned_rfft_pruned_lanes_plan plan(pq::make_rfft_pruned_lanes_plan(n, state.range(2) != 0));
  pq::owned_array<double> data = pq::allocate_lanes_array(pq::kLanes * n);
  const std::vector<double> source = lane_noise(given);
  for (auto _ : state) {
    std::memcpy(data.get(), source.data(), source.size() * sizeof(double));
    pq::rfft_forward_pruned_lanes(plan.get(), data.get(), given, 1.0);
    benchmark::DoNotOptimize(data[0]);
  }
  set_per_call(state);
}

// The lag-window spectra (windows of 144 and 2343 lags, the shortest and
// longest) and the block autocorrelations (w of 2w).
void padded_cases(benchmark::internal::Benchmark *b) {
  for (long avx2 : {1, 0}) {
    b->Args({16384, 144, avx2})->Args({16384, 2343, avx2})->Args({16384, 8192, avx2});
    b->Args({2048, 1024, avx2})->Args({4096, 2048, avx2})->Args({8192, 4096, avx2});
  }
}

// The inverse of a spectrum again and again: each call's output is the
// next call's input, scaled by 1/n so that it stays bounded.
template <typename Plan>
void time_inverse(benchmark::State &state, Plan *plan,
                  pq_status (*inverse)(Plan *, double *, double)) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  pq::owned_array<double> data = pq::allocate_lanes_array(pq::kLanes * n);
  const std::vector<double> source = lane_noise(n);
  std::memcpy(data.get(), source.data(), source.size() * sizeof(double));
  const double scale = 1.0 / static_cast<double>(n);
  for (auto _ : state) {
    inverse(plan, data.get(), scale);
    benchmark::DoNotOptimize(data[0]);
  }
  set_per_call(state);
}

void BM_InverseFull(benchmark::State &state) {
  pq::owned_rfft_lanes_plan plan(
      pq::make_rfft_lanes_plan(static_cast<std::size_t>(state.range(0)), state.range(2) != 0));
  time_inverse(state, plan.get(), pq::rfft_backward_lanes);
}

void BM_InverseNoCopy(benchmark::State &state) {
  pq::owned_rfft_pruned_lanes_plan plan(pq::make_rfft_pruned_lanes_plan(
      static_cast<std::size_t>(state.range(0)), state.range(2) != 0));
  time_inverse(state, plan.get(), pq::rfft_backward_pruned_lanes);
}

// The block autocorrelations' lengths; the middle argument is unused.
void inverse_cases(benchmark::internal::Benchmark *b) {
  for (long avx2 : {1, 0}) {
    for (long n : {2048, 4096, 8192, 16384}) b->Args({n, 0, avx2});
  }
}

}  // namespace

BENCHMARK(BM_PaddedSpectrumFull)->Apply(padded_cases);
BENCHMARK(BM_PaddedSpectrumPruned)->Apply(padded_cases);
BENCHMARK(BM_InverseFull)->Apply(inverse_cases);
BENCHMARK(BM_InverseNoCopy)->Apply(inverse_cases);
