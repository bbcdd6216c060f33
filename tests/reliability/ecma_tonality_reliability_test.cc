// The ECMA-418-2 tonality under refused allocations and at its limits.
#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <vector>

#include "allocation_failure_driver.h"
#include "psyquant.h"
#include "test_signals.h"

namespace {

using namespace pq_reliability;

// This is 57 hops of 256 samples, which gives 58 frames. 14591 samples would round up to the same
// 58, so the too-short refusal expected below cannot be derived from the frame count.
constexpr std::size_t kShortestCount = 14592;
constexpr std::size_t kValuesPerFrame = PQ_ECMA_TONAL_PLANES * PQ_ECMA_BANDS;  // 265
// The most frames whose planes still fit in 2^60 - 1 doubles, and the
// longest signal that has no more frames than that.
constexpr std::size_t kMostFrames = 4350647187195648ULL;
// Inverts frames_of: the last frame is the extra one, so the other kMostFrames - 1 take 256
// samples each. At 265 values a frame, kMostFrames leaves 255 of the 2^60 - 1 doubles over, too
// few for another frame.
constexpr std::size_t kLongestCount = (kMostFrames - 1) * 256;

// Rounds count up to whole hops of 256 and adds one frame: 14592 gives 57 + 1 = 58, 14593 gives
// 59. The addition wraps for counts within 254 of the largest size_t (the largest itself would
// give 1), so the tables below state the result for that count directly.
constexpr std::size_t frames_of(std::size_t count) { return ((count + 255) >> 8) + 1; }
static_assert(frames_of(kLongestCount) == kMostFrames);
static_assert(frames_of(kLongestCount + 1) == kMostFrames + 1);

TEST(EcmaTonalityReliability, EveryRefusedAllocationGivesItsStatusAndLeaksNothing) {
  const std::vector<double> signal = pq_test::sine(1000.0, 60.0, kShortestCount);
  const std::size_t frames = frames_of(kShortestCount);
  // Exactly the room needed, 58 * 265 = 15370 doubles; the last test expects one double less to be
  // refused.
  GuardedBuffer planes(kValuesPerFrame * frames);
  // The planes are written as the bands are done, so a failure may leave
  // partial values, but never anything outside the buffer; a transform that
  // fails is a numerical failure here, not a memory one.
  exercise_allocation_failures(
      "pq_ecma_tonal_analysis", {&planes},
      [&](std::size_t *out_frames) {
        return pq_ecma_tonal_analysis(signal.data(), signal.size(), PQ_SAMPLE_RATE, PQ_FIELD_FREE,
                                      planes.data(), planes.capacity(), out_frames);
      },
      FailureRules{PQ_ERR_NUMERICAL, frames, true});
}

TEST(EcmaTonalityReliability, AnalyserCreatePushAndFinishUnderRefusedAllocations) {
  const std::vector<double> signal = pq_test::sine(1000.0, 60.0, kShortestCount);
  const std::size_t frames = frames_of(kShortestCount);
  pq_stream_settings settings{};
  settings.sample_rate = PQ_SAMPLE_RATE;
  settings.sound_field = PQ_FIELD_DIFFUSE;
  GuardedBuffer records(kValuesPerFrame * frames);
  // Create: a refused allocation leaves no analyser and nothing allocated.
  exercise_allocation_failures(
      "pq_ecma_tonal_analyser_create", {&records},
      [&](std::size_t *) {
        // A fresh null pointer for each attempt, so that a pointer left by an earlier one cannot
        // hide what this create did.
        pq_ecma_tonal_analyser *analyser = nullptr;
        const pq_status status = pq_ecma_tonal_analyser_create(&settings, &analyser);
        // Swaps in another status when a failed create leaves a pointer behind, so the expected
        // error cannot mask it.
        if (status != PQ_OK && analyser != nullptr) return PQ_ERR_INVALID_ARGUMENT;
        // Destroying inside the attempt keeps a successful create from counting as a leak.
        pq_ecma_tonal_analyser_destroy(&analyser);
        return status;
      },
      FailureRules{});
  // Push and finish allocate only inside their transforms (a failed
  // transform is a numerical failure); the analyser is made beforehand and
  // reset for every attempt.
  pq_ecma_tonal_analyser *analyser = nullptr;
  ASSERT_EQ(pq_ecma_tonal_analyser_create(&settings, &analyser), PQ_OK);
  exercise_allocation_failures(
      "pq_ecma_tonal_analyser_push/finish", {&records},
      [&](std::size_t *out_frames) {
        // An earlier attempt may have stopped halfway or finished; without the reset this one
        // would not start a new recording.
        pq_ecma_tonal_analyser_reset(analyser);
        std::size_t pushed = 0;
        pq_status status = pq_ecma_tonal_analyser_push(analyser, signal.data(), signal.size(),
                                                       records.data(), records.capacity(), &pushed);
        *out_frames = 0;
        if (status != PQ_OK) return status;
        // Finish writes behind the frames of the push, so pointer and capacity both move by 265
        // values per pushed frame.
        status = pq_ecma_tonal_analyser_finish(analyser, records.data() + kValuesPerFrame * pushed,
                                               records.capacity() - kValuesPerFrame * pushed,
                                               out_frames);
        // Push and finish each report only their own frames; the sum is the count for the whole
        // signal.
        if (status == PQ_OK) *out_frames += pushed;
        return status;
      },
      FailureRules{PQ_ERR_NUMERICAL, 0, true});
  pq_ecma_tonal_analyser_destroy(&analyser);
}

TEST(EcmaTonalityReliability, LimitsOfTheSignalLengthNeedNoAllocation) {
  // The longest counts claim far more samples than any vector can hold, so those calls must be
  // refused from their arguments alone, before a sample is read.
  const std::vector<double> nan_samples = unreadable_signal();
  GuardedBuffer out(4);
  auto analysis = [&](std::size_t count, std::size_t capacity) {
    // Count and capacity are captured by value because they are gone once the outer lambda
    // returns; the samples and the buffer outlive the table.
    return [&nan_samples, &out, count, capacity](std::size_t *frames) {
      return pq_ecma_tonal_analysis(nan_samples.data(), count, PQ_SAMPLE_RATE, PQ_FIELD_FREE,
                                    out.data(), capacity, frames);
    };
  };
  auto frame_count = [](std::size_t count) {
    return [count](std::size_t *frames) {
      return pq_ecma_tonal_frame_count(count, PQ_SAMPLE_RATE, frames);
    };
  };
  // As a capacity, this rules out a small buffer as the reason for a refusal.
  const std::size_t no_limit = std::numeric_limits<std::size_t>::max();
  // Each row gives the expected status and frame count. A buffer that is too small still reports
  // the frames needed, while overflow and too short an input report 0.
  expect_refused_without_allocating(
      {
          {"frame count, longest", frame_count(kLongestCount), PQ_OK, kMostFrames},
          {"frame count, one past longest", frame_count(kLongestCount + 1), PQ_ERR_SIZE_OVERFLOW,
           0},
          {"frame count, largest size_t", frame_count(no_limit), PQ_ERR_SIZE_OVERFLOW, 0},
          {"frame count, shortest", frame_count(kShortestCount), PQ_OK, 58},
          {"frame count, one short of shortest", frame_count(kShortestCount - 1),
           PQ_ERR_INPUT_TOO_SHORT, 0},
          {"longest, no room", analysis(kLongestCount, 0), PQ_ERR_OUTPUT_TOO_SMALL, kMostFrames},
          {"longest, one short of room", analysis(kLongestCount, kValuesPerFrame * kMostFrames - 1),
           PQ_ERR_OUTPUT_TOO_SMALL, kMostFrames},
          {"one past longest", analysis(kLongestCount + 1, no_limit), PQ_ERR_SIZE_OVERFLOW, 0},
          {"largest size_t", analysis(no_limit, no_limit), PQ_ERR_SIZE_OVERFLOW, 0},
          {"shortest, one short of room", analysis(kShortestCount, kValuesPerFrame * 58 - 1),
           PQ_ERR_OUTPUT_TOO_SMALL, 58},
          {"one short of shortest", analysis(kShortestCount - 1, no_limit), PQ_ERR_INPUT_TOO_SHORT,
           0},
      },
      out);
}

}  // namespace
