// A pool of worker threads running independent tasks. Tasks may add more
// tasks while they run. Among the tasks that are ready, the one with the
// lowest (group, -cost) starts first, provided its estimated memory fits
// beside the tasks already running (a task always starts when nothing else
// runs). The order only decides speed: tasks share no mutable data.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pq::cli {

struct Task {
  std::size_t group = 0;     // lower groups first (the sound's index)
  double cost = 0.0;         // larger first within a group
  double memory_bytes = 0.0; // estimated working memory
  std::string label;         // for the progress line
  std::function<void()> run; // must not throw
};

struct RunningTask {
  std::string label;
  std::chrono::steady_clock::time_point started;
};

class WorkQueue {
 public:
  WorkQueue(unsigned threads, double memory_budget_bytes);
  ~WorkQueue();  // waits for every task
  WorkQueue(const WorkQueue &) = delete;
  WorkQueue &operator=(const WorkQueue &) = delete;

  void add(Task task);
  // Blocks until every task, including those added meanwhile, has finished.
  void wait_all();
  // What runs now, and how many tasks have finished out of those added.
  std::vector<RunningTask> running(std::size_t &finished, std::size_t &added) const;

 private:
  void work();
  // Index into pending_ of the task to start next, or -1.
  long pick_locked() const;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Task> pending_;
  std::vector<std::pair<std::size_t, RunningTask>> running_;  // id, task
  double memory_in_flight_ = 0.0;
  double memory_budget_ = 0.0;
  std::size_t next_id_ = 0;
  std::size_t added_ = 0;
  std::size_t finished_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Memory the analyses may use at once: most of what the machine has free.
double default_memory_budget_bytes();

}  // namespace pq::cli
