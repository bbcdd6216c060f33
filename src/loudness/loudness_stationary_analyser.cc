// The stationary loudness over a stream: the engine in an object that the
// caller owns, measuring every chunk, with the loudness of the whole
// recording from the finish call.
#include "core/analyser_checks.h"
#include "core/owned.h"
#include "core/workers.h"
#include "loudness/loudness_analysers.h"
#include "loudness/stationary_engine.h"
#include "loudness/third_octave_levels.h"
#include "psyquant.h"

struct pq_loudness_stationary_analyser : pq::analyser_state {
  pq::stationary_engine engine;
  pq::owned_object<pq::worker_pool> pool;  // null without threads
  pq_sound_field sound_field;
};

namespace {

using analyser_t = pq_loudness_stationary_analyser;

}  // namespace

namespace pq {

void skip_leading_silence(pq_loudness_stationary_analyser *analyser, std::uint64_t samples) {
  if (analyser == nullptr || analyser->engine.samples != 0) return;
  analyser->engine.samples = samples;
}

}  // namespace pq

extern "C" PQ_API pq_status pq_loudness_stationary_analyser_create(
    const pq_stream_settings *settings, pq_loudness_stationary_analyser **analyser) {
  return pq::create_analyser(settings, analyser, pq::sound_field_use::checked,
                             [](analyser_t &made, const pq_stream_settings &valid) {
                               const pq_status pool_status = pq::start_workers(
                                   static_cast<std::size_t>(valid.threads), &made.pool);
                               if (pool_status != PQ_OK) return pool_status;
                               pq::start_stationary_engine(made.engine);
                               made.sound_field = valid.sound_field;
                               return PQ_OK;
                             });
}

extern "C" PQ_API pq_status pq_loudness_stationary_analyser_memory(
    const pq_stream_settings *settings, size_t *held, size_t *peak) {
  return pq::analyser_memory<analyser_t>(
      settings, pq::sound_field_use::checked, held, peak, [](const pq_stream_settings &valid) {
        // The pool is all it allocates, and
        // a push allocates nothing.
        const std::size_t pool = pq::worker_pool_bytes(static_cast<std::size_t>(valid.threads));
        return pq::memory_figures{pool, pool};
      });
}

extern "C" PQ_API pq_status pq_loudness_stationary_analyser_push(
    pq_loudness_stationary_analyser *analyser, const double *samples, size_t count) {
  const pq_status open = pq::open_push(analyser);
  if (open != PQ_OK) return open;
  analyser_t &a = *analyser;
  if (samples == nullptr && count != 0) return PQ_ERR_NULL_POINTER;
  if (!pq::all_finite(samples, count)) return pq::fail_analyser(a, PQ_ERR_NON_FINITE_INPUT);
  const pq_status status = pq::add_stationary_samples(a.engine, a.pool.get(), samples, count);
  if (status != PQ_OK) return pq::fail_analyser(a, status);
  return PQ_OK;
}

extern "C" PQ_API pq_status
pq_loudness_stationary_analyser_finish(pq_loudness_stationary_analyser *analyser, double *loudness,
                                       double *specific, size_t specific_capacity) {
  const pq_status open = pq::open_push(analyser);
  if (open != PQ_OK) return open;
  analyser_t &a = *analyser;
  if (loudness == nullptr) return PQ_ERR_NULL_POINTER;
  if ((specific != nullptr && specific_capacity < PQ_BARK_POINTS) ||
      (specific == nullptr && specific_capacity != 0)) {
    return PQ_ERR_OUTPUT_TOO_SMALL;
  }
  if (a.engine.samples < pq::kMinLevelSamples) return pq::fail_analyser(a, PQ_ERR_INPUT_TOO_SHORT);
  const pq_status status =
      pq::stationary_loudness(a.engine, a.sound_field, loudness, specific, specific_capacity);
  if (status != PQ_OK) return pq::fail_analyser(a, status);
  a.finished = true;
  return PQ_OK;
}

extern "C" PQ_API pq_status
pq_loudness_stationary_analyser_reset(pq_loudness_stationary_analyser *analyser) {
  return pq::reset_analyser(analyser, [](analyser_t &a) { pq::start_stationary_engine(a.engine); });
}

extern "C" PQ_API pq_status
pq_loudness_stationary_analyser_destroy(pq_loudness_stationary_analyser **analyser) {
  return pq::destroy_analyser(analyser);
}
