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

// Plans, transforms forth and back, destroys. Returns false on any failure.
bool complex_round_trip(std::size_t length, std::vector<double> &data) {
  pq::cfft_plan plan = pq::make_cfft_plan(length);
  if (plan == nullptr) return false;
  bool ok = pq::cfft_forward(plan, data.data(), 1.0) == pq::kFftOk;
  ok = ok && pq::cfft_backward(plan, data.data(), 1.0 / static_cast<double>(length)) == pq::kFftOk;
  pq::destroy_cfft_plan(plan);
  return ok;
}

bool real_round_trip(std::size_t length, std::vector<double> &data) {
  pq::rfft_plan plan = pq::make_rfft_plan(length);
  if (plan == nullptr) return false;
  bool ok = pq::rfft_forward(plan, data.data(), 1.0) == pq::kFftOk;
  ok = ok && pq::rfft_backward(plan, data.data(), 1.0 / static_cast<double>(length)) == pq::kFftOk;
  pq::destroy_rfft_plan(plan);
  return ok;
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
    const bool undisturbed = run();
    const ProbeReport counted = probe_end();
    ASSERT_TRUE(undisturbed) << c.length;
    ASSERT_EQ(counted.live_blocks, 0u);
    ASSERT_GT(counted.allocations, 0u) << "the probe does not see pocketfft's allocations";
    for (std::size_t k = 1; k <= counted.allocations; ++k) {
      probe_begin(k);
      const bool ok = run();
      const ProbeReport report = probe_end();
      EXPECT_TRUE(report.failure_injected);
      EXPECT_FALSE(ok) << "length " << c.length << ", request " << k << " refused, yet success";
      EXPECT_EQ(report.live_blocks, 0u) << "length " << c.length << ", request " << k;
    }
  }
}

}  // namespace
