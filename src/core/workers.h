// Worker threads that an analyser owns when its caller asks for them.
//
// run() hands out the indices 0 .. count-1 of one step to the workers and to
// the calling thread, and returns when every index is done. Each index must
// write only its own results, so the results never depend on which thread
// ran which index, nor on the number of threads. The pool takes no lock that
// its caller could hold, starts no work of its own, and its destructor stops
// and joins every worker.
//
// A step is handed over through atomics alone: the caller publishes it by
// moving a generation counter on, workers that wait for it spin on that
// counter for a few tens of microseconds and then sleep on it (a futex),
// and the caller waits for the last index the same way. Every
// happens-before edge between the caller and a worker is an acquire/release
// pair on these atomics; the sleeps only save the processor.
//
// Threads are started with pthread_create on the caller's thread, so that a
// refused thread is a status (PQ_ERR_NO_MEMORY) and not an exception.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/owned.h"
#include "psyquant.h"

namespace pq {

class worker_pool {
 public:
  using task_function = void (*)(void *context, std::size_t index);

  // Starts `threads` workers (0: none, run() then works on the calling
  // thread alone). PQ_ERR_NO_MEMORY when memory or a thread is refused;
  // nothing is left running then.
  static pq_status create(int threads, owned_object<worker_pool> *pool);

  worker_pool(const worker_pool &) = delete;
  worker_pool &operator=(const worker_pool &) = delete;
  ~worker_pool();

  std::size_t threads() const { return thread_count_; }

  // Calls task(context, i) once for every i < count, on any thread, and
  // returns when all calls have returned.
  void run(std::size_t count, task_function task, void *context);

  worker_pool();  // for allocate_object; use create()

 private:
  static constexpr std::size_t kCacheLineBytes = 64;

  static void *worker_main(void *self);
  void run_step(std::size_t first, std::uint32_t count);
  std::uint32_t await_generation(std::uint32_t seen);
  void work_on(std::uint32_t generation);
  void await_step_done();

  owned_array<pthread_t> handles_;
  std::size_t thread_count_ = 0;

  // The step being run, written by the caller before it publishes the
  // step's generation and read by a worker only once it holds an index of
  // that generation, so never while the caller writes them.
  task_function task_ = nullptr;
  void *context_ = nullptr;
  std::size_t first_ = 0;    // index of the step's first call
  std::uint32_t count_ = 0;  // calls in the step

  // The atomics that all threads write are kept a cache line apart from
  // those that waiting threads read (the pool comes from malloc, so the
  // gaps stand in for an alignment it could not honour).
  [[maybe_unused]] char gap_before_generation_[kCacheLineBytes];
  // Moved on for every step and at the stop; workers sleep on it.
  std::atomic<std::uint32_t> generation_{0};
  std::atomic<std::uint32_t> sleeping_workers_{0};
  std::atomic<bool> stopping_{false};
  // The generation in the high half and the indices not yet taken in the
  // low half, so that a worker still on an older step can take nothing.
  [[maybe_unused]] char gap_before_ticket_[kCacheLineBytes];
  std::atomic<std::uint64_t> ticket_{0};
  // Calls of the step not yet returned; the caller sleeps on it.
  [[maybe_unused]] char gap_before_unfinished_[kCacheLineBytes];
  std::atomic<std::uint32_t> unfinished_{0};
  std::atomic<bool> caller_sleeping_{false};
};

// One parallel step: task(context, p) once for every part p < parts, on the
// pool's workers and the calling thread when there is a pool, else on the
// calling thread in part order. The parts record how they ended in
// statuses[0 .. status_count) (statuses may be null when status_count is
// 0); the step returns the first of them that is not PQ_OK, in index order,
// so the outcome depends neither on the threads nor on which part ran
// first.
pq_status run_parts(worker_pool *pool, std::size_t parts, worker_pool::task_function task,
                    void *context, const pq_status *statuses = nullptr,
                    std::size_t status_count = 0);

// The heap of a pool of `threads` workers, besides their stacks: the pool
// object and a thread handle per worker; none without workers.
inline std::size_t worker_pool_bytes(std::size_t threads) {
  if (threads == 0) return 0;
  return sizeof(worker_pool) + threads * sizeof(pthread_t);
}

// Starts `threads` workers in *pool when any are asked for; with none the
// pool stays null and the work runs on the calling thread alone.
inline pq_status start_workers(std::size_t threads, owned_object<worker_pool> *pool) {
  if (threads == 0) return PQ_OK;
  return worker_pool::create(static_cast<int>(threads), pool);
}

}  // namespace pq
