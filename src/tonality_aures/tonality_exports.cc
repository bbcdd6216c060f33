// The one-shot exports of the Aures tonality: the frame count, and the whole
// signal through the stream engine.
#include "core/analyser_checks.h"
#include "core/checks.h"
#include "core/constants.h"
#include "core/window_one_shot.h"
#include "psyquant.h"
#include "tonality_aures/aures_constants.h"
#include "tonality_aures/aures_engine.h"

extern "C" {

PQ_API pq_status pq_tonality_frame_count(size_t count, int sample_rate, size_t *frames) {
  if (frames == nullptr) return PQ_ERR_NULL_POINTER;
  if (sample_rate != PQ_SAMPLE_RATE) return PQ_ERR_INVALID_SAMPLE_RATE;
  if (count > pq::kLongestIntCountSignal) return PQ_ERR_SIZE_OVERFLOW;
  if (count < pq::kAuresFrameSamples) return PQ_ERR_INPUT_TOO_SHORT;
  *frames = (count - pq::kAuresFrameSamples) / pq::kAuresHopSamples + 1;
  return PQ_OK;
}

PQ_API pq_status pq_tonality_aures(const double *signal, size_t count, int sample_rate,
                                   pq_sound_field sound_field, double *tonality,
                                   size_t tonality_capacity, size_t *frames) {
  if (tonality == nullptr || frames == nullptr) return PQ_ERR_NULL_POINTER;
  if (signal == nullptr) return PQ_ERR_NULL_POINTER;
  size_t n = 0;
  const pq_status count_status = pq_tonality_frame_count(count, sample_rate, &n);
  if (count_status != PQ_OK) return count_status;
  if (!pq::is_valid_sound_field(sound_field)) return PQ_ERR_INVALID_SOUND_FIELD;
  if (tonality_capacity < n) {
    *frames = n;
    return PQ_ERR_OUTPUT_TOO_SMALL;
  }
  const pq_status signal_status = pq::check_signal(signal, count, sample_rate);
  if (signal_status != PQ_OK) return signal_status;
  return pq::run_window_stream_once<pq::aures_engine, pq::aures_engine_push>(
      signal, count, n,
      [sound_field](pq::aures_engine &engine) {
        return pq::aures_engine_create(engine, pq::one_shot_settings(sound_field));
      },
      tonality, frames);
}

}  // extern "C"
