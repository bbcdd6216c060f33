// The streaming analyser of the Aures tonality.
#include "core/checks.h"
#include "core/owned.h"
#include "psyquant.h"
#include "tonality_aures/aures_analyser.h"

namespace {

bool all_finite(const double *samples, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (!pq::is_finite_double(samples[i])) return false;
  }
  return true;
}

}  // namespace

extern "C" {

pq_status pq_tonality_aures_analyser_create(const pq_stream_settings *settings,
                                            pq_tonality_aures_analyser **analyser) {
  if (analyser != nullptr) *analyser = nullptr;
  if (settings == nullptr || analyser == nullptr) return PQ_ERR_NULL_POINTER;
  if (settings->sample_rate != PQ_SAMPLE_RATE) return PQ_ERR_INVALID_SAMPLE_RATE;
  if (!pq::is_valid_sound_field(settings->sound_field)) return PQ_ERR_INVALID_SOUND_FIELD;
  if (settings->threads < 0) return PQ_ERR_INVALID_ARGUMENT;
  pq::owned_object<pq_tonality_aures_analyser> made =
      pq::allocate_object<pq_tonality_aures_analyser>();
  if (!made) return PQ_ERR_NO_MEMORY;
  const pq_status status =
      pq::aures_stream_build(made->stream, settings->sound_field, settings->threads);
  if (status != PQ_OK) return status;
  *analyser = made.release();
  return PQ_OK;
}

pq_status pq_tonality_aures_analyser_push_frames(const pq_tonality_aures_analyser *analyser,
                                                 size_t count, size_t *frames) {
  if (analyser == nullptr || frames == nullptr) return PQ_ERR_NULL_POINTER;
  *frames = 0;
  if (analyser->failure != PQ_OK) return analyser->failure;
  if (!analyser->finished) *frames = pq::aures_stream_push_frames(analyser->stream, count);
  return PQ_OK;
}

pq_status pq_tonality_aures_analyser_finish_frames(const pq_tonality_aures_analyser *analyser,
                                                   size_t *frames) {
  if (analyser == nullptr || frames == nullptr) return PQ_ERR_NULL_POINTER;
  *frames = 0;
  // Every frame is written by the push that completes it.
  return analyser->failure;
}

pq_status pq_tonality_aures_analyser_push(pq_tonality_aures_analyser *analyser,
                                          const double *samples, size_t count, double *tonality,
                                          size_t tonality_capacity, size_t *frames) {
  if (analyser == nullptr || frames == nullptr) return PQ_ERR_NULL_POINTER;
  *frames = 0;
  if (analyser->failure != PQ_OK) return analyser->failure;
  if (analyser->finished) return PQ_ERR_INVALID_ARGUMENT;
  if ((samples == nullptr && count != 0) || (tonality == nullptr && tonality_capacity != 0)) {
    return PQ_ERR_NULL_POINTER;
  }
  const std::size_t required = pq::aures_stream_push_frames(analyser->stream, count);
  if (tonality_capacity < required) {
    *frames = required;
    return PQ_ERR_OUTPUT_TOO_SMALL;
  }
  if (!all_finite(samples, count)) {
    analyser->failure = PQ_ERR_NON_FINITE_INPUT;
    return analyser->failure;
  }
  std::size_t written = 0;
  const pq_status status =
      pq::aures_stream_push(analyser->stream, samples, count, tonality, &written);
  if (status != PQ_OK) {
    analyser->failure = status;
    return status;
  }
  *frames = written;
  return PQ_OK;
}

pq_status pq_tonality_aures_analyser_finish(pq_tonality_aures_analyser *analyser, double *tonality,
                                            size_t tonality_capacity, size_t *frames) {
  if (analyser == nullptr || frames == nullptr) return PQ_ERR_NULL_POINTER;
  *frames = 0;
  if (analyser->failure != PQ_OK) return analyser->failure;
  if (analyser->finished) return PQ_ERR_INVALID_ARGUMENT;
  if (tonality == nullptr && tonality_capacity != 0) return PQ_ERR_NULL_POINTER;
  if (!pq::aures_stream_is_long_enough(analyser->stream)) {
    analyser->failure = PQ_ERR_INPUT_TOO_SHORT;
    return analyser->failure;
  }
  analyser->finished = true;
  return PQ_OK;
}

pq_status pq_tonality_aures_analyser_reset(pq_tonality_aures_analyser *analyser) {
  if (analyser == nullptr) return PQ_ERR_NULL_POINTER;
  pq::aures_stream_restart(analyser->stream);
  analyser->failure = PQ_OK;
  analyser->finished = false;
  return PQ_OK;
}

pq_status pq_tonality_aures_analyser_destroy(pq_tonality_aures_analyser **analyser) {
  if (analyser == nullptr) return PQ_OK;
  pq::owned_object<pq_tonality_aures_analyser> released(*analyser);
  *analyser = nullptr;
  return PQ_OK;
}

}  // extern "C"
