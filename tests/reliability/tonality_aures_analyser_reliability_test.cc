// The streaming analyser of the Aures tonality under refused allocations:
// creation, pushes and finish.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "allocation_failure_driver.h"
#include "psyquant.h"
#include "test_signals.h"

namespace {

using namespace pq_reliability;

// Creates an analyser, pushes `signal` in three chunks into `out`, finishes
// and destroys it; the first failing status, with `out` holding what the
// pushes wrote. *frames receives the frame count only on success.
pq_status stream_through(const std::vector<double> &signal, GuardedBuffer &out,
                         std::size_t *frames) {
  pq_stream_settings settings{};
  settings.sample_rate = PQ_SAMPLE_RATE;
  settings.sound_field = PQ_FIELD_DIFFUSE;
  pq_tonality_aures_analyser *analyser = nullptr;
  pq_status status = pq_tonality_aures_analyser_create(&settings, &analyser);
  if (status != PQ_OK) {
    if (analyser != nullptr) return PQ_ERR_INVALID_ARGUMENT;  // must be null on failure
    return status;
  }
  const std::size_t chunk = signal.size() / 3 + 1;
  std::size_t total = 0;
  for (std::size_t at = 0; at < signal.size() && status == PQ_OK; at += chunk) {
    const std::size_t n = signal.size() - at < chunk ? signal.size() - at : chunk;
    std::size_t written = 0;
    status = pq_tonality_aures_analyser_push(analyser, signal.data() + at, n, out.data() + total,
                                             out.capacity() - total, &written);
    total += written;
  }
  std::size_t written = 0;
  if (status == PQ_OK) {
    status = pq_tonality_aures_analyser_finish(analyser, out.data() + total, out.capacity() - total,
                                               &written);
  }
  pq_tonality_aures_analyser_destroy(&analyser);
  if (status == PQ_OK) *frames = total + written;
  return status;
}

TEST(TonalityAuresAnalyserReliability, EveryRefusedAllocationGivesNoMemoryAndLeaksNothing) {
  // A tone in noise over three frames: the frame loop reaches the tonal
  // components, the residual spectrum and both loudness computations.
  std::vector<double> signal = pq_test::sine(1000.0, 60.0, 24000);
  const std::vector<double> noise = pq_test::pink_noise(40.0, signal.size(), 5);
  for (std::size_t i = 0; i < signal.size(); ++i) signal[i] += noise[i];
  GuardedBuffer tonality(3);
  const std::size_t allocations = exercise_allocation_failures(
      "pq_tonality_aures_analyser", {&tonality},
      [&](std::size_t *frames) { return stream_through(signal, tonality, frames); },
      FailureRules{PQ_ERR_NO_MEMORY, kFramesUnwritten, true});
  EXPECT_GT(allocations, 1u);
}

}  // namespace
