// A refused thread is PQ_ERR_NO_MEMORY and leaves nothing running: this
// executable is linked with --wrap=pthread_create, and the shared wrapper
// refuses the n-th creation.
#include <gtest/gtest.h>

#include "core/workers.h"
#include "refusal_wraps.h"

namespace {
using pq_refusal::creations_left;
using pq_refusal::started;

TEST(WorkerPoolRefusal, EveryRefusedThreadIsNoMemoryAndTheOthersAreJoined) {
  for (int refuse_at = 0; refuse_at < 4; ++refuse_at) {
    creations_left = refuse_at;
    started = 0;
    pq::owned_object<pq::worker_pool> pool;
    EXPECT_EQ(pq::worker_pool::create(4, &pool), PQ_ERR_NO_MEMORY) << refuse_at;
    EXPECT_FALSE(pool);
    EXPECT_EQ(started, refuse_at);
  }
  creations_left = -1;
  pq::owned_object<pq::worker_pool> pool;
  EXPECT_EQ(pq::worker_pool::create(4, &pool), PQ_OK);
}

}  // namespace
