// Time-varying loudness of a whole signal: the engine fed the signal at
// once, its frames staged and copied out on success.
#include <cstring>

#include "core/analyser_checks.h"
#include "core/checks.h"
#include "core/owned.h"
#include "loudness/loudness_time_engine.h"
#include "psyquant.h"

namespace {

constexpr std::size_t kFrameValues = pq::kPatternPoints + 1;  // total, pattern

}  // namespace

extern "C" PQ_API pq_status pq_loudness_time_frame_count(size_t count, int sample_rate,
                                                         size_t *frames) {
  if (frames == nullptr) return PQ_ERR_NULL_POINTER;
  if (sample_rate != PQ_SAMPLE_RATE) return PQ_ERR_INVALID_SAMPLE_RATE;
  if (count > PQ_MAX_SAMPLES) return PQ_ERR_SIZE_OVERFLOW;
  if (count == 0) return PQ_ERR_INPUT_TOO_SHORT;
  *frames = (count - 1) / pq::kLoudnessFrameSamples + 1;
  return PQ_OK;
}

extern "C" PQ_API pq_status pq_loudness_time(const double *signal, size_t count, int sample_rate,
                                             pq_sound_field sound_field, double *loudness,
                                             size_t loudness_capacity, double *specific,
                                             size_t specific_capacity, size_t *frames) {
  if (frames == nullptr) return PQ_ERR_NULL_POINTER;
  *frames = 0;
  size_t frame_count = 0;
  const pq_status count_status = pq_loudness_time_frame_count(count, sample_rate, &frame_count);
  if (count_status != PQ_OK) return count_status;
  if (!pq::is_valid_sound_field(sound_field)) return PQ_ERR_INVALID_SOUND_FIELD;
  if (loudness == nullptr || specific == nullptr) return PQ_ERR_NULL_POINTER;

  size_t pattern_values = 0;
  size_t staging_values = 0;
  size_t staging_bytes = 0;
  if (!pq::checked_size_mul(frame_count, pq::kPatternPoints, &pattern_values) ||
      !pq::checked_size_mul(frame_count, kFrameValues, &staging_values) ||
      !pq::checked_size_mul(staging_values, sizeof(double), &staging_bytes)) {
    return PQ_ERR_SIZE_OVERFLOW;
  }
  if (loudness_capacity < frame_count || specific_capacity < pattern_values) {
    *frames = frame_count;
    return PQ_ERR_OUTPUT_TOO_SMALL;
  }
  const pq_status signal_status = pq::check_signal(signal, count, sample_rate);
  if (signal_status != PQ_OK) return signal_status;

  // The frames' allocation: F totals followed by F patterns, so that the
  // caller's buffers are written only on success.
  pq::owned_array<double> staging = pq::allocate_array<double>(staging_values);
  if (staging == nullptr) return PQ_ERR_NO_MEMORY;
  pq::owned_object<pq::time_loudness_slice> slice = pq::allocate_object<pq::time_loudness_slice>();
  if (slice == nullptr) return PQ_ERR_NO_MEMORY;
  pq::time_loudness_engine engine;
  pq::time_loudness_engine_create(engine, pq::one_shot_settings(sound_field));
  const pq_status status = pq::time_loudness_engine_push(
      engine, *slice, nullptr, signal, count, staging.get(), staging.get() + frame_count);
  if (status != PQ_OK) return status;
  std::memcpy(loudness, staging.get(), frame_count * sizeof(double));
  std::memcpy(specific, staging.get() + frame_count, pattern_values * sizeof(double));
  *frames = frame_count;
  return PQ_OK;
}
