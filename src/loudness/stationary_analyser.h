// The state behind a pq_loudness_stationary_analyser and the traits of its
// engine for core/analyser_shell.h, which the analyser and the one-shot
// export share.
#pragma once

#include <cstddef>

#include "core/analyser_checks.h"
#include "core/owned.h"
#include "core/workers.h"
#include "loudness/pooled_analyser.h"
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

struct stationary_engine_traits
    : pooled_analyser_traits<pq_loudness_stationary_analyser, stationary_engine_create> {
  using Result = stationary_result;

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
