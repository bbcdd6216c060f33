// The FFT layer under refused allocations: pocketfft allocates with malloc
// and with operator new, in plan creation and inside every transform; the
// layer must turn each refusal into a null plan or a failed transform and
// leak nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "allocation_probe.h"
#include "core/fft.h"
#include "core/fft_pruned_real.h"
#include "core/owned.h"

namespace {

using pq_reliability::probe_begin;
using pq_reliability::probe_end;
using pq_reliability::ProbeReport;

// Plans, transforms forth and back, destroys: the first failure's status
// (a plan that cannot be made counts as PQ_ERR_NO_MEMORY), or PQ_OK.
pq_status complex_round_trip(std::size_t length, std::vector<double> &data) {
  pq::cfft_plan plan = pq::make_cfft_plan(length);
  if (plan == nullptr) return PQ_ERR_NO_MEMORY;
  pq_status status = pq::cfft_forward(plan, data.data(), 1.0);
  if (status == PQ_OK) {
    status = pq::cfft_backward(plan, data.data(), 1.0 / static_cast<double>(length));
  }
  pq::destroy_cfft_plan(plan);
  return status;
}

pq_status real_round_trip(std::size_t length, std::vector<double> &data) {
  pq::rfft_plan plan = pq::make_rfft_plan(length);
  if (plan == nullptr) return PQ_ERR_NO_MEMORY;
  pq_status status = pq::rfft_forward(plan, data.data(), 1.0);
  if (status == PQ_OK) {
    status = pq::rfft_backward(plan, data.data(), 1.0 / static_cast<double>(length));
  }
  pq::destroy_rfft_plan(plan);
  return status;
}

// The pruned forward transform, scalar and in lanes on both lane paths;
// `lanes` holds kLanes * length doubles, aligned for the lanes.
pq_status pruned_forwards(std::size_t length, std::vector<double> &data, double *lanes) {
  pq::rfft_pruned_plan plan = pq::make_rfft_pruned_plan(length);
  if (plan == nullptr) return PQ_ERR_NO_MEMORY;
  pq_status status = pq::rfft_forward_pruned(plan, data.data(), length / 8, 1.0);
  pq::destroy_rfft_pruned_plan(plan);
  for (const bool avx2 : {true, false}) {
    if (status != PQ_OK) return status;
    pq::rfft_pruned_lanes_plan lanes_plan = pq::make_rfft_pruned_lanes_plan(length, avx2);
    if (lanes_plan == nullptr) return PQ_ERR_NO_MEMORY;
    status = pq::rfft_forward_pruned_lanes(lanes_plan, lanes, length / 8, 1.0);
    pq::destroy_rfft_pruned_lanes_plan(lanes_plan);
  }
  return status;
}

TEST(FftAllocation, EveryRefusedAllocationIsReportedAndNothingLeaks) {
  // Lengths the metrics use, and a prime that takes pocketfft's Bluestein path.
  // The pruned real transform at the length of the tonality's spectra.
  enum class Kind { complex, real, pruned };
  struct Case {
    std::size_t length;
    Kind kind;
  };
  const Case cases[] = {{9600, Kind::complex}, {12000, Kind::complex}, {16384, Kind::complex},
                        {512, Kind::complex},  {2048, Kind::real},     {16384, Kind::real},
                        {4099, Kind::complex}, {4099, Kind::real},     {16384, Kind::pruned}};
  for (const Case &c : cases) {
    std::vector<double> data(2 * c.length, 0.25);
    pq::owned_array<double> lanes = pq::allocate_lanes_array(pq::kLanes * c.length);
    ASSERT_NE(lanes, nullptr);
    std::fill(lanes.get(), lanes.get() + pq::kLanes * c.length, 0.25);
    auto run = [&] {
      if (c.kind == Kind::pruned) return pruned_forwards(c.length, data, lanes.get());
      if (c.kind == Kind::complex) return complex_round_trip(c.length, data);
      return real_round_trip(c.length, data);
    };
    probe_begin(0);
    const pq_status undisturbed = run();
    const ProbeReport counted = probe_end();
    ASSERT_EQ(undisturbed, PQ_OK) << c.length;
    ASSERT_EQ(counted.live_blocks, 0u);
    ASSERT_GT(counted.allocations, 0u) << "the probe does not see pocketfft's allocations";
    for (std::size_t k = 1; k <= counted.allocations; ++k) {
      probe_begin(k);
      const pq_status status = run();
      const ProbeReport report = probe_end();
      EXPECT_TRUE(report.failure_injected);
      EXPECT_EQ(status, PQ_ERR_NO_MEMORY) << "length " << c.length << ", request " << k;
      EXPECT_EQ(report.live_blocks, 0u) << "length " << c.length << ", request " << k;
    }
  }
}

}  // namespace
