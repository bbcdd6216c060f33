// Full against pruned complex transforms, side by side, for the prunings the
// metrics run: the roughness envelope's inverse (every 32nd of 16384
// outputs), the Daniel-Weber envelope spectrum (bins 2 to 128 of 9600) and
// its weighted inverse (those bins the only inputs). Both give the same bits
// for every kept output (tests/core/fft_pruned_test.cc). Arguments: the
// pruning, then 1 for the pruned transform; one transform of four lanes per
// iteration, us_per_transform the figure. The butterflies counter is the
// number each transform runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "core/fft.h"
#include "core/fft_pruned_complex.h"
#include "core/owned.h"
#include "test_signals.h"

namespace {

struct pruning {
  std::size_t length;
  bool forward;
  bool prune_outputs;  // else the inputs
  std::size_t first, end, step;
};

constexpr pruning kPrunings[] = {
    {16384, false, true, 0, 16384, 32},  // roughness envelope
    {9600, true, true, 2, 129, 1},       // Daniel-Weber envelope spectrum
    {9600, false, false, 2, 129, 1},     // Daniel-Weber weighted inverse
};

void BM_PrunedTransform(benchmark::State &state) {
  const pruning &p = kPrunings[state.range(0)];
  const bool use_pruned = state.range(1) != 0;
  const std::size_t n = p.length;
  std::unique_ptr<bool[]> set(new bool[n]);
  for (std::size_t s = 0; s < n; ++s) {
    set[s] = s >= p.first && s < p.end && (s - p.first) % p.step == 0;
  }
  pq::owned_cfft_lanes_plan full(pq::make_cfft_lanes_plan(n));
  pq::owned_cfft_pruned_plan pruned(p.prune_outputs
                                        ? pq::make_cfft_pruned_plan(n, set.get(), nullptr)
                                        : pq::make_cfft_pruned_plan(n, nullptr, set.get()));
  pq::owned_array<double> data = pq::allocate_lanes_array(pq::kLanes * 2 * n);
  pq_test::Random rng(n);
  for (std::size_t s = 0; s < n; ++s) {
    const bool zero = !p.prune_outputs && !set[s];
    for (std::size_t v = 0; v < 2 * pq::kLanes; ++v) {
      data[2 * pq::kLanes * s + v] = zero ? 0.0 : rng.uniform() - 0.5;
    }
  }
  const std::vector<double> source(data.get(), data.get() + pq::kLanes * 2 * n);
  const double scale = p.forward ? 1.0 : 1.0 / static_cast<double>(n);
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(source.begin(), source.end(), data.get());
    state.ResumeTiming();
    if (use_pruned) {
      (p.forward ? pq::cfft_pruned_forward_lanes : pq::cfft_pruned_backward_lanes)(
          pruned.get(), data.get(), scale);
    } else {
      (p.forward ? pq::cfft_forward_lanes : pq::cfft_backward_lanes)(full.get(), data.get(), scale);
    }
    benchmark::DoNotOptimize(data.get());
  }
  state.counters["us_per_transform"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["butterflies"] =
      static_cast<double>(use_pruned ? pq::cfft_pruned_butterflies(pruned.get())
                                     : pq::cfft_pruned_full_butterflies(pruned.get()));
  state.SetLabel(pq::fft_lanes_use_avx2() ? "avx2" : "baseline");
}

}  // namespace

BENCHMARK(BM_PrunedTransform)
    ->ArgNames({"pruning", "pruned"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);
