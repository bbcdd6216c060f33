// What the two loudness analysers share: the engine and its working memory
// live in the analyser object, with a pool of workers when threads are
// asked for. The pool is all they allocate, and a push allocates nothing.
#pragma once

#include <cstddef>

#include "core/analyser_checks.h"
#include "core/workers.h"
#include "psyquant.h"

namespace pq {

// A is the analyser, with members `engine` and `pool`; CreateEngine is the
// family's void create(Engine &, const pq_stream_settings &).
template <class A, auto CreateEngine>
struct pooled_analyser_traits {
  using Analyser = A;
  static constexpr sound_field_use kField = sound_field_use::checked;

  static pq_status create(Analyser &a, const pq_stream_settings &settings) {
    const pq_status pool_status =
        start_workers(static_cast<std::size_t>(settings.threads), &a.pool);
    if (pool_status != PQ_OK) return pool_status;
    CreateEngine(a.engine, settings);
    return PQ_OK;
  }
  static memory_figures memory(const pq_stream_settings &settings) {
    const std::size_t pool = worker_pool_bytes(static_cast<std::size_t>(settings.threads));
    return {pool, pool};
  }
};

}  // namespace pq
