// The ECMA-418-2 tonality analyser: the stream engine behind the streaming
// contract (argument order, failed state, capacity refusal).
#include <cstdint>

#include "core/checks.h"
#include "core/owned.h"
#include "ecma418/tonal_engine.h"

struct pq_ecma_tonal_analyser {
  pq::owned_tonal_engine engine;
  pq_status failure = PQ_OK;
  bool finished = false;
};

namespace {

constexpr std::size_t kRecordValues = pq::ECMA_TONAL_VALUES_PER_FRAME;

// Records of 265 doubles: plane p of the n-th frame at 265 * n + 53 * p.
pq::ecma_tonal_frame_sink record_sink(double *records) {
  return {records, kRecordValues, pq::ECMA_BANDS};
}

bool fits(std::uint64_t frames, std::size_t capacity) { return frames <= capacity / kRecordValues; }

std::size_t as_count(std::uint64_t frames) { return static_cast<std::size_t>(frames); }

bool all_finite(const double *samples, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (!pq::is_finite_double(samples[i])) return false;
  }
  return true;
}

pq_status fail(pq_ecma_tonal_analyser *analyser, pq_status status) {
  analyser->failure = status;
  return status;
}

}  // namespace

pq_status pq_ecma_tonal_analyser_create(const pq_stream_settings *settings,
                                        pq_ecma_tonal_analyser **analyser) {
  if (analyser != nullptr) *analyser = nullptr;
  if (settings == nullptr || analyser == nullptr) return PQ_ERR_NULL_POINTER;
  if (settings->sample_rate != PQ_SAMPLE_RATE) return PQ_ERR_INVALID_SAMPLE_RATE;
  if (!pq::is_valid_sound_field(settings->sound_field)) return PQ_ERR_INVALID_SOUND_FIELD;
  if (settings->threads < 0) return PQ_ERR_INVALID_ARGUMENT;
  pq::owned_object<pq_ecma_tonal_analyser> created = pq::allocate_object<pq_ecma_tonal_analyser>();
  if (!created) return PQ_ERR_NO_MEMORY;
  const pq_status status =
      pq::ecma_tonal_engine_create(settings->sound_field, settings->threads, &created->engine);
  if (status != PQ_OK) return status;
  *analyser = created.release();
  return PQ_OK;
}

pq_status pq_ecma_tonal_analyser_push_frames(const pq_ecma_tonal_analyser *analyser, size_t count,
                                             size_t *frames) {
  if (frames != nullptr) *frames = 0;
  if (analyser == nullptr || frames == nullptr) return PQ_ERR_NULL_POINTER;
  if (analyser->failure != PQ_OK) return analyser->failure;
  if (analyser->finished) return PQ_OK;
  *frames = as_count(pq::ecma_tonal_engine_push_frames(*analyser->engine, count));
  return PQ_OK;
}

pq_status pq_ecma_tonal_analyser_finish_frames(const pq_ecma_tonal_analyser *analyser,
                                               size_t *frames) {
  if (frames != nullptr) *frames = 0;
  if (analyser == nullptr || frames == nullptr) return PQ_ERR_NULL_POINTER;
  if (analyser->failure != PQ_OK) return analyser->failure;
  if (analyser->finished) return PQ_OK;
  *frames = as_count(pq::ecma_tonal_engine_finish_frames(*analyser->engine));
  return PQ_OK;
}

pq_status pq_ecma_tonal_analyser_push(pq_ecma_tonal_analyser *analyser, const double *samples,
                                      size_t count, double *records, size_t records_capacity,
                                      size_t *frames) {
  if (frames != nullptr) *frames = 0;
  if (analyser == nullptr || frames == nullptr) return PQ_ERR_NULL_POINTER;
  if (analyser->failure != PQ_OK) return analyser->failure;
  if (analyser->finished) return PQ_ERR_INVALID_ARGUMENT;
  if ((samples == nullptr && count != 0) || (records == nullptr && records_capacity != 0)) {
    return PQ_ERR_NULL_POINTER;
  }
  const std::uint64_t needed = pq::ecma_tonal_engine_push_frames(*analyser->engine, count);
  if (!fits(needed, records_capacity)) {
    *frames = as_count(needed);
    return PQ_ERR_OUTPUT_TOO_SMALL;
  }
  if (!all_finite(samples, count)) return fail(analyser, PQ_ERR_NON_FINITE_INPUT);
  pq::ecma_tonal_engine &engine = *analyser->engine;
  const pq_status status = pq::ecma_tonal_engine_push(engine, samples, count, record_sink(records));
  if (status != PQ_OK) return fail(analyser, status);
  if (engine.output_non_finite) return fail(analyser, PQ_ERR_NUMERICAL);
  *frames = as_count(needed);
  return PQ_OK;
}

pq_status pq_ecma_tonal_analyser_finish(pq_ecma_tonal_analyser *analyser, double *records,
                                        size_t records_capacity, size_t *frames) {
  if (frames != nullptr) *frames = 0;
  if (analyser == nullptr || frames == nullptr) return PQ_ERR_NULL_POINTER;
  if (analyser->failure != PQ_OK) return analyser->failure;
  if (analyser->finished) return PQ_ERR_INVALID_ARGUMENT;
  if (records == nullptr && records_capacity != 0) return PQ_ERR_NULL_POINTER;
  pq::ecma_tonal_engine &engine = *analyser->engine;
  const std::uint64_t needed = pq::ecma_tonal_engine_finish_frames(engine);
  if (!fits(needed, records_capacity)) {
    *frames = as_count(needed);
    return PQ_ERR_OUTPUT_TOO_SMALL;
  }
  if (engine.input_count < pq::ECMA_TONAL_MIN_SAMPLES) {
    return fail(analyser, PQ_ERR_INPUT_TOO_SHORT);
  }
  const pq_status status = pq::ecma_tonal_engine_finish(engine, record_sink(records));
  analyser->finished = true;
  if (status != PQ_OK) return fail(analyser, status);
  if (engine.output_non_finite) return fail(analyser, PQ_ERR_NUMERICAL);
  *frames = as_count(needed);
  return PQ_OK;
}

pq_status pq_ecma_tonal_analyser_reset(pq_ecma_tonal_analyser *analyser) {
  if (analyser == nullptr) return PQ_ERR_NULL_POINTER;
  pq::ecma_tonal_engine_reset(*analyser->engine);
  analyser->failure = PQ_OK;
  analyser->finished = false;
  return PQ_OK;
}

pq_status pq_ecma_tonal_analyser_destroy(pq_ecma_tonal_analyser **analyser) {
  if (analyser == nullptr || *analyser == nullptr) return PQ_OK;
  pq::object_deleter<pq_ecma_tonal_analyser>()(*analyser);
  *analyser = nullptr;
  return PQ_OK;
}
