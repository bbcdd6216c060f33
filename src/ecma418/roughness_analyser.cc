// The streaming ECMA-418-2 roughness analyser: the C interface around the
// engine, with the checks and the failed state that every analyser shares.
#include <cstdint>

#include "core/checks.h"
#include "core/constants.h"
#include "core/owned.h"
#include "ecma418/roughness_engine.h"
#include "psyquant.h"

struct pq_ecma_roughness_analyser {
  pq::ecma_roughness_engine engine;
};

namespace {

using pq::ECMA_BANDS;

// Frames that fit in `capacity` doubles.
std::uint64_t frames_that_fit(std::size_t capacity) { return capacity / ECMA_BANDS; }

// Checks a chunk for a sample that is not finite.
bool all_finite(const double *samples, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (!pq::is_finite_double(samples[i])) return false;
  }
  return true;
}

// Records a failure; the analyser reports it until reset.
pq_status fail(pq_ecma_roughness_analyser *analyser, pq_status status) {
  analyser->engine.failure = status;
  return status;
}

}  // namespace

extern "C" {

pq_status pq_ecma_roughness_analyser_create(const pq_stream_settings *settings,
                                            pq_ecma_roughness_analyser **analyser) {
  if (analyser == nullptr) return PQ_ERR_NULL_POINTER;
  *analyser = nullptr;
  if (settings == nullptr) return PQ_ERR_NULL_POINTER;
  if (settings->sample_rate != pq::kSampleRate) return PQ_ERR_INVALID_SAMPLE_RATE;
  if (!pq::is_valid_sound_field(settings->sound_field)) return PQ_ERR_INVALID_SOUND_FIELD;
  if (settings->threads < 0) return PQ_ERR_INVALID_ARGUMENT;
  pq::owned_object<pq_ecma_roughness_analyser> made =
      pq::allocate_object<pq_ecma_roughness_analyser>();
  if (!made) return PQ_ERR_NO_MEMORY;
  const pq_status status =
      pq::ecma_roughness_engine_init(&made->engine, settings->sound_field, settings->threads);
  if (status != PQ_OK) return status;
  *analyser = made.release();
  return PQ_OK;
}

pq_status pq_ecma_roughness_analyser_push_frames(const pq_ecma_roughness_analyser *analyser,
                                                 size_t count, size_t *frames) {
  if (analyser == nullptr || frames == nullptr) return PQ_ERR_NULL_POINTER;
  *frames = 0;
  if (analyser->engine.failure != PQ_OK) return analyser->engine.failure;
  if (analyser->engine.finished) return PQ_OK;
  *frames = static_cast<size_t>(pq::ecma_roughness_engine_push_frames(analyser->engine, count));
  return PQ_OK;
}

pq_status pq_ecma_roughness_analyser_finish_frames(const pq_ecma_roughness_analyser *analyser,
                                                   size_t *frames) {
  if (analyser == nullptr || frames == nullptr) return PQ_ERR_NULL_POINTER;
  *frames = 0;
  if (analyser->engine.failure != PQ_OK) return analyser->engine.failure;
  if (analyser->engine.finished) return PQ_OK;
  *frames = static_cast<size_t>(pq::ecma_roughness_engine_finish_frames(analyser->engine));
  return PQ_OK;
}

pq_status pq_ecma_roughness_analyser_push(pq_ecma_roughness_analyser *analyser,
                                          const double *samples, size_t count, double *roughness,
                                          size_t roughness_capacity, size_t *frames) {
  if (analyser == nullptr || frames == nullptr) return PQ_ERR_NULL_POINTER;
  *frames = 0;
  pq::ecma_roughness_engine &engine = analyser->engine;
  if (engine.failure != PQ_OK) return engine.failure;
  if (engine.finished) return PQ_ERR_INVALID_ARGUMENT;
  if ((samples == nullptr && count != 0) || (roughness == nullptr && roughness_capacity != 0)) {
    return PQ_ERR_NULL_POINTER;
  }
  const std::uint64_t needed = pq::ecma_roughness_engine_push_frames(engine, count);
  if (frames_that_fit(roughness_capacity) < needed) {
    *frames = static_cast<size_t>(needed);
    return PQ_ERR_OUTPUT_TOO_SMALL;
  }
  if (!all_finite(samples, count)) return fail(analyser, PQ_ERR_NON_FINITE_INPUT);
  std::uint64_t written = 0;
  const pq_status status =
      pq::ecma_roughness_engine_push(&engine, samples, count, roughness, &written);
  if (status != PQ_OK) return fail(analyser, status);
  *frames = static_cast<size_t>(written);
  return PQ_OK;
}

pq_status pq_ecma_roughness_analyser_finish(pq_ecma_roughness_analyser *analyser, double *roughness,
                                            size_t roughness_capacity, size_t *frames) {
  if (analyser == nullptr || frames == nullptr) return PQ_ERR_NULL_POINTER;
  *frames = 0;
  pq::ecma_roughness_engine &engine = analyser->engine;
  if (engine.failure != PQ_OK) return engine.failure;
  if (engine.finished) return PQ_ERR_INVALID_ARGUMENT;
  if (roughness == nullptr && roughness_capacity != 0) return PQ_ERR_NULL_POINTER;
  if (engine.recorded < pq::ECMA_ROUGHNESS_MIN_SAMPLES) {
    return fail(analyser, PQ_ERR_INPUT_TOO_SHORT);
  }
  const std::uint64_t needed = pq::ecma_roughness_engine_finish_frames(engine);
  if (frames_that_fit(roughness_capacity) < needed) {
    *frames = static_cast<size_t>(needed);
    return PQ_ERR_OUTPUT_TOO_SMALL;
  }
  std::uint64_t written = 0;
  const pq_status status = pq::ecma_roughness_engine_finish(&engine, roughness, &written);
  if (status != PQ_OK) return fail(analyser, status);
  *frames = static_cast<size_t>(written);
  return PQ_OK;
}

pq_status pq_ecma_roughness_analyser_reset(pq_ecma_roughness_analyser *analyser) {
  if (analyser == nullptr) return PQ_ERR_NULL_POINTER;
  pq::ecma_roughness_engine_reset(&analyser->engine);
  return PQ_OK;
}

pq_status pq_ecma_roughness_analyser_destroy(pq_ecma_roughness_analyser **analyser) {
  if (analyser == nullptr || *analyser == nullptr) return PQ_OK;
  pq::owned_object<pq_ecma_roughness_analyser> owned(*analyser);
  *analyser = nullptr;
  return PQ_OK;
}

}  // extern "C"
