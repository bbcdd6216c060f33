// A refused worker thread makes the analyser's create fail with
// PQ_ERR_NO_MEMORY, leaving no analyser, no thread and no memory behind.
// This executable is linked with --wrap for pthread_create (refusing the
// n-th creation) and for the allocation functions (counting live blocks).
#include <gtest/gtest.h>
#include <pthread.h>

#include <cerrno>
#include <cstddef>

#include "psyquant.h"

namespace {
int creations_left = -1;  // -1: refuse none
int started = 0;
long live_blocks = 0;
}  // namespace

extern "C" {
int __real_pthread_create(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
void *__real_malloc(std::size_t);
void *__real_calloc(std::size_t, std::size_t);
void __real_free(void *);

int __wrap_pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*start)(void *),
                          void *arg) {
  if (creations_left == 0) return EAGAIN;
  if (creations_left > 0) --creations_left;
  ++started;
  return __real_pthread_create(thread, attr, start, arg);
}

void *__wrap_malloc(std::size_t size) {
  void *block = __real_malloc(size);
  if (block != nullptr) ++live_blocks;
  return block;
}

void *__wrap_calloc(std::size_t count, std::size_t size) {
  void *block = __real_calloc(count, size);
  if (block != nullptr) ++live_blocks;
  return block;
}

void __wrap_free(void *block) {
  if (block != nullptr) --live_blocks;
  __real_free(block);
}
}

namespace {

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
