/*
 * Tests arguments and sizes, reporting the first failure by return value.
 */
#include "checks.h"

#include <limits>

namespace pq {

bool is_valid_sound_field(int v) {
  // A negative v wraps to a huge unsigned value, so one comparison rejects both ends.
  return static_cast<unsigned>(v) <= static_cast<unsigned>(PQ_FIELD_DIFFUSE);
}

pq_status check_signal(const double *signal, std::size_t count, int sample_rate) {
  if (signal == nullptr) return PQ_ERR_NULL_POINTER;
  if (count == 0) return PQ_ERR_INPUT_TOO_SHORT;
  if (sample_rate != PQ_SAMPLE_RATE) return PQ_ERR_INVALID_SAMPLE_RATE;
  if (count > PQ_MAX_SAMPLES) return PQ_ERR_SIZE_OVERFLOW;
  // Scanned last, once count is known to lie within 1 to PQ_MAX_SAMPLES.
  for (std::size_t i = 0; i < count; ++i) {
    if (!is_finite_double(signal[i])) return PQ_ERR_NON_FINITE_INPUT;
  }
  return PQ_OK;
}

bool checked_size_mul(std::size_t a, std::size_t b, std::size_t *out) {
  if (out == nullptr) return false;
  // Dividing the maximum cannot overflow as a * b could; b == 0 skips the division.
  if (b != 0 && a > std::numeric_limits<std::size_t>::max() / b) return false;
  *out = a * b;
  return true;
}

}  // namespace pq
