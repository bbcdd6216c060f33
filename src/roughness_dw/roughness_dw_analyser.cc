// The streaming analyser of the roughness after Daniel and Weber.
#include "core/checks.h"
#include "core/owned.h"
#include "psyquant.h"
#include "roughness_dw/dw_analyser.h"

namespace {

bool all_finite(const double *samples, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (!pq::is_finite_double(samples[i])) return false;
  }
  return true;
}

}  // namespace

extern "C" {

pq_status pq_roughness_dw_analyser_create(const pq_stream_settings *settings,
                                          pq_roughness_dw_analyser **analyser) {
  if (analyser != nullptr) *analyser = nullptr;
  if (settings == nullptr || analyser == nullptr) return PQ_ERR_NULL_POINTER;
  if (settings->sample_rate != PQ_SAMPLE_RATE) return PQ_ERR_INVALID_SAMPLE_RATE;
  if (settings->threads < 0) return PQ_ERR_INVALID_ARGUMENT;
  pq::owned_object<pq_roughness_dw_analyser> made = pq::allocate_object<pq_roughness_dw_analyser>();
  if (!made) return PQ_ERR_NO_MEMORY;
  const pq_status status = pq::dw_stream_build(made->stream, settings->threads);
  if (status != PQ_OK) return status;
  *analyser = made.release();
  return PQ_OK;
}

pq_status pq_roughness_dw_analyser_push_frames(const pq_roughness_dw_analyser *analyser,
                                               size_t count, size_t *frames) {
  if (analyser == nullptr || frames == nullptr) return PQ_ERR_NULL_POINTER;
  *frames = 0;
  if (analyser->failure != PQ_OK) return analyser->failure;
  if (!analyser->finished) *frames = pq::dw_stream_push_frames(analyser->stream, count);
  return PQ_OK;
}

pq_status pq_roughness_dw_analyser_finish_frames(const pq_roughness_dw_analyser *analyser,
                                                 size_t *frames) {
  if (analyser == nullptr || frames == nullptr) return PQ_ERR_NULL_POINTER;
  *frames = 0;
  // Every frame is written by the push that completes it.
  return analyser->failure;
}

pq_status pq_roughness_dw_analyser_push(pq_roughness_dw_analyser *analyser, const double *samples,
                                        size_t count, double *roughness, size_t roughness_capacity,
                                        size_t *frames) {
  if (analyser == nullptr || frames == nullptr) return PQ_ERR_NULL_POINTER;
  *frames = 0;
  if (analyser->failure != PQ_OK) return analyser->failure;
  if (analyser->finished) return PQ_ERR_INVALID_ARGUMENT;
  if ((samples == nullptr && count != 0) || (roughness == nullptr && roughness_capacity != 0)) {
    return PQ_ERR_NULL_POINTER;
  }
  const std::size_t required = pq::dw_stream_push_frames(analyser->stream, count);
  if (roughness_capacity < required) {
    *frames = required;
    return PQ_ERR_OUTPUT_TOO_SMALL;
  }
  if (!all_finite(samples, count)) {
    analyser->failure = PQ_ERR_NON_FINITE_INPUT;
    return analyser->failure;
  }
  std::size_t written = 0;
  const pq_status status =
      pq::dw_stream_push(analyser->stream, samples, count, roughness, &written);
  if (status != PQ_OK) {
    analyser->failure = status;
    return status;
  }
  *frames = written;
  return PQ_OK;
}

pq_status pq_roughness_dw_analyser_finish(pq_roughness_dw_analyser *analyser, double *roughness,
                                          size_t roughness_capacity, size_t *frames) {
  if (analyser == nullptr || frames == nullptr) return PQ_ERR_NULL_POINTER;
  *frames = 0;
  if (analyser->failure != PQ_OK) return analyser->failure;
  if (analyser->finished) return PQ_ERR_INVALID_ARGUMENT;
  if (roughness == nullptr && roughness_capacity != 0) return PQ_ERR_NULL_POINTER;
  if (!pq::dw_stream_is_long_enough(analyser->stream)) {
    analyser->failure = PQ_ERR_INPUT_TOO_SHORT;
    return analyser->failure;
  }
  analyser->finished = true;
  return PQ_OK;
}

pq_status pq_roughness_dw_analyser_reset(pq_roughness_dw_analyser *analyser) {
  if (analyser == nullptr) return PQ_ERR_NULL_POINTER;
  pq::dw_stream_restart(analyser->stream);
  analyser->failure = PQ_OK;
  analyser->finished = false;
  return PQ_OK;
}

pq_status pq_roughness_dw_analyser_destroy(pq_roughness_dw_analyser **analyser) {
  if (analyser == nullptr) return PQ_OK;
  pq::owned_object<pq_roughness_dw_analyser> released(*analyser);
  *analyser = nullptr;
  return PQ_OK;
}

}  // extern "C"
