// The analysers of the roughness after Daniel and Weber and of the Aures
// tonality when a worker thread is refused: PQ_ERR_NO_MEMORY, a null
// analyser, and the threads already started are joined. This executable is
// linked with --wrap=pthread_create; the shared wrapper refuses the n-th
// creation.
#include <gtest/gtest.h>

#include <vector>

#include "psyquant.h"
#include "refusal_wraps.h"
#include "test_signals.h"

namespace {
using pq_refusal::creations_left;
using pq_refusal::started;

template <typename Analyser, typename Create, typename Destroy>
void expect_refusals(Create create, Destroy destroy) {
  pq_stream_settings settings{};
  settings.sample_rate = PQ_SAMPLE_RATE;
  settings.threads = 3;
  for (int refuse_at = 0; refuse_at < 3; ++refuse_at) {
    creations_left = refuse_at;
    started = 0;
    Analyser *analyser = nullptr;
    EXPECT_EQ(create(&settings, &analyser), PQ_ERR_NO_MEMORY) << refuse_at;
    EXPECT_EQ(analyser, nullptr);
    EXPECT_EQ(started, refuse_at);
  }
  creations_left = -1;
  started = 0;
  Analyser *analyser = nullptr;
  ASSERT_EQ(create(&settings, &analyser), PQ_OK);
  EXPECT_EQ(started, 3);
  destroy(&analyser);
  // Without threads asked for, none starts.
  settings.threads = 0;
  started = 0;
  ASSERT_EQ(create(&settings, &analyser), PQ_OK);
  EXPECT_EQ(started, 0);
  destroy(&analyser);
}

TEST(FramedAnalyserThreads, RefusedThreadIsNoMemory) {
  expect_refusals<pq_roughness_dw_analyser>(pq_roughness_dw_analyser_create,
                                            pq_roughness_dw_analyser_destroy);
  expect_refusals<pq_tonality_aures_analyser>(pq_tonality_aures_analyser_create,
                                              pq_tonality_aures_analyser_destroy);
}

TEST(FramedAnalyserThreads, OneShotExportsStartNoThread) {
  const std::vector<double> x = pq_test::benchmark_sound(24000);
  started = 0;
  std::vector<double> out(8);
  size_t frames = 0;
  ASSERT_EQ(pq_roughness_dw(x.data(), x.size(), PQ_SAMPLE_RATE, out.data(), out.size(), &frames),
            PQ_OK);
  ASSERT_EQ(pq_tonality_aures(x.data(), x.size(), PQ_SAMPLE_RATE, PQ_FIELD_FREE, out.data(),
                              out.size(), &frames),
            PQ_OK);
  EXPECT_EQ(started, 0);
}

}  // namespace
