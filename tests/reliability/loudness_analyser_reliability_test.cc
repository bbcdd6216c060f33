// The loudness analysers under refused allocations: create makes their one
// allocation and gives PQ_ERR_NO_MEMORY with nothing leaked when it is
// refused; push, the queries, finish and reset allocate nothing at all, and
// no push writes past the capacity it is given.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "allocation_failure_driver.h"
#include "psyquant.h"
#include "test_signals.h"

namespace {

using namespace pq_reliability;

// Drives both loudness analysers from create to destroy while a driver refuses their allocations
// or a probe counts them. time_recording and stationary_recording each wrap a whole recording as
// one call that returns a status and sets a frame count, which is the form
// exercise_allocation_failures runs. Both destroy the analyser on every path after a successful
// create and set the count only on success, so a marker placed there beforehand survives a
// failure. The second test calls the analysers directly, inside probe windows that leave out the
// test's own buffers. All recordings share the settings built here, whose other fields stay zero.
pq_stream_settings free_field() {
  pq_stream_settings s{};
  s.sample_rate = PQ_SAMPLE_RATE;
  s.sound_field = PQ_FIELD_FREE;
  return s;
}

// A whole recording in three chunks through the time-varying analyser,
// each push into its part of the guarded buffers.
pq_status time_recording(const std::vector<double> &x, GuardedBuffer &loudness,
                         GuardedBuffer &specific, std::size_t *frames) {
  const pq_stream_settings settings = free_field();
  pq_loudness_time_analyser *a = nullptr;
  const pq_status created = pq_loudness_time_analyser_create(&settings, &a);
  // A failed create that still hands back a handle is turned into another status, so it can't pass
  // for the expected PQ_ERR_NO_MEMORY.
  if (created != PQ_OK) {
    if (a != nullptr) return PQ_ERR_INVALID_ARGUMENT;  // must be null on failure
    return created;
  }
  // With 4800 samples the chunks hold 333, 1667 and 2800 samples, so the first two cuts fall
  // inside a block of 96. The signal must have at least 2000 samples, or the last difference wraps
  // around.
  const std::size_t cuts[] = {0, 333, 2000, x.size()};
  std::size_t total = 0;
  pq_status status = PQ_OK;
  for (std::size_t k = 0; k + 1 < std::size(cuts) && status == PQ_OK; ++k) {
    std::size_t written = 0;
    // The frames written so far place the next output: one double per frame in loudness,
    // PQ_BARK_POINTS per frame in specific. The capacities shrink by the same amounts, so a push
    // is never offered more than what is left.
    status = pq_loudness_time_analyser_push(a, x.data() + cuts[k], cuts[k + 1] - cuts[k],
                                            loudness.data() + total, loudness.capacity() - total,
                                            specific.data() + PQ_BARK_POINTS * total,
                                            specific.capacity() - PQ_BARK_POINTS * total, &written);
    total += written;
  }
  std::size_t written = 0;
  // Finish gets no room at all, because the pushes are expected to have delivered all the frames.
  // It is skipped after a failed push, so that the first error is the one returned.
  if (status == PQ_OK) {
    status = pq_loudness_time_analyser_finish(a, nullptr, 0, nullptr, 0, &written);
  }
  pq_loudness_time_analyser_destroy(&a);
  if (status == PQ_OK) *frames = total;
  return status;
}

pq_status stationary_recording(const std::vector<double> &x, GuardedBuffer &out,
                               std::size_t *frames) {
  const pq_stream_settings settings = free_field();
  pq_loudness_stationary_analyser *a = nullptr;
  const pq_status created = pq_loudness_stationary_analyser_create(&settings, &a);
  if (created != PQ_OK) {
    if (a != nullptr) return PQ_ERR_INVALID_ARGUMENT;
    return created;
  }
  // The signal must have at least 1000 samples, or the length of the second chunk wraps around.
  pq_status status = pq_loudness_stationary_analyser_push(a, x.data(), 1000);
  if (status == PQ_OK) {
    status = pq_loudness_stationary_analyser_push(a, x.data() + 1000, x.size() - 1000);
  }
  if (status == PQ_OK) {
    // Element 0 takes the total and the pattern follows from element 1, so the buffer needs 1 +
    // PQ_BARK_POINTS doubles.
    status = pq_loudness_stationary_analyser_finish(a, out.data(), out.data() + 1, PQ_BARK_POINTS);
  }
  pq_loudness_stationary_analyser_destroy(&a);
  // The stationary result counts as a single frame, which gives the driver a count like that of
  // the time-varying recording.
  if (status == PQ_OK) *frames = 1;
  return status;
}

TEST(LoudnessAnalyserReliability, RefusedAllocationGivesNoMemory) {
  const std::vector<double> x = pq_test::sine(1000.0, 60.0, 4800);
  // One frame for each started block of 96 samples: 4799 / 96 is 49, plus 1 gives 50.
  const std::size_t frames = (x.size() - 1) / 96 + 1;
  GuardedBuffer loudness(frames), specific(PQ_BARK_POINTS * frames);
  const std::size_t time_allocations = exercise_allocation_failures(
      "loudness time analyser", {&loudness, &specific},
      [&](std::size_t *out) { return time_recording(x, loudness, specific, out); },
      FailureRules{PQ_ERR_NO_MEMORY, kFramesUnwritten, false});
  EXPECT_EQ(time_allocations, 1u);

  GuardedBuffer result(1 + PQ_BARK_POINTS);
  const std::size_t stationary_allocations = exercise_allocation_failures(
      "loudness stationary analyser", {&result},
      [&](std::size_t *out) { return stationary_recording(x, result, out); },
      FailureRules{PQ_ERR_NO_MEMORY, kFramesUnwritten, false});
  EXPECT_EQ(stationary_allocations, 1u);
}

TEST(LoudnessAnalyserReliability, OnlyCreateAllocates) {
  const std::vector<double> x = pq_test::benchmark_sound(4800);
  const pq_stream_settings settings = free_field();
  pq_loudness_time_analyser *t = nullptr;
  pq_loudness_stationary_analyser *s = nullptr;
  ASSERT_EQ(pq_loudness_time_analyser_create(&settings, &t), PQ_OK);
  ASSERT_EQ(pq_loudness_stationary_analyser_create(&settings, &s), PQ_OK);

  // Every buffer exactly as large as announced, with guards around it.
  probe_begin(0);
  // The count is queried in a window of its own, because the buffers sized from it are allocated
  // after that window closes and must not be counted.
  std::size_t frames = 0;
  pq_loudness_time_analyser_push_frames(t, x.size(), &frames);
  const ProbeReport queried = probe_end();
  EXPECT_EQ(queried.allocations, 0u);
  GuardedBuffer loudness(frames), specific(PQ_BARK_POINTS * frames), stationary(PQ_BARK_POINTS);
  double total = 0.0;

  probe_begin(0);
  std::size_t written = 0;
  EXPECT_EQ(
      pq_loudness_time_analyser_push(t, x.data(), x.size(), loudness.data(), loudness.capacity(),
                                     specific.data(), specific.capacity(), &written),
      PQ_OK);
  EXPECT_EQ(pq_loudness_time_analyser_finish_frames(t, &written), PQ_OK);
  EXPECT_EQ(pq_loudness_time_analyser_finish(t, nullptr, 0, nullptr, 0, &written), PQ_OK);
  EXPECT_EQ(pq_loudness_time_analyser_reset(t), PQ_OK);
  EXPECT_EQ(pq_loudness_stationary_analyser_push(s, x.data(), x.size()), PQ_OK);
  EXPECT_EQ(pq_loudness_stationary_analyser_finish(s, &total, stationary.data(), PQ_BARK_POINTS),
            PQ_OK);
  EXPECT_EQ(pq_loudness_stationary_analyser_reset(s), PQ_OK);
  const ProbeReport report = probe_end();
  EXPECT_EQ(report.allocations, 0u);
  // The capacity equals the announced frames, so a write past the end lands in the guard zone.
  EXPECT_TRUE(loudness.unwritten_from(frames) && loudness.guards_intact());
  EXPECT_TRUE(specific.guards_intact() && stationary.guards_intact());
  // The last announced frame must hold a value, which catches a push that stops early.
  EXPECT_FALSE(loudness.is_unwritten(frames - 1));

  probe_begin(0);
  pq_loudness_time_analyser_destroy(&t);
  pq_loudness_stationary_analyser_destroy(&s);
  const ProbeReport destroyed = probe_end();
  EXPECT_EQ(destroyed.allocations, 0u);
}

}  // namespace
