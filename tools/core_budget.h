// The cores of a call (-j N), shared by every thread that computes: the
// readers of the sounds and the runners of their analyses, each with the
// worker threads of its library analyser. A thread takes its cores before a
// step and gives them back after it; waiting threads are served in the
// order in which they asked.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace pq::cli {

class CoreBudget {
 public:
  explicit CoreBudget(unsigned cores);
  CoreBudget(const CoreBudget &) = delete;
  CoreBudget &operator=(const CoreBudget &) = delete;

  unsigned cores() const { return cores_; }
  // Blocks until `count` cores (at most all of them) are free, and takes them.
  unsigned acquire(unsigned count);
  void release(unsigned count);

 private:
  const unsigned cores_;
  unsigned free_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
};

// Holds cores for the length of a scope.
class CoreLease {
 public:
  CoreLease(CoreBudget &budget, unsigned count) : budget_(budget), count_(budget.acquire(count)) {}
  ~CoreLease() { budget_.release(count_); }
  CoreLease(const CoreLease &) = delete;
  CoreLease &operator=(const CoreLease &) = delete;

 private:
  CoreBudget &budget_;
  unsigned count_;
};

// Memory the analyses may use at once: most of what the machine has free.
double default_memory_budget_bytes();

}  // namespace pq::cli
