#include "core/workers.h"

#include <chrono>
#include <climits>
#include <limits>

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace pq {
namespace {

// How long a waiting thread spins before it sleeps: longer than the
// serial stretch between two steps of an analyser, short enough that idle
// workers give their cores back soon.
constexpr std::chrono::microseconds kSpinTime{50};
// Spins between two looks at the clock.
constexpr int kSpinsPerClockLook = 64;

constexpr int kGenerationShift = 32;
constexpr std::uint64_t kUntakenMask = (std::uint64_t{1} << kGenerationShift) - 1;
// The most calls of one step; a longer run() is cut into several steps.
constexpr std::size_t kMostStepCalls = std::numeric_limits<std::uint32_t>::max();

std::uint64_t ticket_of(std::uint32_t generation, std::uint32_t untaken) {
  return (std::uint64_t{generation} << kGenerationShift) | untaken;
}

inline void pause_processor() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Sleeps while *word holds `expected` (or returns at once when it no longer
// does). It may also return early; callers look at the word again.
void sleep_while_equal(std::atomic<std::uint32_t> &word, std::uint32_t expected) {
#if defined(__linux__)
  static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                    std::atomic<std::uint32_t>::is_always_lock_free,
                "a futex word is a plain 32-bit integer");
  syscall(SYS_futex, reinterpret_cast<std::uint32_t *>(&word), FUTEX_WAIT_PRIVATE, expected,
          nullptr, nullptr, 0);
#else
  word.wait(expected, std::memory_order_relaxed);
#endif
}

void wake_sleepers(std::atomic<std::uint32_t> &word, int count) {
#if defined(__linux__)
  syscall(SYS_futex, reinterpret_cast<std::uint32_t *>(&word), FUTEX_WAKE_PRIVATE, count, nullptr,
          nullptr, 0);
#else
  if (count == 1) {
    word.notify_one();
  } else {
    word.notify_all();
  }
#endif
}

// Spins for up to kSpinTime until done() holds; tells whether it does.
template <class Done>
bool spin_until(Done done) {
  const auto give_up = std::chrono::steady_clock::now() + kSpinTime;
  for (;;) {
    for (int i = 0; i < kSpinsPerClockLook; ++i) {
      if (done()) return true;
      pause_processor();
    }
    if (std::chrono::steady_clock::now() >= give_up) return done();
  }
}

}  // namespace

worker_pool::worker_pool() = default;

worker_pool::~worker_pool() {
  stopping_.store(true, std::memory_order_relaxed);
  // The release of the new generation carries the stop to the workers.
  generation_.fetch_add(1, std::memory_order_seq_cst);
  if (sleeping_workers_.load(std::memory_order_seq_cst) > 0) wake_sleepers(generation_, INT_MAX);
  for (std::size_t t = 0; t < thread_count_; ++t) pthread_join(handles_[t], nullptr);
}

// With 0 threads the pool is still valid and run does the work in the caller. *pool is assigned on
// success only.
pq_status worker_pool::create(int threads, owned_object<worker_pool> *pool) {
  if (threads < 0) return PQ_ERR_INVALID_ARGUMENT;
  owned_object<worker_pool> made = allocate_object<worker_pool>();
  if (!made) return PQ_ERR_NO_MEMORY;
  const std::size_t wanted = static_cast<std::size_t>(threads);
  if (wanted > 0) {
    made->handles_ = allocate_array<pthread_t>(wanted);
    if (!made->handles_) return PQ_ERR_NO_MEMORY;
    for (std::size_t t = 0; t < wanted; ++t) {
      if (pthread_create(&made->handles_[t], nullptr, worker_main, made.get()) != 0) {
        return PQ_ERR_NO_MEMORY;  // the destructor joins those started
      }
      // Counts started threads only, so the destructor never joins an unset handle.
      made->thread_count_ = t + 1;
    }
  }
  *pool = std::move(made);
  return PQ_OK;
}

std::uint32_t worker_pool::await_generation(std::uint32_t seen) {
  const auto moved_on = [&] { return generation_.load(std::memory_order_acquire) != seen; };
  if (!spin_until(moved_on)) {
    // Announced before the last look, so that a caller that moves the
    // generation on after that look sees a sleeper to wake.
    sleeping_workers_.fetch_add(1, std::memory_order_seq_cst);
    while (generation_.load(std::memory_order_seq_cst) == seen)
      sleep_while_equal(generation_, seen);
    sleeping_workers_.fetch_sub(1, std::memory_order_relaxed);
  }
  return generation_.load(std::memory_order_acquire);
}

void worker_pool::work_on(std::uint32_t generation) {
  for (;;) {
    std::uint64_t ticket = ticket_.load(std::memory_order_acquire);
    do {
      if (static_cast<std::uint32_t>(ticket >> kGenerationShift) != generation) return;
      if ((ticket & kUntakenMask) == 0) return;
    } while (!ticket_.compare_exchange_weak(ticket, ticket - 1, std::memory_order_acquire,
                                            std::memory_order_acquire));
    // Holding an index of this step, the step's fields cannot change
    // until that index is done.
    const std::uint32_t untaken = static_cast<std::uint32_t>(ticket & kUntakenMask);
    task_(context_, first_ + (count_ - untaken));
    if (unfinished_.fetch_sub(1, std::memory_order_seq_cst) == 1 &&
        caller_sleeping_.load(std::memory_order_seq_cst)) {
      wake_sleepers(unfinished_, 1);
    }
  }
}

void *worker_pool::worker_main(void *self) {
  worker_pool &pool = *static_cast<worker_pool *>(self);
  std::uint32_t seen = 0;  // no step is published before the workers start
  for (;;) {
    seen = pool.await_generation(seen);
    if (pool.stopping_.load(std::memory_order_relaxed)) break;
    pool.work_on(seen);
  }
  return nullptr;
}

void worker_pool::await_step_done() {
  const auto done = [&] { return unfinished_.load(std::memory_order_acquire) == 0; };
  if (spin_until(done)) return;
  caller_sleeping_.store(true, std::memory_order_seq_cst);
  for (;;) {
    const std::uint32_t left = unfinished_.load(std::memory_order_seq_cst);
    if (left == 0) break;
    sleep_while_equal(unfinished_, left);
  }
  caller_sleeping_.store(false, std::memory_order_relaxed);
}

void worker_pool::run_step(std::size_t first, std::uint32_t count) {
  first_ = first;
  count_ = count;
  unfinished_.store(count, std::memory_order_relaxed);
  const std::uint32_t generation = generation_.load(std::memory_order_relaxed) + 1;
  ticket_.store(ticket_of(generation, count), std::memory_order_release);
  generation_.store(generation, std::memory_order_seq_cst);
  if (sleeping_workers_.load(std::memory_order_seq_cst) > 0) {
    const std::size_t helpers = count - 1 < thread_count_ ? count - 1 : thread_count_;
    wake_sleepers(generation_, static_cast<int>(helpers));
  }
  work_on(generation);
  await_step_done();
}

void worker_pool::run(std::size_t count, task_function task, void *context) {
  if (count == 0) return;
  if (thread_count_ == 0 || count == 1) {
    for (std::size_t i = 0; i < count; ++i) task(context, i);
    return;
  }
  task_ = task;
  context_ = context;
  for (std::size_t first = 0; first < count; first += kMostStepCalls) {
    const std::size_t left = count - first;
    run_step(first, static_cast<std::uint32_t>(left < kMostStepCalls ? left : kMostStepCalls));
  }
}

pq_status run_parts(worker_pool *pool, std::size_t parts, worker_pool::task_function task,
                    void *context, const pq_status *statuses, std::size_t status_count) {
  if (pool != nullptr) {
    pool->run(parts, task, context);
  } else {
    for (std::size_t p = 0; p < parts; ++p) task(context, p);
  }
  for (std::size_t i = 0; i < status_count; ++i) {
    if (statuses[i] != PQ_OK) return statuses[i];
  }
  return PQ_OK;
}

}  // namespace pq
