// The stationary loudness exports and the sharpness work in fixed-size local
// arrays: no call of theirs allocates, whether it succeeds or fails, and
// the length limits of the signal export are settled before any sample is read.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <limits>
#include <vector>

#include "allocation_failure_driver.h"
#include "psyquant.h"
#include "test_signals.h"

namespace {

using namespace pq_reliability;

// Runs a call under the probe and returns its status; fails the test if the
// call allocated anything.
pq_status without_allocation(const char *name, const std::function<pq_status()> &call) {
  probe_begin(0);
  const pq_status status = call();
  // The report is taken before the check, so memory used for a failure message is not charged to
  // the call.
  const ProbeReport report = probe_end();
  EXPECT_EQ(report.allocations, 0u) << name;
  return status;
}

// Every row of the table goes through without_allocation, so success and each kind of failure are
// held to the same count of 0. The signals, buffers and closures are built beforehand, outside the
// probe.
TEST(StationaryReliability, NoCallAllocatesOnAnyPath) {
  const std::vector<double> tone = pq_test::sine(1000.0, 60.0, 4800);
  // A 125 dB tone at 100 Hz puts a low band above 120 dB, which the stationary export is expected
  // to refuse.
  std::vector<double> loud_bass = pq_test::sine(100.0, 125.0, 4800);
  std::vector<double> with_nan = tone;
  with_nan[100] = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> levels(PQ_THIRD_OCTAVE_BANDS, 60.0);
  std::vector<double> huge_levels(PQ_THIRD_OCTAVE_BANDS, 60.0);
  huge_levels[20] = 5000.0;  // loudness overflows
  std::vector<double> pattern(PQ_BARK_POINTS, 0.5);
  std::vector<double> spike(PQ_BARK_POINTS, 0.0);
  // This is close to the largest double, about 1.8e308: doubling or squaring it would overflow,
  // yet the sharpness call is expected to succeed.
  spike[239] = 1e308;
  double loudness = 0, sharpness = 0;
  std::vector<double> specific(PQ_BARK_POINTS);

  struct Case {
    const char *name;
    std::function<pq_status()> call;
    pq_status expected;
  };
  // The closures refer to the shared buffers and to `loudness` and `sharpness`, so later rows
  // overwrite earlier results; only statuses are compared. Rows that pass a null specific output
  // with size 0 expect the status belonging to their signal or levels.
  const Case cases[] = {
      {"stationary, tone",
       [&] {
         return pq_loudness_stationary(tone.data(), tone.size(), PQ_SAMPLE_RATE, PQ_FIELD_FREE,
                                       &loudness, specific.data(), specific.size());
       },
       PQ_OK},
      {"stationary, low band above 120 dB",
       [&] {
         return pq_loudness_stationary(loud_bass.data(), loud_bass.size(), PQ_SAMPLE_RATE,
                                       PQ_FIELD_DIFFUSE, &loudness, nullptr, 0);
       },
       PQ_ERR_INVALID_ARGUMENT},
      {"stationary, NaN sample",
       [&] {
         return pq_loudness_stationary(with_nan.data(), with_nan.size(), PQ_SAMPLE_RATE,
                                       PQ_FIELD_FREE, &loudness, nullptr, 0);
       },
       PQ_ERR_NON_FINITE_INPUT},
      {"from levels",
       [&] {
         return pq_loudness_from_levels(levels.data(), levels.size(), PQ_FIELD_FREE, &loudness,
                                        specific.data(), specific.size());
       },
       PQ_OK},
      {"from levels, overflowing loudness",
       [&] {
         return pq_loudness_from_levels(huge_levels.data(), huge_levels.size(), PQ_FIELD_FREE,
                                        &loudness, nullptr, 0);
       },
       PQ_ERR_NUMERICAL},
      {"sharpness", [&] { return pq_sharpness_din(pattern.data(), pattern.size(), &sharpness); },
       PQ_OK},
      {"sharpness, extreme pattern",
       [&] { return pq_sharpness_din(spike.data(), spike.size(), &sharpness); }, PQ_OK},
  };
  // The name is streamed here as well, so that a wrong status and an unexpected allocation both
  // identify their row.
  for (const Case &c : cases) EXPECT_EQ(without_allocation(c.name, c.call), c.expected) << c.name;
}

TEST(StationaryReliability, LengthLimitsAreSettledBeforeAnySampleIsRead) {
  // Only counts that must be refused are used with this vector, since they need not match its
  // size.
  const std::vector<double> nan_samples = unreadable_signal();
  double loudness = 0;
  GuardedBuffer specific(PQ_BARK_POINTS);
  auto stationary = [&](std::size_t count) {
    return pq_loudness_stationary(nan_samples.data(), count, PQ_SAMPLE_RATE, PQ_FIELD_FREE,
                                  &loudness, specific.data(), specific.capacity());
  };
  EXPECT_EQ(without_allocation("past the longest", [&] { return stationary(PQ_MAX_SAMPLES + 1); }),
            PQ_ERR_SIZE_OVERFLOW);
  // With the largest size_t, a byte size such as count * sizeof(double) would wrap round, so the
  // limit has to be tested on the count itself.
  EXPECT_EQ(stationary(std::numeric_limits<std::size_t>::max()), PQ_ERR_SIZE_OVERFLOW);
  EXPECT_EQ(stationary(0), PQ_ERR_INPUT_TOO_SHORT);
  // One check covers the three refusals above; it must precede the accepted call, which may fill
  // the buffer.
  EXPECT_TRUE(specific.untouched());
  EXPECT_TRUE(specific.guards_intact());

  // The shortest accepted signal, and one sample less.
  const std::vector<double> zeros(256, 0.0);
  // The vector holds 256 samples, so the refusal of 255 comes from the stated count and the next
  // call can read all it asks for.
  EXPECT_EQ(pq_loudness_stationary(zeros.data(), 255, PQ_SAMPLE_RATE, PQ_FIELD_FREE, &loudness,
                                   specific.data(), specific.capacity()),
            PQ_ERR_INPUT_TOO_SHORT);
  EXPECT_TRUE(specific.untouched());
  EXPECT_EQ(pq_loudness_stationary(zeros.data(), 256, PQ_SAMPLE_RATE, PQ_FIELD_FREE, &loudness,
                                   specific.data(), specific.capacity()),
            PQ_OK);
  // Silence must give exactly zero, so no tolerance is allowed.
  EXPECT_EQ(loudness, 0.0);
  // After a success only the guards are checked, because the buffer itself has been handed over
  // for writing.
  EXPECT_TRUE(specific.guards_intact());
}

}  // namespace
