// The Aures tonality under refused allocations and at its length limits.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "allocation_failure_driver.h"
#include "psyquant.h"
#include "test_signals.h"

namespace {

using namespace pq_reliability;

// Holds the Aures tonality to the rules for refused memory and for signal lengths at the edge of
// what it accepts. One test runs a tone in noise through the allocation-failure driver, so that
// refusals can strike throughout the frame loop. The other pairs the export with its frame count
// function in a table of lengths and capacities, none of which may cause an allocation.
constexpr std::size_t kLongestCount = 2147483647;  // the largest int
// Frames are 12000 samples long and start 6000 apart: 2147471647 / 6000 = 357911, rounded down,
// plus 1 = 357912 frames.
constexpr std::size_t kFramesOfLongest = (kLongestCount - 12000) / 6000 + 1;

TEST(AuresReliability, EveryRefusedAllocationGivesNoMemoryAndWritesNothing) {
  // A tone in noise over two frames: the frame loop reaches the tonal
  // components, the residual spectrum and both loudness computations.
  std::vector<double> signal = pq_test::sine(1000.0, 60.0, 18000);
  const std::vector<double> noise = pq_test::pink_noise(40.0, 18000, 5);
  // Both signals are made with 18000 samples, so the index is valid for the noise as well.
  for (std::size_t i = 0; i < signal.size(); ++i) signal[i] += noise[i];
  // (18000 - 12000) / 6000 + 1 = 2 frames, which leaves no spare slot.
  GuardedBuffer tonality(2);
  const std::size_t allocations = exercise_allocation_failures(
      "pq_tonality_aures", {&tonality},
      [&](std::size_t *frames) {
        return pq_tonality_aures(signal.data(), signal.size(), PQ_SAMPLE_RATE, PQ_FIELD_FREE,
                                 tonality.data(), tonality.capacity(), frames);
      },
      FailureRules{PQ_ERR_NO_MEMORY, kFramesUnwritten, false});
  // A single allocation would leave the clean-up after a partly successful start untested.
  EXPECT_GT(allocations, 1u);
}

TEST(AuresReliability, LimitsOfTheSignalLengthNeedNoAllocation) {
  // It stands in for signals of up to the largest size_t, so each row using it must be settled
  // from the count and capacity alone.
  const std::vector<double> nan_samples = unreadable_signal();
  GuardedBuffer out(4);
  auto tonality = [&](std::size_t count, std::size_t capacity) {
    // Copying the two numbers keeps them valid after the outer lambda has returned, when the table
    // runs its rows.
    return [&nan_samples, &out, count, capacity](std::size_t *frames) {
      return pq_tonality_aures(nan_samples.data(), count, PQ_SAMPLE_RATE, PQ_FIELD_FREE, out.data(),
                               capacity, frames);
    };
  };
  auto frame_count = [](std::size_t count) {
    return [count](std::size_t *frames) {
      return pq_tonality_frame_count(count, PQ_SAMPLE_RATE, frames);
    };
  };
  // The limits are tried from both sides: 12000 samples give one frame and 11999 none. Where only
  // the room is lacking, the required count is still reported, so a caller can size its buffer;
  // for invalid lengths it stays unwritten. The row claiming 357911 slots has only four behind it
  // and must fail before any write.
  expect_refused_without_allocating(
      {
          {"frame count, longest", frame_count(kLongestCount), PQ_OK, kFramesOfLongest},
          {"frame count, one past longest", frame_count(kLongestCount + 1), PQ_ERR_SIZE_OVERFLOW,
           kFramesUnwritten},
          {"frame count, shortest", frame_count(12000), PQ_OK, 1},
          {"frame count, one short of shortest", frame_count(11999), PQ_ERR_INPUT_TOO_SHORT,
           kFramesUnwritten},
          {"longest, no room", tonality(kLongestCount, 0), PQ_ERR_OUTPUT_TOO_SMALL,
           kFramesOfLongest},
          {"longest, one short of room", tonality(kLongestCount, kFramesOfLongest - 1),
           PQ_ERR_OUTPUT_TOO_SMALL, kFramesOfLongest},
          {"one past longest", tonality(kLongestCount + 1, 4), PQ_ERR_SIZE_OVERFLOW,
           kFramesUnwritten},
          {"largest size_t", tonality(static_cast<std::size_t>(-1), 4), PQ_ERR_SIZE_OVERFLOW,
           kFramesUnwritten},
          {"shortest, no room", tonality(12000, 0), PQ_ERR_OUTPUT_TOO_SMALL, 1},
          {"one short of shortest", tonality(11999, 4), PQ_ERR_INPUT_TOO_SHORT, kFramesUnwritten},
      },
      out);
}

}  // namespace
