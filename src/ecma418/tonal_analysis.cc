// The one-shot ECMA-418-2 tonality exports: the whole signal through the
// stream engine, its frames written straight into the caller's planes.
#include "core/analyser_checks.h"
#include "core/checks.h"
#include "ecma418/tonal.h"
#include "ecma418/tonal_engine.h"

namespace pq {
namespace {

pq_status scan_output(const double *planes, std::size_t values) {
  for (std::size_t i = 0; i < values; ++i) {
    if (!is_finite_double(planes[i])) return PQ_ERR_NUMERICAL;
  }
  return PQ_OK;
}

}  // namespace

pq_status ecma_tonal_compute(const double *signal, std::size_t count, int sound_field,
                             double *planes, std::size_t planes_capacity, std::size_t *frames) {
  if (frames == nullptr || planes == nullptr) return PQ_ERR_NULL_POINTER;
  if (count < kEcmaTonalMinSamples) {
    *frames = 0;
    return PQ_ERR_INPUT_TOO_SHORT;
  }
  if (count > kEcmaTonalMaxSamples || ecma_tonal_frame_total(count) > kEcmaTonalMaxFrames) {
    *frames = 0;
    return PQ_ERR_SIZE_OVERFLOW;
  }
  const std::size_t frame_count = ecma_tonal_frame_total(count);
  *frames = frame_count;
  const std::size_t values = kEcmaTonalValuesPerFrame * frame_count;
  if (planes_capacity < values) return PQ_ERR_OUTPUT_TOO_SMALL;
  const pq_status signal_status = check_signal(signal, count, PQ_SAMPLE_RATE);
  if (signal_status != PQ_OK) return signal_status;

  owned_tonal_engine engine;
  pq_status status = ecma_tonal_engine_create(engine, one_shot_settings(sound_field));
  if (status != PQ_OK) return status;
  // Plane p of frame f at p * 53 * F + 53 * f.
  const ecma_tonal_frame_sink sink{planes, kEcmaBands, kEcmaBands * frame_count};
  status = ecma_tonal_engine_push(*engine, signal, count, sink);
  if (status != PQ_OK) return status;
  const std::size_t pushed = static_cast<std::size_t>(engine->frames_written);
  const ecma_tonal_frame_sink rest{planes + kEcmaBands * pushed, kEcmaBands,
                                   kEcmaBands * frame_count};
  status = ecma_tonal_engine_finish(*engine, rest);
  if (status != PQ_OK) return status;
  // Every value is written; the scan reports the first that is not finite.
  return scan_output(planes, values);
}

}  // namespace pq

pq_status pq_ecma_tonal_frame_count(size_t count, int sample_rate, size_t *frames) {
  if (frames == nullptr) return PQ_ERR_NULL_POINTER;
  *frames = 0;
  if (sample_rate != PQ_SAMPLE_RATE) return PQ_ERR_INVALID_SAMPLE_RATE;
  if (count < pq::kEcmaTonalMinSamples) return PQ_ERR_INPUT_TOO_SHORT;
  if (count > pq::kEcmaTonalMaxSamples) return PQ_ERR_SIZE_OVERFLOW;
  const std::size_t frame_count = pq::ecma_tonal_frame_total(count);
  if (frame_count > pq::kEcmaTonalMaxFrames) return PQ_ERR_SIZE_OVERFLOW;
  *frames = frame_count;
  return PQ_OK;
}

pq_status pq_ecma_tonal_analysis(const double *signal, size_t count, int sample_rate,
                                 pq_sound_field sound_field, double *planes, size_t planes_capacity,
                                 size_t *frames) {
  if (frames == nullptr) return PQ_ERR_NULL_POINTER;
  *frames = 0;
  if (sample_rate != PQ_SAMPLE_RATE) return PQ_ERR_INVALID_SAMPLE_RATE;
  if (!pq::is_valid_sound_field(sound_field)) return PQ_ERR_INVALID_SOUND_FIELD;
  return pq::ecma_tonal_compute(signal, count, sound_field, planes, planes_capacity, frames);
}
