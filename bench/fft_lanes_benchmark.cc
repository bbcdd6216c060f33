// The transform floor of the metrics: four transforms of one length done one
// by one (scalar) against one call over four lanes, at every length the
// metrics use. Both give the same bits (tests/core/fft_lanes_test.cc); the
// counters give microseconds per signal. A third case times one scalar
// transform against a malloc and free of pocketfft's scratch for it, which
// pocketfft makes inside every call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "core/fft.h"
#include "core/owned.h"
#include "test_signals.h"

namespace {

// Each transform case runs a forward and then a backward transform in place on the same buffer.
// The backward scale of 1/n undoes the growth of the pair, so the data returns to its start up to
// rounding and needs no refill between iterations. The scalar cases loop over kLanes separate
// signals, while the lane cases pass one array holding all lanes to a single call. A signal's
// figure therefore covers two transforms, and plans and buffers are made outside the timed loop.
std::vector<double> noise(std::size_t count) {
  pq_test::Random rng(count);
  std::vector<double> x(count);
  for (double &v : x) v = rng.uniform() - 0.5;
  return x;
}

void complex_scalar(benchmark::State &state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  pq::cfft_plan plan = pq::make_cfft_plan(n);
  // A complex signal of n points takes 2n doubles. The signals start as copies of one noise
  // vector, each in its own buffer.
  std::vector<std::vector<double>> data(pq::kLanes, noise(2 * n));
  for (auto _ : state) {
    for (auto &signal : data) {
      pq::cfft_forward(plan, signal.data(), 1.0);
      pq::cfft_backward(plan, signal.data(), 1.0 / static_cast<double>(n));
    }
  }
  // The count is scaled by 1e-6 so that the inverted rate reads in microseconds. With four lanes,
  // 1000 iterations in 0.02 s are 4000 signals, and 0.02 / 0.004 gives 5.
  state.counters["us_per_signal"] =
      benchmark::Counter(static_cast<double>(state.iterations() * pq::kLanes) * 1e-6,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  pq::destroy_cfft_plan(plan);
}

void complex_lanes(benchmark::State &state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  // The second benchmark argument is the plan's switch for AVX2: 0 asks for the baseline code even
  // where AVX2 is available.
  pq::cfft_lanes_plan plan = pq::make_cfft_lanes_plan(n, state.range(1) != 0);
  pq::owned_array<double> data = pq::allocate_lanes_array(pq::kLanes * 2 * n);
  const std::vector<double> source = noise(pq::kLanes * 2 * n);
  std::copy(source.begin(), source.end(), data.get());
  for (auto _ : state) {
    pq::cfft_forward_lanes(plan, data.get(), 1.0);
    pq::cfft_backward_lanes(plan, data.get(), 1.0 / static_cast<double>(n));
  }
  state.counters["us_per_signal"] =
      benchmark::Counter(static_cast<double>(state.iterations() * pq::kLanes) * 1e-6,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  // The label tells what ran, not what was asked for: with the switch at 1 but no AVX2 in use, it
  // still says baseline.
  state.SetLabel(state.range(1) != 0 && pq::fft_lanes_use_avx2() ? "avx2" : "baseline");
  pq::destroy_cfft_lanes_plan(plan);
}

void real_scalar(benchmark::State &state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  pq::rfft_plan plan = pq::make_rfft_plan(n);
  // Real signals take n doubles, half of the complex case, and the spectrum is left in the same n
  // doubles for the backward call.
  std::vector<std::vector<double>> data(pq::kLanes, noise(n));
  for (auto _ : state) {
    for (auto &signal : data) {
      pq::rfft_forward(plan, signal.data(), 1.0);
      pq::rfft_backward(plan, signal.data(), 1.0 / static_cast<double>(n));
    }
  }
  state.counters["us_per_signal"] =
      benchmark::Counter(static_cast<double>(state.iterations() * pq::kLanes) * 1e-6,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  pq::destroy_rfft_plan(plan);
}

void real_lanes(benchmark::State &state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  pq::rfft_lanes_plan plan = pq::make_rfft_lanes_plan(n, state.range(1) != 0);
  // One array holds n doubles for each lane, so the lanes carry different noise, unlike the copies
  // in real_scalar.
  pq::owned_array<double> data = pq::allocate_lanes_array(pq::kLanes * n);
  const std::vector<double> source = noise(pq::kLanes * n);
  std::copy(source.begin(), source.end(), data.get());
  for (auto _ : state) {
    pq::rfft_forward_lanes(plan, data.get(), 1.0);
    pq::rfft_backward_lanes(plan, data.get(), 1.0 / static_cast<double>(n));
  }
  state.counters["us_per_signal"] =
      benchmark::Counter(static_cast<double>(state.iterations() * pq::kLanes) * 1e-6,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetLabel(state.range(1) != 0 && pq::fft_lanes_use_avx2() ? "avx2" : "baseline");
  pq::destroy_rfft_lanes_plan(plan);
}

// pocketfft's scratch for one complex transform of n points: n complex values.
void scratch_allocation(benchmark::State &state) {
  // For 512 points this is 512 * 2 * 8 + 64 = 8256 bytes.
  const std::size_t bytes = static_cast<std::size_t>(state.range(0)) * 2 * sizeof(double) + 64;
  for (auto _ : state) {
    void *p = std::malloc(bytes);
    // Letting the pointer escape keeps the compiler from removing the unused malloc and free as a
    // pair.
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
}

}  // namespace

BENCHMARK(complex_scalar)->Arg(512)->Arg(9600)->Arg(12000)->Arg(16384);
// The product gives eight runs, each length with the switch at 0 and at 1. The lengths must match
// those of complex_scalar for the figures to be compared.
BENCHMARK(complex_lanes)->ArgsProduct({{512, 9600, 12000, 16384}, {0, 1}});
BENCHMARK(real_scalar)->Arg(2048)->Arg(4096)->Arg(8192)->Arg(16384);
BENCHMARK(real_lanes)->ArgsProduct({{2048, 4096, 8192, 16384}, {0, 1}});
BENCHMARK(scratch_allocation)->Arg(512)->Arg(9600)->Arg(12000)->Arg(16384);
