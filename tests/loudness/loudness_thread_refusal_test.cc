// A refused worker thread makes the analyser's create fail with
// PQ_ERR_NO_MEMORY, leaving no analyser, no thread and no memory behind.
// This executable is linked with --wrap for pthread_create (refusing the
// n-th creation) and for the allocation functions (counting live blocks).
#include <gtest/gtest.h>

#include <cstddef>

#include "psyquant.h"
#include "refusal_wraps.h"

namespace {
using pq_refusal::creations_left;
using pq_refusal::live_blocks;
using pq_refusal::started;

constexpr int kThreads = 3;

pq_stream_settings settings_with_threads() {
  pq_stream_settings s{};
  s.sample_rate = PQ_SAMPLE_RATE;
  s.sound_field = PQ_FIELD_FREE;
  s.threads = kThreads;
  return s;
}

template <typename Analyser, typename Create, typename Destroy>
void check_every_refusal(const char *name, Create create, Destroy destroy) {
  const pq_stream_settings settings = settings_with_threads();
  for (int refuse_at = 0; refuse_at < kThreads; ++refuse_at) {
    creations_left = refuse_at;
    started = 0;
    const long blocks_before = live_blocks;
    Analyser *analyser = reinterpret_cast<Analyser *>(&started);  // stale, must become null
    EXPECT_EQ(create(&settings, &analyser), PQ_ERR_NO_MEMORY) << name << ", refused " << refuse_at;
    EXPECT_EQ(analyser, nullptr) << name;
    EXPECT_EQ(started, refuse_at) << name;
    EXPECT_EQ(live_blocks, blocks_before) << name << ": memory left behind";
  }
  creations_left = -1;
  started = 0;
  const long blocks_before = live_blocks;
  Analyser *analyser = nullptr;
  ASSERT_EQ(create(&settings, &analyser), PQ_OK) << name;
  EXPECT_EQ(started, kThreads) << name;
  destroy(&analyser);
  EXPECT_EQ(live_blocks, blocks_before) << name << ": memory left after destroy";
}

TEST(LoudnessAnalyserThreads, RefusedThreadIsNoMemoryWithNothingLeft) {
  check_every_refusal<pq_loudness_time_analyser>("time-varying", pq_loudness_time_analyser_create,
                                                 pq_loudness_time_analyser_destroy);
  check_every_refusal<pq_loudness_stationary_analyser>("stationary",
                                                       pq_loudness_stationary_analyser_create,
                                                       pq_loudness_stationary_analyser_destroy);
}

}  // namespace
