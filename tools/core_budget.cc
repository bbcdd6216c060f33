/*
 * Hands out a fixed number of cores to threads that block until their turn comes, and estimates
 * the memory that may be used. acquire() puts a (position, ticket) pair into an ordered set and
 * sleeps until that pair is first and enough cores are free. release() gives cores back and wakes
 * all waiters, which check their own condition again.
 */
#include "core_budget.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

namespace pq::cli {

namespace {
constexpr double kShareOfAvailableMemory = 0.75;
constexpr double kFallbackBudgetBytes = 4.0 * 1024 * 1024 * 1024;
}  // namespace

CoreBudget::CoreBudget(unsigned cores) : cores_(std::max(1u, cores)), free_(cores_) {}

unsigned CoreBudget::acquire(unsigned count, std::uint64_t position) {
  // A request above the total could never be met, so with 8 cores 12 becomes 8; release() must get
  // the returned count.
  count = std::clamp(count, 1u, cores_);
  std::unique_lock<std::mutex> lock(mutex_);
  const std::pair<std::uint64_t, std::uint64_t> place(position, next_ticket_++);
  waiting_.insert(place);
  changed_.wait(lock, [&] { return *waiting_.begin() == place && free_ >= count; });
  waiting_.erase(waiting_.begin());
  free_ -= count;
  // The next in line may fit into the cores still free, so it must be woken here and not only by a
  // release.
  changed_.notify_all();
  return count;
}

void CoreBudget::release(unsigned count) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    free_ += count;
  }
  changed_.notify_all();
}

std::size_t CoreBudget::waiting() {
  std::lock_guard<std::mutex> lock(mutex_);
  return waiting_.size();
}

double default_memory_budget_bytes() {
  std::ifstream meminfo("/proc/meminfo");
  std::string line;
  while (std::getline(meminfo, line)) {
    std::istringstream fields(line);
    std::string key;
    double kib = 0.0;
    if (fields >> key >> kib && key == "MemAvailable:") {
      return kShareOfAvailableMemory * kib * 1024.0;
    }
  }
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  if (pages > 0 && page_size > 0) {
    return 0.5 * static_cast<double>(pages) * static_cast<double>(page_size);
  }
  return kFallbackBudgetBytes;
}

}  // namespace pq::cli
