// The one-shot ECMA-418-2 roughness exports: the checks, then the streaming
// engine over the whole signal.
#include <cstdint>

#include "core/analyser_checks.h"
#include "core/checks.h"
#include "core/constants.h"
#include "core/owned.h"
#include "ecma418/roughness.h"
#include "ecma418/roughness_engine.h"
#include "psyquant.h"

namespace pq {

pq_status ecma_roughness_compute(const double *signal, std::size_t count, int sound_field,
                                 double *roughness, std::size_t roughness_capacity,
                                 std::size_t *frames) {
  if (frames == nullptr || roughness == nullptr) return PQ_ERR_NULL_POINTER;
  if (count < kEcmaRoughnessMinSamples) {
    *frames = 0;
    return PQ_ERR_INPUT_TOO_SHORT;
  }
  if (count > kEcmaRoughnessMaxSamples) {
    *frames = 0;
    return PQ_ERR_SIZE_OVERFLOW;
  }
  const std::size_t frame_count = ecma_roughness_frame_total(count);
  *frames = frame_count;
  if (roughness_capacity / kEcmaBands < frame_count) return PQ_ERR_OUTPUT_TOO_SMALL;
  // The engine keeps one block of spectra at a time, but the store of all
  // of them bounded the length that the analysis accepts, and still does.
  std::size_t spectrum_values = 0;
  if (!checked_size_mul(ecma_roughness_block_count(count), kEcmaBlockSpectrumValues,
                        &spectrum_values) ||
      spectrum_values > PQ_MAX_SAMPLES) {
    return PQ_ERR_SIZE_OVERFLOW;
  }
  const pq_status signal_status = check_signal(signal, count, PQ_SAMPLE_RATE);
  if (signal_status != PQ_OK) return signal_status;

  owned_object<ecma_roughness_engine> engine = allocate_object<ecma_roughness_engine>();
  if (!engine) return PQ_ERR_NO_MEMORY;
  pq_status status = ecma_roughness_engine_create(*engine, one_shot_settings(sound_field));
  if (status != PQ_OK) return status;
  // The frames go straight into the caller's buffer, which holds them all.
  std::size_t pushed = 0;
  status = ecma_roughness_engine_push(*engine, signal, count, roughness, &pushed);
  if (status != PQ_OK) return status;
  std::size_t finished = 0;
  return ecma_roughness_engine_finish(*engine, roughness + kEcmaBands * pushed, &finished);
}

}  // namespace pq

extern "C" {

pq_status pq_ecma_roughness_frame_count(size_t count, int sample_rate, size_t *frames) {
  if (frames == nullptr) return PQ_ERR_NULL_POINTER;
  *frames = 0;
  if (sample_rate != pq::kSampleRate) return PQ_ERR_INVALID_SAMPLE_RATE;
  if (count < pq::kEcmaRoughnessMinSamples) return PQ_ERR_INPUT_TOO_SHORT;
  if (count > pq::kEcmaRoughnessMaxSamples) return PQ_ERR_SIZE_OVERFLOW;
  *frames = pq::ecma_roughness_frame_total(count);
  return PQ_OK;
}

pq_status pq_roughness_ecma(const double *signal, size_t count, int sample_rate,
                            pq_sound_field sound_field, double *roughness,
                            size_t roughness_capacity, size_t *frames) {
  if (frames == nullptr) return PQ_ERR_NULL_POINTER;
  *frames = 0;
  if (sample_rate != pq::kSampleRate) return PQ_ERR_INVALID_SAMPLE_RATE;
  if (!pq::is_valid_sound_field(sound_field)) return PQ_ERR_INVALID_SOUND_FIELD;
  return pq::ecma_roughness_compute(signal, count, sound_field, roughness, roughness_capacity,
                                    frames);
}

}  // extern "C"
