// The FFT layer under refused allocations: pocketfft allocates with malloc
// and with operator new, in plan creation and inside every transform; the
// layer must turn each refusal into a null plan or a failed transform and
// leak nothing.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "allocation_probe.h"
#include "core/fft.h"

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

TEST(FftAllocation, EveryRefusedAllocationIsReportedAndNothingLeaks) {
  // Lengths the metrics use, and a prime that takes pocketfft's Bluestein path.
  struct Case {
    std::size_t length;
    bool complex;
  };
  const Case cases[] = {{9600, true},  {12000, true},  {16384, true}, {512, true},
                        {2048, false}, {16384, false}, {4099, true},  {4099, false}};
  for (const Case &c : cases) {
    std::vector<double> data(2 * c.length, 0.25);
    auto run = [&] {
      return c.complex ? complex_round_trip(c.length, data) : real_round_trip(c.length, data);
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
