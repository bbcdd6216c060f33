// The order in which the command's core budget serves the threads that wait
// for cores.
#include "core_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace pq::cli;

// Threads that each wait for cores and note when they got them.
class Waiters {
 public:
  explicit Waiters(CoreBudget &budget) : budget_(budget) {}
  ~Waiters() {
    for (std::thread &thread : threads_) thread.join();
  }

  // Starts a thread that asks for `count` cores at `position`, notes its
  // name once served and gives the cores back; returns once it waits.
  void start(int name, unsigned count, std::uint64_t position) {
    const std::size_t before = budget_.waiting();
    threads_.emplace_back([this, name, count, position] {
      const unsigned got = budget_.acquire(count, position);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        served_.push_back(name);
      }
      budget_.release(got);
    });
    while (budget_.waiting() == before) std::this_thread::yield();
  }

  std::vector<int> served() {
    std::lock_guard<std::mutex> lock(mutex_);
    return served_;
  }

  void join() {
    for (std::thread &thread : threads_) thread.join();
    threads_.clear();
  }

 private:
  CoreBudget &budget_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::vector<int> served_;
};

TEST(CliCoreBudget, ServesTheThreadFurthestBehindFirstAndLevelOnesInTheOrderTheyAsked) {
  CoreBudget budget(1);
  const unsigned held = budget.acquire(1, CoreBudget::kAheadOfAll);
  Waiters waiters(budget);
  waiters.start(1, 1, 96000);
  waiters.start(2, 1, 48000);
  waiters.start(3, 1, 72000);
  waiters.start(4, 1, 48000);
  waiters.start(5, 1, CoreBudget::kAheadOfAll);  // a reader
  budget.release(held);
  waiters.join();
  EXPECT_EQ(waiters.served(), (std::vector<int>{5, 2, 4, 3, 1}));
}

TEST(CliCoreBudget, NoThreadPassesTheFirstWhileItWaitsForItsCores) {
  CoreBudget budget(3);
  const unsigned held = budget.acquire(2, CoreBudget::kAheadOfAll);  // one core stays free
  Waiters waiters(budget);
  waiters.start(1, 3, 1000);  // needs every core
  waiters.start(2, 1, 2000);  // would fit in the free core
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(waiters.served().empty());
  budget.release(held);
  waiters.join();
  EXPECT_EQ(waiters.served(), (std::vector<int>{1, 2}));
}

TEST(CliCoreBudget, AskingForMoreCoresThanTheCallHasTakesThemAll) {
  CoreBudget budget(4);
  EXPECT_EQ(budget.acquire(20, 0), 4u);
  budget.release(4);
  EXPECT_EQ(budget.acquire(0, 0), 1u);
  budget.release(1);
  EXPECT_EQ(budget.waiting(), 0u);
}

}  // namespace
