// The sound level exports under refused allocations: only the analyser's
// creation allocates (its one object); the one-shot meter and the pushes and
// finish of an analyser never do.
#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <vector>

#include "allocation_failure_driver.h"
#include "psyquant.h"
#include "test_signals.h"

namespace {

using namespace pq_reliability;

// Counts the allocations of the sound level exports: one for creating an analyser, none for
// measuring. The first test has the driver refuse that one allocation and checks that the caller's
// pointer is cleared. The second creates its analyser and signals before the probe starts, then
// runs the one-shot meter and a full push, finish, reset and push sequence under it, with both
// good and NaN input.
TEST(SoundLevelReliability, RefusedCreationGivesNoMemoryAndNoAnalyser) {
  const pq_stream_settings settings{PQ_SAMPLE_RATE, PQ_FIELD_FREE, 0};
  GuardedBuffer unused(1);
  const std::size_t allocations = exercise_allocation_failures(
      "pq_sound_level_analyser_create", {&unused},
      [&](std::size_t *) {
        // The pointer starts out non-null, so a null after a failure can only have been put there
        // by creation.
        pq_sound_level_analyser *a = reinterpret_cast<pq_sound_level_analyser *>(&unused);
        const pq_status s = pq_sound_level_analyser_create(&settings, &a);
        const bool cleared_on_failure = s == PQ_OK || a == nullptr;
        pq_sound_level_analyser_destroy(&a);
        // A pointer left uncleared is turned into a status other than the expected
        // PQ_ERR_NO_MEMORY, which makes the driver's comparison fail.
        return cleared_on_failure ? s : PQ_ERR_INVALID_ARGUMENT;
      },
      FailureRules{PQ_ERR_NO_MEMORY, kFramesUnwritten, false});
  EXPECT_EQ(allocations, 1u);
}

TEST(SoundLevelReliability, MeasuringAllocatesNothing) {
  const std::vector<double> tone = pq_test::sine(1000.0, 94.0, 48000);
  std::vector<double> with_nan = tone;
  with_nan[10] = std::numeric_limits<double>::quiet_NaN();
  const pq_stream_settings settings{PQ_SAMPLE_RATE, PQ_FIELD_FREE, 0};
  pq_sound_level_analyser *a = nullptr;
  // Creation does allocate, so it has to come before the probe begins or the count of 0 below
  // would not hold.
  ASSERT_EQ(pq_sound_level_analyser_create(&settings, &a), PQ_OK);
  pq_sound_levels levels{};

  probe_begin(0);
  EXPECT_EQ(pq_sound_level(tone.data(), tone.size(), PQ_SAMPLE_RATE, &levels), PQ_OK);
  EXPECT_EQ(pq_sound_level(with_nan.data(), with_nan.size(), PQ_SAMPLE_RATE, &levels),
            PQ_ERR_NON_FINITE_INPUT);
  EXPECT_EQ(pq_sound_level_analyser_push(a, tone.data(), tone.size()), PQ_OK);
  EXPECT_EQ(pq_sound_level_analyser_finish(a, &levels), PQ_OK);
  // The analyser was finished just above; the reset starts a new measurement for the push with the
  // NaN.
  EXPECT_EQ(pq_sound_level_analyser_reset(a), PQ_OK);
  EXPECT_EQ(pq_sound_level_analyser_push(a, with_nan.data(), with_nan.size()),
            PQ_ERR_NON_FINITE_INPUT);
  // The probe ends before the analyser is destroyed, so the report covers the measuring calls
  // only.
  const ProbeReport report = probe_end();
  EXPECT_EQ(report.allocations, 0u);
  pq_sound_level_analyser_destroy(&a);
}

}  // namespace
