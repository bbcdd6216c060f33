// A refused thread is PQ_ERR_NO_MEMORY and leaves nothing running: this
// executable is linked with --wrap=pthread_create, and the wrapper below
// refuses the n-th creation.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cerrno>

#include "core/workers.h"

namespace {
int creations_left = -1;  // -1: refuse none
int started = 0;
}  // namespace

extern "C" int __real_pthread_create(pthread_t *, const pthread_attr_t *, void *(*)(void *),
                                     void *);
extern "C" int __wrap_pthread_create(pthread_t *thread, const pthread_attr_t *attr,
                                     void *(*start)(void *), void *arg) {
  if (creations_left == 0) return EAGAIN;
  if (creations_left > 0) --creations_left;
  ++started;
  return __real_pthread_create(thread, attr, start, arg);
}

namespace {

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
