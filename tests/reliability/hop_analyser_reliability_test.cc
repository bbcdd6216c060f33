// The streaming analysers of frames with a hop (Daniel-Weber roughness,
// Aures tonality) under refused allocations: creation, pushes and finish.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "allocation_failure_driver.h"
#include "analyser_kinds.h"
#include "psyquant.h"
#include "test_signals.h"

namespace {

using namespace pq_reliability;
using pq_analysers::Kind;

const Kind &kind_named(const char *name) {
  for (const Kind &kind : pq_analysers::kKinds) {
    if (std::strcmp(kind.name, name) == 0) return kind;
  }
  ADD_FAILURE() << "no analyser " << name;
  return pq_analysers::kKinds[0];
}

// Creates an analyser, pushes `signal` in three chunks into `out`, finishes
// and destroys it; the first failing status, with `out` holding what the
// pushes wrote. *frames receives the frame count only on success.
pq_status stream_through(const Kind &kind, pq_sound_field field, const std::vector<double> &signal,
                         GuardedBuffer &out, std::size_t *frames) {
  const pq_stream_settings settings = stream_settings(field, 0);
  void *analyser = nullptr;
  pq_status status = kind.create(&settings, &analyser);
  if (status != PQ_OK) {
    if (analyser != nullptr) return PQ_ERR_INVALID_ARGUMENT;  // must be null on failure
    return status;
  }
  const std::size_t chunk = signal.size() / 3 + 1;
  std::size_t total = 0;
  for (std::size_t at = 0; at < signal.size() && status == PQ_OK; at += chunk) {
    const std::size_t n = signal.size() - at < chunk ? signal.size() - at : chunk;
    std::size_t written = 0;
    status = kind.push(analyser, signal.data() + at, n, out.data() + total, out.capacity() - total,
                       &written);
    total += written;
  }
  std::size_t written = 0;
  if (status == PQ_OK) {
    status = kind.finish(analyser, out.data() + total, out.capacity() - total, &written);
  }
  kind.destroy(&analyser);
  if (status == PQ_OK) *frames = total + written;
  return status;
}

// A tone in noise: the Aures frame loop reaches the tonal components, the
// residual spectrum and both loudness computations.
std::vector<double> tone_in_noise(std::size_t count) {
  std::vector<double> signal = pq_test::sine(1000.0, 60.0, count);
  const std::vector<double> noise = pq_test::pink_noise(40.0, signal.size(), 5);
  for (std::size_t i = 0; i < signal.size(); ++i) signal[i] += noise[i];
  return signal;
}

TEST(HopAnalyserReliability, EveryRefusedAllocationGivesNoMemoryAndLeaksNothing) {
  // Three frames of each, so that every stage of the frame analysis runs:
  // the reference sound of roughness, and a tone in noise for tonality.
  struct Case {
    const char *kind;
    const char *export_name;
    pq_sound_field field;
    std::vector<double> signal;
  };
  const Case cases[] = {
      {"roughness_dw", "pq_roughness_dw_analyser", PQ_FIELD_FREE,
       pq_test::am_tone(1000.0, 70.0, 60.0, 19200)},
      {"tonality_aures", "pq_tonality_aures_analyser", PQ_FIELD_DIFFUSE, tone_in_noise(24000)},
  };
  for (const Case &c : cases) {
    const Kind &kind = kind_named(c.kind);
    ASSERT_EQ(kind.values_per_frame, 1u);
    GuardedBuffer values(3);
    const std::size_t allocations = exercise_allocation_failures(
        c.export_name, {&values},
        [&](std::size_t *frames) {
          return stream_through(kind, c.field, c.signal, values, frames);
        },
        FailureRules{PQ_ERR_NO_MEMORY, kFramesUnwritten, true});
    EXPECT_GT(allocations, 1u) << c.kind;
  }
}

}  // namespace
