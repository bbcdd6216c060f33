// The streaming ECMA-418-2 roughness analyser: the C interface around the
// engine, with the checks and the failed state that every analyser shares.
#include <cstdint>

#include "core/analyser_checks.h"
#include "core/constants.h"
#include "ecma418/roughness_engine.h"
#include "psyquant.h"

// Joins the roughness engine to the shared analyser state behind a C handle. Push and finish check
// that the analyser is open and the pointers are usable, then compare the frames due with the
// caller's room before the engine advances. A buffer that is too small therefore leaves the engine
// untouched: the needed count comes back in `frames`, and the same call can be repeated with more
// room.
struct pq_ecma_roughness_analyser : pq::analyser_state {
  pq::ecma_roughness_engine engine;
};

namespace {

using pq::kEcmaBands;

// Frames that fit in `capacity` doubles.
std::uint64_t frames_that_fit(std::size_t capacity) { return capacity / kEcmaBands; }

}  // namespace

extern "C" {

pq_status pq_ecma_roughness_analyser_create(const pq_stream_settings *settings,
                                            pq_ecma_roughness_analyser **analyser) {
  return pq::create_analyser(settings, analyser, pq::sound_field_use::checked,
                             [](pq_ecma_roughness_analyser &made, const pq_stream_settings &valid) {
                               // `threads` counts workers beside the calling thread, so 0 runs
                               // every band group in the caller; the engine rejects a negative
                               // count.
                               return pq::ecma_roughness_engine_init(
                                   &made.engine, valid.sound_field, valid.threads);
                             });
}

pq_status pq_ecma_roughness_analyser_push_frames(const pq_ecma_roughness_analyser *analyser,
                                                 size_t count, size_t *frames) {
  return pq::query_frames(analyser, frames, [count](const pq_ecma_roughness_analyser &a) {
    return pq::ecma_roughness_engine_push_frames(a.engine, count);
  });
}

pq_status pq_ecma_roughness_analyser_finish_frames(const pq_ecma_roughness_analyser *analyser,
                                                   size_t *frames) {
  return pq::query_frames(analyser, frames, [](const pq_ecma_roughness_analyser &a) {
    return pq::ecma_roughness_engine_finish_frames(a.engine);
  });
}

pq_status pq_ecma_roughness_analyser_push(pq_ecma_roughness_analyser *analyser,
                                          const double *samples, size_t count, double *roughness,
                                          size_t roughness_capacity, size_t *frames) {
  const pq_status open = pq::open_frames_push(analyser, frames);
  if (open != PQ_OK) return open;
  // A null `roughness` with capacity 0 is valid, and the push succeeds as long as no frame becomes
  // final.
  if ((samples == nullptr && count != 0) || (roughness == nullptr && roughness_capacity != 0)) {
    return PQ_ERR_NULL_POINTER;
  }
  pq::ecma_roughness_engine &engine = analyser->engine;
  // After a reset, 8192 samples settle two blocks and need no room; one more settles a third and
  // releases the frames up to block 1.
  const std::uint64_t needed = pq::ecma_roughness_engine_push_frames(engine, count);
  if (frames_that_fit(roughness_capacity) < needed) {
    *frames = static_cast<size_t>(needed);
    return PQ_ERR_OUTPUT_TOO_SMALL;
  }
  // Scanned before the engine runs, because a NaN would stay in the filter states and the running
  // block energies.
  if (!pq::all_finite(samples, count)) {
    return pq::fail_analyser(*analyser, PQ_ERR_NON_FINITE_INPUT);
  }
  std::uint64_t written = 0;
  const pq_status status =
      pq::ecma_roughness_engine_push(&engine, samples, count, roughness, &written);
  // The engine may have consumed part of the input by now, so the push cannot be repeated.
  if (status != PQ_OK) return pq::fail_analyser(*analyser, status);
  *frames = static_cast<size_t>(written);
  return PQ_OK;
}

pq_status pq_ecma_roughness_analyser_finish(pq_ecma_roughness_analyser *analyser, double *roughness,
                                            size_t roughness_capacity, size_t *frames) {
  const pq_status open = pq::open_frames_push(analyser, frames);
  if (open != PQ_OK) return open;
  if (roughness == nullptr && roughness_capacity != 0) return PQ_ERR_NULL_POINTER;
  pq::ecma_roughness_engine &engine = analyser->engine;
  // Below the minimum the engine reports 0 frames, which would pass the room check; with nothing
  // recorded, its last block index would then wrap below zero.
  if (engine.progress.recorded < pq::kEcmaRoughnessMinSamples) {
    return pq::fail_analyser(*analyser, PQ_ERR_INPUT_TOO_SHORT);
  }
  const std::uint64_t needed = pq::ecma_roughness_engine_finish_frames(engine);
  if (frames_that_fit(roughness_capacity) < needed) {
    *frames = static_cast<size_t>(needed);
    return PQ_ERR_OUTPUT_TOO_SMALL;
  }
  // Set only once the room is known to suffice, since the engine's finish fixes the last block and
  // cannot run twice.
  analyser->finished = true;
  std::uint64_t written = 0;
  const pq_status status = pq::ecma_roughness_engine_finish(&engine, roughness, &written);
  if (status != PQ_OK) return pq::fail_analyser(*analyser, status);
  *frames = static_cast<size_t>(written);
  return PQ_OK;
}

pq_status pq_ecma_roughness_analyser_reset(pq_ecma_roughness_analyser *analyser) {
  // The engine keeps its buffers, transform plans, threads and sound field; progress, filter
  // states and energies start over.
  return pq::reset_analyser(
      analyser, [](pq_ecma_roughness_analyser &a) { pq::ecma_roughness_engine_reset(&a.engine); });
}

pq_status pq_ecma_roughness_analyser_destroy(pq_ecma_roughness_analyser **analyser) {
  return pq::destroy_analyser(analyser);
}

}  // extern "C"
