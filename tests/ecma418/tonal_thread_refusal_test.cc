// A refused worker thread makes the tonality analyser's create fail with
// PQ_ERR_NO_MEMORY, leaving no analyser, no thread and no memory behind.
// This executable is linked with --wrap for pthread_create (refusing the
// n-th creation) and for the allocation functions (counting live blocks).
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "psyquant.h"
#include "refusal_wraps.h"
#include "reliability/stream_settings.h"

namespace {
using pq_refusal::creations_left;
using pq_refusal::live_blocks;
using pq_refusal::started;

using pq_reliability::stream_settings;

TEST(EcmaTonalAnalyserThreads, RefusedThreadIsNoMemoryWithNothingLeft) {
  constexpr int kThreads = 3;
  const pq_stream_settings settings = stream_settings(PQ_FIELD_FREE, kThreads);
  for (int refuse_at = 0; refuse_at < kThreads; ++refuse_at) {
    creations_left = refuse_at;
    started = 0;
    const long blocks_before = live_blocks;
    auto *analyser = reinterpret_cast<pq_ecma_tonal_analyser *>(&started);  // must become null
    EXPECT_EQ(pq_ecma_tonal_analyser_create(&settings, &analyser), PQ_ERR_NO_MEMORY)
        << "refused " << refuse_at;
    EXPECT_EQ(analyser, nullptr);
    EXPECT_EQ(started, refuse_at);
    EXPECT_EQ(live_blocks, blocks_before) << "memory left behind";
  }
  creations_left = -1;
  started = 0;
  const long blocks_before = live_blocks;
  pq_ecma_tonal_analyser *analyser = nullptr;
  ASSERT_EQ(pq_ecma_tonal_analyser_create(&settings, &analyser), PQ_OK);
  EXPECT_EQ(started, kThreads);
  pq_ecma_tonal_analyser_destroy(&analyser);
  EXPECT_EQ(live_blocks, blocks_before) << "memory left after destroy";
}

TEST(EcmaTonalAnalyserThreads, NoThreadWithoutThreadsAndAtMostOnePerBand) {
  // One part per band at most: 52 workers and the calling thread.
  for (const int threads : {0, 60}) {
    creations_left = -1;
    started = 0;
    const pq_stream_settings settings = stream_settings(PQ_FIELD_FREE, threads);
    pq_ecma_tonal_analyser *analyser = nullptr;
    ASSERT_EQ(pq_ecma_tonal_analyser_create(&settings, &analyser), PQ_OK);
    EXPECT_EQ(started, threads == 0 ? 0 : 52) << threads << " threads asked for";
    pq_ecma_tonal_analyser_destroy(&analyser);
  }
  // The one-shot export starts none.
  started = 0;
  const std::vector<double> silence(14592, 0.0);
  std::size_t frames = 0;
  ASSERT_EQ(pq_ecma_tonal_frame_count(silence.size(), PQ_SAMPLE_RATE, &frames), PQ_OK);
  std::vector<double> planes(PQ_ECMA_TONAL_PLANES * PQ_ECMA_BANDS * frames);
  EXPECT_EQ(pq_ecma_tonal_analysis(silence.data(), silence.size(), PQ_SAMPLE_RATE, PQ_FIELD_FREE,
                                   planes.data(), planes.size(), &frames),
            PQ_OK);
  EXPECT_EQ(started, 0);
}

}  // namespace
