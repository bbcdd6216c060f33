// The time-varying loudness over a stream: the engine in an object that the
// caller owns, fed chunk by chunk, writing each frame as its instant is
// reached.
#include "core/analyser_checks.h"
#include "core/analyser_shell.h"
#include "core/checks.h"
#include "core/owned.h"
#include "core/workers.h"
#include "loudness/loudness_analysers.h"
#include "loudness/loudness_time_engine.h"
#include "psyquant.h"

struct pq_loudness_time_analyser : pq::analyser_state {
  pq::time_loudness_engine engine;
  pq::time_loudness_slice slice;
  pq::owned_object<pq::worker_pool> pool;  // null without threads
};

namespace {

// The two buffers of a push or finish: totals, and patterns of 240 values.
struct loudness_frames {
  double *loudness;
  std::size_t loudness_capacity;
  double *specific;
  std::size_t specific_capacity;

  bool null_with_room() const {
    return (loudness == nullptr && loudness_capacity != 0) ||
           (specific == nullptr && specific_capacity != 0);
  }
  bool holds(std::uint64_t frames) const {
    std::size_t pattern_values = 0;
    return loudness_capacity >= frames &&
           pq::checked_size_mul(static_cast<std::size_t>(frames), pq::kPatternPoints,
                                &pattern_values) &&
           specific_capacity >= pattern_values;
  }
};

struct time_engine_traits {
  using Analyser = pq_loudness_time_analyser;
  using Output = loudness_frames;
  static constexpr pq::sound_field_use kField = pq::sound_field_use::checked;

  static pq_status create(Analyser &a, const pq_stream_settings &settings) {
    const pq_status pool_status =
        pq::start_workers(static_cast<std::size_t>(settings.threads), &a.pool);
    if (pool_status != PQ_OK) return pool_status;
    pq::time_loudness_engine_create(a.engine, settings);
    return PQ_OK;
  }
  // The engine and the slice live in the analyser object; the pool is all
  // it allocates, and a push allocates nothing.
  static pq::memory_figures memory(const pq_stream_settings &settings) {
    const std::size_t pool = pq::worker_pool_bytes(static_cast<std::size_t>(settings.threads));
    return {pool, pool};
  }
  static void reset(Analyser &a) { pq::time_loudness_engine_reset(a.engine); }
  static std::uint64_t push_frames(const Analyser &a, std::size_t count) {
    return pq::time_loudness_engine_push_frames(a.engine, count);
  }
  // Every frame is written by the push that reaches its instant.
  static std::uint64_t finish_frames(const Analyser &) { return 0; }
  static bool long_enough(const Analyser &a) { return a.engine.samples != 0; }
  static pq_status push(Analyser &a, const double *samples, std::size_t count, const Output &out,
                        std::size_t *written) {
    const std::size_t due = pq::time_loudness_engine_push_frames(a.engine, count);
    const pq_status status = pq::time_loudness_engine_push(a.engine, a.slice, a.pool.get(), samples,
                                                           count, out.loudness, out.specific);
    if (status != PQ_OK) return status;
    *written = due;
    return PQ_OK;
  }
  static pq_status finish(Analyser &, const Output &, std::size_t *written) {
    *written = 0;
    return PQ_OK;
  }
};

using shell = pq::analyser_shell<time_engine_traits>;

}  // namespace

namespace pq {

void skip_leading_silence(pq_loudness_time_analyser *analyser, std::uint64_t samples) {
  if (analyser == nullptr || analyser->engine.samples != 0 || samples == 0) return;
  analyser->engine.samples = samples;
  analyser->engine.started = true;
}

}  // namespace pq

extern "C" PQ_API pq_status pq_loudness_time_analyser_create(const pq_stream_settings *settings,
                                                             pq_loudness_time_analyser **analyser) {
  return shell::create(settings, analyser);
}

pq_status pq_loudness_time_analyser_memory(const pq_stream_settings *settings, size_t *held,
                                           size_t *peak) {
  return shell::memory(settings, held, peak);
}

extern "C" PQ_API pq_status pq_loudness_time_analyser_push_frames(
    const pq_loudness_time_analyser *analyser, size_t count, size_t *frames) {
  return shell::push_frames(analyser, count, frames);
}

extern "C" PQ_API pq_status
pq_loudness_time_analyser_finish_frames(const pq_loudness_time_analyser *analyser, size_t *frames) {
  return shell::finish_frames(analyser, frames);
}

extern "C" PQ_API pq_status pq_loudness_time_analyser_push(
    pq_loudness_time_analyser *analyser, const double *samples, size_t count, double *loudness,
    size_t loudness_capacity, double *specific, size_t specific_capacity, size_t *frames) {
  return shell::push(analyser, samples, count,
                     {loudness, loudness_capacity, specific, specific_capacity}, frames);
}

extern "C" PQ_API pq_status pq_loudness_time_analyser_finish(
    pq_loudness_time_analyser *analyser, double *loudness, size_t loudness_capacity,
    double *specific, size_t specific_capacity, size_t *frames) {
  return shell::finish(analyser, {loudness, loudness_capacity, specific, specific_capacity},
                       frames);
}

extern "C" PQ_API pq_status pq_loudness_time_analyser_reset(pq_loudness_time_analyser *analyser) {
  return shell::reset(analyser);
}

extern "C" PQ_API pq_status
pq_loudness_time_analyser_destroy(pq_loudness_time_analyser **analyser) {
  return shell::destroy(analyser);
}
