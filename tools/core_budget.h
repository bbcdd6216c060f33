// The cores of a call (-j N), shared by every thread that computes: the
// readers of the sounds and the runners of their analyses, each with the
// worker threads of its library analyser. A thread takes its cores before a
// step and gives them back after it.
//
// Waiting threads are served by how far they have come through their
// sound, the one furthest behind first, and in the order in which they
// asked when they stand level. Every analysis of a sound waits for the
// slowest one (its reader keeps only a few blocks ahead of it), so cores
// given to an analysis ahead of the others buy nothing while one behind
// holds them all up. The thread first in that order waits until its cores
// are free and no thread passes it meanwhile, so a step that needs many
// cores is not starved by steps that need one.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <utility>

namespace pq::cli {

class CoreBudget {
 public:
  // The position of a step served before every analysis: reading the
  // sounds, which all analyses wait for.
  static constexpr std::uint64_t kAheadOfAll = 0;

  explicit CoreBudget(unsigned cores);
  CoreBudget(const CoreBudget &) = delete;
  CoreBudget &operator=(const CoreBudget &) = delete;

  unsigned cores() const { return cores_; }
  // Blocks until `count` cores (at most all of them) are free and every
  // thread waiting with a lower `position` (samples of its sound at 48 kHz
  // analysed so far), or with the same one that asked earlier, is served;
  // then takes them.
  unsigned acquire(unsigned count, std::uint64_t position);
  void release(unsigned count);
  // Threads waiting in acquire().
  std::size_t waiting();

 private:
  const unsigned cores_;
  unsigned free_;
  std::uint64_t next_ticket_ = 0;
  // (position, ticket) of every waiting thread; the first is served next.
  std::set<std::pair<std::uint64_t, std::uint64_t>> waiting_;
  std::mutex mutex_;
  std::condition_variable changed_;
};

// Holds cores for the length of a scope.
class CoreLease {
 public:
  CoreLease(CoreBudget &budget, unsigned count, std::uint64_t position)
      : budget_(budget), count_(budget.acquire(count, position)) {}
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
