// The Daniel and Weber roughness under refused allocations and at its length limits.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "allocation_failure_driver.h"
#include "psyquant.h"
#include "test_signals.h"

namespace {

using namespace pq_reliability;

// Checks that the one-shot roughness call reports refused memory without writing its output, and
// that lengths and capacities at the limits are judged without allocating. The first test hands
// the call to the allocation-failure driver with a buffer of exactly the frames it yields. The
// second builds small closures around the export and the frame count function, so that one table
// can expect the same counts and statuses from both.
constexpr std::size_t kLongestCount = 2147483647;  // the largest int
// A frame spans 9600 samples and the next starts 4800 later, so this is 2147474047 / 4800 =
// 447390, rounded down, plus 1 = 447391 frames; samples left over at the end make no frame.
constexpr std::size_t kFramesOfLongest = (kLongestCount - 9600) / 4800 + 1;

TEST(RoughnessDwReliability, EveryRefusedAllocationGivesNoMemoryAndWritesNothing) {
  // Two frames of the reference sound: every stage of the frame analysis runs.
  const std::vector<double> signal = pq_test::am_tone(1000.0, 70.0, 60.0, 14400);
  // 14400 samples give (14400 - 9600) / 4800 + 1 = 2 frames, so the buffer is exactly full on
  // success.
  GuardedBuffer roughness(2);
  const std::size_t allocations = exercise_allocation_failures(
      "pq_roughness_dw", {&roughness},
      [&](std::size_t *frames) {
        return pq_roughness_dw(signal.data(), signal.size(), PQ_SAMPLE_RATE, roughness.data(),
                               roughness.capacity(), frames);
      },
      FailureRules{PQ_ERR_NO_MEMORY, kFramesUnwritten, false});
  // With more than one allocation, some refusals come after an earlier allocation succeeded, when
  // there is already memory to give back.
  EXPECT_GT(allocations, 1u);
}

TEST(RoughnessDwReliability, LimitsOfTheSignalLengthNeedNoAllocation) {
  // The counts passed with this vector do not describe its size, so the rows rely on being refused
  // before a sample is read.
  const std::vector<double> nan_samples = unreadable_signal();
  GuardedBuffer out(4);
  auto roughness = [&](std::size_t count, std::size_t capacity) {
    // The count and capacity are copied because this closure outlives the call that makes it; the
    // two buffers live until the test ends and can be referenced.
    return [&nan_samples, &out, count, capacity](std::size_t *frames) {
      return pq_roughness_dw(nan_samples.data(), count, PQ_SAMPLE_RATE, out.data(), capacity,
                             frames);
    };
  };
  auto frame_count = [](std::size_t count) {
    return [count](std::size_t *frames) {
      return pq_roughness_frame_count(count, PQ_SAMPLE_RATE, frames);
    };
  };
  // A buffer that is too small still gets the needed frame count reported, while a bad length
  // leaves the count unwritten. The row with capacity 447390 claims far more room than the four
  // slots of `out`, so it too depends on refusal before writing.
  expect_refused_without_allocating(
      {
          {"frame count, longest", frame_count(kLongestCount), PQ_OK, kFramesOfLongest},
          {"frame count, one past longest", frame_count(kLongestCount + 1), PQ_ERR_SIZE_OVERFLOW,
           kFramesUnwritten},
          {"frame count, shortest", frame_count(9600), PQ_OK, 1},
          {"frame count, one short of shortest", frame_count(9599), PQ_ERR_INPUT_TOO_SHORT,
           kFramesUnwritten},
          {"longest, no room", roughness(kLongestCount, 0), PQ_ERR_OUTPUT_TOO_SMALL,
           kFramesOfLongest},
          {"longest, one short of room", roughness(kLongestCount, kFramesOfLongest - 1),
           PQ_ERR_OUTPUT_TOO_SMALL, kFramesOfLongest},
          {"one past longest", roughness(kLongestCount + 1, 4), PQ_ERR_SIZE_OVERFLOW,
           kFramesUnwritten},
          {"largest size_t", roughness(static_cast<std::size_t>(-1), 4), PQ_ERR_SIZE_OVERFLOW,
           kFramesUnwritten},
          {"shortest, no room", roughness(9600, 0), PQ_ERR_OUTPUT_TOO_SMALL, 1},
          {"one short of shortest", roughness(9599, 4), PQ_ERR_INPUT_TOO_SHORT, kFramesUnwritten},
      },
      out);
}

}  // namespace
