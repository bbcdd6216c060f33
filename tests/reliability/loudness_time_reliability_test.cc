// The time-varying loudness under refused allocations and at its limits.
#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <vector>

#include "allocation_failure_driver.h"
#include "psyquant.h"
#include "test_signals.h"

namespace {

using namespace pq_reliability;

// Checks pq_loudness_time when memory is refused and at the extremes of signal length, with the
// limits worked out at compile time. frames_of gives one frame for each started block of 96
// samples, so 960 samples give 959 / 96 + 1 = 10; a count of 0 would wrap around and must not be
// passed. The first test lets the driver refuse allocations one run at a time, and the second
// hands a table of calls to a helper that expects no allocation. The constants below separate a
// staging size that no longer fits in size_t from a signal that is too long.
constexpr std::size_t frames_of(std::size_t count) { return (count - 1) / 96 + 1; }
// The staging array holds 241 doubles per frame; the most frames whose
// byte size still fits in size_t, and the longest signal with that many.
constexpr std::size_t kMostFrames = std::numeric_limits<std::size_t>::max() / 8 / 241;
// A multiple of 96 is the longest signal for its frame count: 96 * n samples give n frames, and
// one more sample gives n + 1.
constexpr std::size_t kLongestCount = 96 * kMostFrames;
// Being strictly below the limit, even kLongestCount + 1 is an allowed length, so its refusal in
// the table comes from the staging size and not from the signal length.
static_assert(kLongestCount < PQ_MAX_SAMPLES);
static_assert(frames_of(kLongestCount) == kMostFrames);

TEST(LoudnessTimeReliability, RefusedAllocationGivesNoMemoryAndWritesNothing) {
  const std::vector<double> signal = pq_test::sine(1000.0, 60.0, 960);
  const std::size_t frames = frames_of(signal.size());
  GuardedBuffer loudness(frames), specific(PQ_BARK_POINTS * frames);
  // Its two allocations are the staging copy of the output and the working
  // memory of one slice of samples; the rest of its state has a fixed size.
  const std::size_t allocations = exercise_allocation_failures(
      "pq_loudness_time", {&loudness, &specific},
      [&](std::size_t *out_frames) {
        // The rules take 0 as the count here, where those for the analysers take kFramesUnwritten.
        return pq_loudness_time(signal.data(), signal.size(), PQ_SAMPLE_RATE, PQ_FIELD_FREE,
                                loudness.data(), loudness.capacity(), specific.data(),
                                specific.capacity(), out_frames);
      },
      FailureRules{PQ_ERR_NO_MEMORY, 0, false});
  EXPECT_EQ(allocations, 2u);
}

TEST(LoudnessTimeReliability, LimitsOfTheSignalLengthNeedNoAllocation) {
  const std::vector<double> nan_samples = unreadable_signal();
  // Four doubles stand behind both outputs while the calls claim far larger capacities, so a call
  // that wrote its results would run over the guards.
  GuardedBuffer out(4);
  auto loudness = [&](std::size_t count, std::size_t loudness_capacity,
                      std::size_t specific_capacity) {
    // The numbers are captured by value because the parameters are gone when the table runs the
    // call; the signal and the buffer outlive it and are captured by reference.
    return [&nan_samples, &out, count, loudness_capacity, specific_capacity](std::size_t *frames) {
      return pq_loudness_time(nan_samples.data(), count, PQ_SAMPLE_RATE, PQ_FIELD_FREE, out.data(),
                              loudness_capacity, out.data(), specific_capacity, frames);
    };
  };
  auto frame_count = [](std::size_t count) {
    return [count](std::size_t *frames) {
      return pq_loudness_time_frame_count(count, PQ_SAMPLE_RATE, frames);
    };
  };
  const std::size_t no_limit = std::numeric_limits<std::size_t>::max();
  // A refused frame count leaves its output alone, while pq_loudness_time sets it to 0, or to the
  // frames needed when only room is lacking. The unlimited capacities rule out a lack of room as
  // the reason for the other refusals.
  expect_refused_without_allocating(
      {
          {"frame count, longest", frame_count(PQ_MAX_SAMPLES), PQ_OK, frames_of(PQ_MAX_SAMPLES)},
          {"frame count, one past longest", frame_count(PQ_MAX_SAMPLES + 1), PQ_ERR_SIZE_OVERFLOW,
           kFramesUnwritten},
          {"frame count, shortest", frame_count(1), PQ_OK, 1},
          {"frame count, empty", frame_count(0), PQ_ERR_INPUT_TOO_SHORT, kFramesUnwritten},
          {"longest staging, no room", loudness(kLongestCount, 0, 0), PQ_ERR_OUTPUT_TOO_SMALL,
           kMostFrames},
          {"longest staging, pattern one short",
           loudness(kLongestCount, kMostFrames, PQ_BARK_POINTS * kMostFrames - 1),
           PQ_ERR_OUTPUT_TOO_SMALL, kMostFrames},
          {"staging too large", loudness(kLongestCount + 1, no_limit, no_limit),
           PQ_ERR_SIZE_OVERFLOW, 0},
          {"longest signal", loudness(PQ_MAX_SAMPLES, no_limit, no_limit), PQ_ERR_SIZE_OVERFLOW, 0},
          {"one past longest", loudness(PQ_MAX_SAMPLES + 1, no_limit, no_limit),
           PQ_ERR_SIZE_OVERFLOW, 0},
          {"empty", loudness(0, no_limit, no_limit), PQ_ERR_INPUT_TOO_SHORT, 0},
      },
      out);

  // The shortest signal, one sample, gives one frame.
  const double one_sample = 0.5;
  GuardedBuffer total(1), pattern(PQ_BARK_POINTS);
  // The marker makes sure that the 1 checked below was written by the call.
  std::size_t frames = kFramesUnwritten;
  EXPECT_EQ(pq_loudness_time(&one_sample, 1, PQ_SAMPLE_RATE, PQ_FIELD_FREE, total.data(), 1,
                             pattern.data(), PQ_BARK_POINTS, &frames),
            PQ_OK);
  EXPECT_EQ(frames, 1u);
  EXPECT_TRUE(total.guards_intact() && pattern.guards_intact());
}

}  // namespace
