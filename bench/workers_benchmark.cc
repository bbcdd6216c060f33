// The hand-off cost of the analysers' worker pool: one run() of a step of
// one call per thread (the workers and the caller), each call busy for
// kCallWork, so that every thread must take one. `hand_off_us` is the time
// of a run() less that of one call: the publishing of the step, the waking
// of the workers and the wait for the last call.
//
// The pool of mutex and two condition variables that this one replaced
// took 4 / 6 / 17 / 36 / 50-60 us per run() at 1 / 2 / 4 / 8 / 13 workers
// on this machine (AMD Zen 3, 15 cores).
//
// BM_WorkerPoolHandOff runs step after step, as an analyser's push does:
// the workers are spinning when the next step comes. BM_WorkerPoolWakeUp
// lets them fall asleep between steps, as between two pushes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <thread>
#include <vector>

#include "core/workers.h"

namespace {

constexpr std::chrono::microseconds kCallWork{5};

struct call_marks {
  std::vector<std::size_t> marks;  // one slot per call, written by it alone
};

void mark_call(void *context, std::size_t index) {
  call_marks &calls = *static_cast<call_marks *>(context);
  const auto end = std::chrono::steady_clock::now() + kCallWork;
  while (std::chrono::steady_clock::now() < end) ++calls.marks[index];
}

void report_hand_off(benchmark::State &state, double seconds) {
  const double per_run_us = seconds / static_cast<double>(state.iterations()) * 1e6;
  state.counters["hand_off_us"] = per_run_us - static_cast<double>(kCallWork.count());
}

pq::owned_object<pq::worker_pool> started_pool(benchmark::State &state) {
  pq::owned_object<pq::worker_pool> pool;
  if (pq::worker_pool::create(static_cast<int>(state.range(0)), &pool) != PQ_OK) {
    state.SkipWithError("the workers could not be started");
  }
  return pool;
}

void BM_WorkerPoolHandOff(benchmark::State &state) {
  pq::owned_object<pq::worker_pool> pool = started_pool(state);
  if (!pool) return;
  const std::size_t calls = pool->threads() + 1;
  call_marks context{std::vector<std::size_t>(calls, 0)};
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) pool->run(calls, mark_call, &context);
  report_hand_off(state,
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  benchmark::DoNotOptimize(context.marks.data());
}

void BM_WorkerPoolWakeUp(benchmark::State &state) {
  pq::owned_object<pq::worker_pool> pool = started_pool(state);
  if (!pool) return;
  const std::size_t calls = pool->threads() + 1;
  call_marks context{std::vector<std::size_t>(calls, 0)};
  double seconds = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    pool->run(calls, mark_call, &context);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  report_hand_off(state, seconds);
  benchmark::DoNotOptimize(context.marks.data());
}

void over_workers(benchmark::internal::Benchmark *b) {
  b->ArgNames({"workers"})->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(13)->UseRealTime();
  b->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(BM_WorkerPoolHandOff)->Apply(over_workers);
BENCHMARK(BM_WorkerPoolWakeUp)->Apply(over_workers)->Iterations(500);
