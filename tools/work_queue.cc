/*
 * Runs tasks on a fixed set of threads while keeping their stated memory needs within a budget.
 * Adding a task wakes the workers, each of which picks the best one that fits, runs it unlocked
 * and then gives its memory back. One mutex guards the queue, the running list and the counters,
 * and one condition variable announces every change to them.
 */
#include "work_queue.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace pq::cli {

namespace {
constexpr double kShareOfAvailableMemory = 0.75;
constexpr double kFallbackBudgetBytes = 4.0 * 1024 * 1024 * 1024;
}  // namespace

WorkQueue::WorkQueue(unsigned threads, double memory_budget_bytes)
    : memory_budget_(memory_budget_bytes) {
  // With no thread at all, added tasks would stay pending and wait_all would block forever.
  threads = std::max(1u, threads);
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

WorkQueue::~WorkQueue() {
  wait_all();
  {
    // Set under the lock, so a worker cannot miss it between its test and its sleep.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (auto &thread : threads_) thread.join();
}

void WorkQueue::add(Task task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.push_back(std::move(task));
    ++added_;
  }
  // Workers and wait_all share the condition variable, so waking just one could reach a thread
  // that cannot use the change.
  changed_.notify_all();
}

void WorkQueue::wait_all() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return pending_.empty() && running_.empty(); });
}

std::vector<RunningTask> WorkQueue::running(std::size_t &finished, std::size_t &added) const {
  std::lock_guard<std::mutex> lock(mutex_);
  finished = finished_;
  added = added_;
  std::vector<RunningTask> tasks;
  for (const auto &entry : running_) tasks.push_back(entry.second);
  return tasks;
}

// The caller must hold the mutex. The lowest group wins, then the highest cost, but only among
// tasks that fit: with 6 of 8 GB in use, a task of 3 is passed over for one of 2.
long WorkQueue::pick_locked() const {
  long best = -1;
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    const Task &task = pending_[i];
    // An idle queue accepts any task, so one larger than the whole budget runs alone instead of
    // waiting forever.
    const bool fits =
        running_.empty() || memory_in_flight_ + task.memory_bytes <= memory_budget_;
    if (!fits) continue;
    if (best < 0) {
      best = static_cast<long>(i);
      continue;
    }
    const Task &chosen = pending_[static_cast<std::size_t>(best)];
    if (task.group < chosen.group || (task.group == chosen.group && task.cost > chosen.cost)) {
      best = static_cast<long>(i);
    }
  }
  return best;
}

void WorkQueue::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    long index = -1;
    changed_.wait(lock, [&] {
      index = pick_locked();
      return index >= 0 || stopping_;
    });
    if (index < 0) return;  // stopping, nothing left
    Task task = std::move(pending_[static_cast<std::size_t>(index)]);
    pending_.erase(pending_.begin() + index);
    // Identifies the entry on removal, since positions in running_ shift as other tasks finish.
    const std::size_t id = next_id_++;
    running_.push_back({id, RunningTask{task.label, std::chrono::steady_clock::now()}});
    memory_in_flight_ += task.memory_bytes;
    lock.unlock();
    task.run();
    lock.lock();
    memory_in_flight_ -= task.memory_bytes;
    running_.erase(std::find_if(running_.begin(), running_.end(),
                                [id](const auto &entry) { return entry.first == id; }));
    ++finished_;
    // The released memory may let a waiting task fit.
    changed_.notify_all();
  }
}

double default_memory_budget_bytes() {
  std::ifstream meminfo("/proc/meminfo");
  std::string line;
  while (std::getline(meminfo, line)) {
    std::istringstream fields(line);
    std::string key;
    double kib = 0.0;
    if (fields >> key >> kib && key == "MemAvailable:") {
      // The figure is in KiB: 16000000 gives 0.75 * 16000000 * 1024 = 12288000000 bytes.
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
