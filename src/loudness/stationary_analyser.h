// The state behind a pq_loudness_stationary_analyser and the traits of its
// engine for core/analyser_shell.h, which the analyser and the one-shot
// export share.
#pragma once

#include <cstddef>

#include "core/analyser_checks.h"
#include "core/owned.h"
#include "core/workers.h"
#include "loudness/stationary_engine.h"
#include "loudness/third_octave_levels.h"
#include "psyquant.h"

struct pq_loudness_stationary_analyser : pq::analyser_state {
  pq::stationary_engine engine;
  pq::owned_object<pq::worker_pool> pool;  // null without threads
};

namespace pq {

// The outputs of finish: the loudness, and the optional pattern with its
// capacity (0 without one, PQ_BARK_POINTS or more with one).
struct stationary_result {
  double *loudness;
  double *specific;
  std::size_t specific_capacity;

  bool missing() const { return loudness == nullptr; }
  bool fits() const {
    return specific != nullptr ? specific_capacity >= PQ_BARK_POINTS : specific_capacity == 0;
  }
};

struct stationary_engine_traits {
  using Analyser = pq_loudness_stationary_analyser;
  using Result = stationary_result;
  static constexpr sound_field_use kField = sound_field_use::checked;

  static pq_status create(Analyser &a, const pq_stream_settings &settings) {
    const pq_status pool_status =
        start_workers(static_cast<std::size_t>(settings.threads), &a.pool);
    if (pool_status != PQ_OK) return pool_status;
    stationary_engine_create(a.engine, settings);
    return PQ_OK;
  }
  // The pool is all it allocates, and a push allocates nothing.
  static memory_figures memory(const pq_stream_settings &settings) {
    const std::size_t pool = worker_pool_bytes(static_cast<std::size_t>(settings.threads));
    return {pool, pool};
  }
  static void reset(Analyser &a) { stationary_engine_reset(a.engine); }
  static bool long_enough(const Analyser &a) { return a.engine.samples >= kMinLevelSamples; }
  static pq_status push(Analyser &a, const double *samples, std::size_t count) {
    return stationary_engine_push(a.engine, a.pool.get(), samples, count);
  }
  static pq_status finish(Analyser &a, const Result &result) {
    return stationary_engine_finish(a.engine, result.loudness, result.specific,
                                    result.specific_capacity);
  }
};

}  // namespace pq
