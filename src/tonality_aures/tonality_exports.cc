// The exports of the Aures tonality: frame count and analysis.
#include <cstdlib>
#include <cstring>

#include "core/checks.h"
#include "psyquant.h"
#include "tonality_aures/aures_constants.h"
#include "tonality_aures/tonality_frames.h"

namespace {

bool results_are_valid(const double *values, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (!pq::is_finite_double(values[i]) || values[i] < 0.0) return false;
  }
  return true;
}

}  // namespace

PQ_API pq_status pq_tonality_frame_count(size_t count, int sample_rate, size_t *frames) {
  if (frames == nullptr) return PQ_ERR_NULL_POINTER;
  if (sample_rate != PQ_SAMPLE_RATE) return PQ_ERR_INVALID_SAMPLE_RATE;
  if (count > pq::AURES_MAX_SAMPLES) return PQ_ERR_SIZE_OVERFLOW;
  if (count < static_cast<size_t>(pq::AURES_FRAME)) return PQ_ERR_INPUT_TOO_SHORT;
  *frames = (count - pq::AURES_FRAME) / pq::AURES_HOP + 1;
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
  size_t bytes = 0;
  if (!pq::checked_size_mul(n, sizeof(double), &bytes)) return PQ_ERR_SIZE_OVERFLOW;

  double *result = static_cast<double *>(std::malloc(bytes));
  if (result == nullptr) return PQ_ERR_NO_MEMORY;
  const int rc = pq::aures_tonality_frames(signal, count, sound_field, result);
  pq_status status = pq::aures_status_of_result(rc, n);
  if (status == PQ_OK && !results_are_valid(result, n)) status = PQ_ERR_NUMERICAL;
  if (status == PQ_OK) {
    std::memcpy(tonality, result, bytes);
    *frames = n;
  }
  std::free(result);
  return status;
}
