// The worker pool: every index of a step runs exactly once, whatever the
// number of threads, and results written per index do not depend on it.
#include "core/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace {

struct Step {
  std::vector<double> results;
  std::vector<std::atomic<int>> runs;
  explicit Step(std::size_t n) : results(n, 0.0), runs(n) {}
};

// An index's result depends on its index alone: a slow, ordered sum.
void slow_task(void *context, std::size_t index) {
  Step &step = *static_cast<Step *>(context);
  double sum = 0.0;
  for (std::size_t k = 1; k <= 2000 + 10 * index; ++k) sum += std::sin(0.001 * k * (index + 1));
  step.results[index] = sum;
  step.runs[index].fetch_add(1);
}

TEST(WorkerPool, EveryIndexOnceAndTheSameResultsForEveryThreadCount) {
  constexpr std::size_t kIndices = 97;
  std::vector<double> reference;
  for (int threads : {0, 1, 2, 3, 16}) {
    pq::owned_object<pq::worker_pool> pool;
    ASSERT_EQ(pq::worker_pool::create(threads, &pool), PQ_OK);
    EXPECT_EQ(pool->threads(), static_cast<std::size_t>(threads));
    for (int repeat = 0; repeat < 5; ++repeat) {
      Step step(kIndices);
      pool->run(kIndices, slow_task, &step);
      for (std::size_t i = 0; i < kIndices; ++i) ASSERT_EQ(step.runs[i].load(), 1) << i;
      if (reference.empty()) reference = step.results;
      EXPECT_EQ(step.results, reference) << threads << " threads";
    }
    pool->run(0, slow_task, nullptr);  // an empty step returns at once
  }
}

// Calls that each count their runs and stay busy for `busy`, so that the
// caller waits for the workers.
struct TimedStep {
  std::vector<std::atomic<int>> runs;
  std::chrono::microseconds busy;
  TimedStep(std::size_t n, std::chrono::microseconds busy_for) : runs(n), busy(busy_for) {}
};

void timed_task(void *context, std::size_t index) {
  TimedStep &step = *static_cast<TimedStep *>(context);
  const auto end = std::chrono::steady_clock::now() + step.busy;
  while (std::chrono::steady_clock::now() < end) {
  }
  step.runs[index].fetch_add(1, std::memory_order_relaxed);
}

// Steps of every size from one call to more calls than threads, handed
// over while the workers spin (no pause), after they have fallen asleep
// (a pause longer than their spin), and with calls long enough that the
// caller sleeps until the last one returns. A worker still leaving one step
// must take nothing of the next.
TEST(WorkerPool, EveryIndexOnceWhetherTheThreadsSpinOrSleep) {
  using std::chrono::microseconds;
  struct Case {
    microseconds pause;
    microseconds busy;
    int steps;
  };
  const Case cases[] = {
      {microseconds(0), microseconds(0), 3000},
      {microseconds(0), microseconds(20), 300},
      {microseconds(500), microseconds(0), 60},
      {microseconds(500), microseconds(2000), 12},
  };
  for (int threads : {1, 3, 8}) {
    pq::owned_object<pq::worker_pool> pool;
    ASSERT_EQ(pq::worker_pool::create(threads, &pool), PQ_OK);
    for (const Case &c : cases) {
      for (int s = 0; s < c.steps; ++s) {
        const std::size_t count = 1 + static_cast<std::size_t>(s) % (threads + 5);
        TimedStep step(count, c.busy);
        if (c.pause.count() > 0) std::this_thread::sleep_for(c.pause);
        pool->run(count, timed_task, &step);
        for (std::size_t i = 0; i < count; ++i) {
          ASSERT_EQ(step.runs[i].load(std::memory_order_relaxed), 1)
              << threads << " threads, step " << s << ", index " << i;
        }
      }
    }
  }
}

TEST(WorkerPool, RefusesANegativeCountAndStopsIdleWorkers) {
  pq::owned_object<pq::worker_pool> pool;
  EXPECT_EQ(pq::worker_pool::create(-1, &pool), PQ_ERR_INVALID_ARGUMENT);
  EXPECT_FALSE(pool);
  // Workers that never got work are stopped and joined by the owner.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(pq::worker_pool::create(4, &pool), PQ_OK);
  pool.reset();
}

}  // namespace
