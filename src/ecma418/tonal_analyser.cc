// The ECMA-418-2 tonality analyser: the stream engine behind the streaming
// contract (argument order, failed state, capacity refusal).
#include <cstdint>

#include "core/analyser_checks.h"
#include "ecma418/tonal_engine.h"

// Pairs the shared analyser state with the tonality engine it owns. The functions below check the
// caller's arguments, ask the engine how many frames a call will give, and refuse a buffer that is
// too small before any sample is consumed. Only then does the engine run, writing its frames
// straight into the caller's records.
struct pq_ecma_tonal_analyser : pq::analyser_state {
  pq::owned_tonal_engine engine;
};

namespace {

constexpr std::size_t kRecordValues = pq::kEcmaTonalValuesPerFrame;

// Records of 265 doubles: plane p of the n-th frame at 265 * n + 53 * p.
pq::ecma_tonal_frame_sink record_sink(double *records) {
  return {records, kRecordValues, pq::kEcmaBands};
}

// Dividing the capacity keeps a huge frame count from overflowing 265 * frames. A capacity of 529
// holds one frame and 530 holds two; zero frames fit even a capacity of 0.
bool fits(std::uint64_t frames, std::size_t capacity) { return frames <= capacity / kRecordValues; }

std::size_t as_count(std::uint64_t frames) { return static_cast<std::size_t>(frames); }

}  // namespace

pq_status pq_ecma_tonal_analyser_create(const pq_stream_settings *settings,
                                        pq_ecma_tonal_analyser **analyser) {
  // The engine stores the sound field without checking it, so the check has to happen here.
  return pq::create_analyser(settings, analyser, pq::sound_field_use::checked,
                             [](pq_ecma_tonal_analyser &made, const pq_stream_settings &valid) {
                               return pq::ecma_tonal_engine_create(valid.sound_field, valid.threads,
                                                                   &made.engine);
                             });
}

pq_status pq_ecma_tonal_analyser_push_frames(const pq_ecma_tonal_analyser *analyser, size_t count,
                                             size_t *frames) {
  // *frames is cleared even when the analyser is null.
  if (frames != nullptr) *frames = 0;
  return pq::query_frames(analyser, frames, [count](const pq_ecma_tonal_analyser &a) {
    return pq::ecma_tonal_engine_push_frames(*a.engine, count);
  });
}

pq_status pq_ecma_tonal_analyser_finish_frames(const pq_ecma_tonal_analyser *analyser,
                                               size_t *frames) {
  // *frames is cleared even when the analyser is null.
  if (frames != nullptr) *frames = 0;
  return pq::query_frames(analyser, frames, [](const pq_ecma_tonal_analyser &a) {
    return pq::ecma_tonal_engine_finish_frames(*a.engine);
  });
}

pq_status pq_ecma_tonal_analyser_push(pq_ecma_tonal_analyser *analyser, const double *samples,
                                      size_t count, double *records, size_t records_capacity,
                                      size_t *frames) {
  if (frames != nullptr) *frames = 0;
  const pq_status open = pq::open_frames_push(analyser, frames);
  if (open != PQ_OK) return open;
  // The engine takes null samples as a run of zeros, so a null pointer with a nonzero count must
  // stop here. Null records with zero capacity are accepted for a push that completes no frame.
  if ((samples == nullptr && count != 0) || (records == nullptr && records_capacity != 0)) {
    return PQ_ERR_NULL_POINTER;
  }
  // Taken before the push, which advances the engine's frames_written. A refusal for lack of room
  // leaves the engine untouched, so the same samples can be pushed again.
  const std::uint64_t needed = pq::ecma_tonal_engine_push_frames(*analyser->engine, count);
  if (!fits(needed, records_capacity)) {
    *frames = as_count(needed);
    return PQ_ERR_OUTPUT_TOO_SMALL;
  }
  if (!pq::all_finite(samples, count)) {
    return pq::fail_analyser(*analyser, PQ_ERR_NON_FINITE_INPUT);
  }
  pq::ecma_tonal_engine &engine = *analyser->engine;
  const pq_status status = pq::ecma_tonal_engine_push(engine, samples, count, record_sink(records));
  if (status != PQ_OK) return pq::fail_analyser(*analyser, status);
  // The engine still returns PQ_OK when a written value is not finite and only raises this flag,
  // which it clears at the start of each push or finish.
  if (engine.output_non_finite) return pq::fail_analyser(*analyser, PQ_ERR_NUMERICAL);
  *frames = as_count(needed);
  return PQ_OK;
}

pq_status pq_ecma_tonal_analyser_finish(pq_ecma_tonal_analyser *analyser, double *records,
                                        size_t records_capacity, size_t *frames) {
  if (frames != nullptr) *frames = 0;
  const pq_status open = pq::open_frames_push(analyser, frames);
  if (open != PQ_OK) return open;
  if (records == nullptr && records_capacity != 0) return PQ_ERR_NULL_POINTER;
  pq::ecma_tonal_engine &engine = *analyser->engine;
  const std::uint64_t needed = pq::ecma_tonal_engine_finish_frames(engine);
  if (!fits(needed, records_capacity)) {
    *frames = as_count(needed);
    return PQ_ERR_OUTPUT_TOO_SMALL;
  }
  // For a short signal the engine reports 0 frames, so the capacity test above lets it through to
  // this error.
  if (engine.input_count < pq::kEcmaTonalMinSamples) {
    return pq::fail_analyser(*analyser, PQ_ERR_INPUT_TOO_SHORT);
  }
  const pq_status status = pq::ecma_tonal_engine_finish(engine, record_sink(records));
  // Set whatever the status, since the engine has entered its finishing state and leaves it only
  // on a reset.
  analyser->finished = true;
  if (status != PQ_OK) return pq::fail_analyser(*analyser, status);
  if (engine.output_non_finite) return pq::fail_analyser(*analyser, PQ_ERR_NUMERICAL);
  *frames = as_count(needed);
  return PQ_OK;
}

pq_status pq_ecma_tonal_analyser_reset(pq_ecma_tonal_analyser *analyser) {
  // Keeps the plans, buffers and workers and clears only the signal's state.
  return pq::reset_analyser(
      analyser, [](pq_ecma_tonal_analyser &a) { pq::ecma_tonal_engine_reset(*a.engine); });
}

pq_status pq_ecma_tonal_analyser_destroy(pq_ecma_tonal_analyser **analyser) {
  return pq::destroy_analyser(analyser);
}
