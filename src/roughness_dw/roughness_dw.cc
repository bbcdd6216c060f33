// The exports of the roughness after Daniel and Weber.
#include <cstdlib>
#include <cstring>

#include "core/checks.h"
#include "psyquant.h"
#include "roughness_dw/dw_constants.h"
#include "roughness_dw/dw_frames.h"

namespace {

// Longest signal the frame driver takes: its sample count is an int.
constexpr std::size_t kMaxRoughnessSamples = 2147483647;

// Public status of a frame driver result that is not the expected count.
pq_status status_of_driver_result(int result) {
  if (result == pq::DW_ERR_NO_MEMORY) return PQ_ERR_NO_MEMORY;
  return PQ_ERR_NUMERICAL;
}

bool values_are_valid(const double *values, std::size_t count) {
  for (std::size_t f = 0; f < count; ++f) {
    if (!pq::is_finite_double(values[f]) || values[f] < 0.0) return false;
  }
  return true;
}

}  // namespace

extern "C" {

pq_status pq_roughness_frame_count(size_t count, int sample_rate, size_t *frames) {
  if (frames == nullptr) return PQ_ERR_NULL_POINTER;
  if (sample_rate != PQ_SAMPLE_RATE) return PQ_ERR_INVALID_SAMPLE_RATE;
  if (count > kMaxRoughnessSamples) return PQ_ERR_SIZE_OVERFLOW;
  if (count < static_cast<std::size_t>(pq::DW_FRAME_LENGTH)) return PQ_ERR_INPUT_TOO_SHORT;
  *frames = (count - pq::DW_FRAME_LENGTH) / pq::DW_HOP_LENGTH + 1;
  return PQ_OK;
}

pq_status pq_roughness_dw(const double *signal, size_t count, int sample_rate, double *roughness,
                          size_t roughness_capacity, size_t *frames) {
  if (roughness == nullptr || frames == nullptr || signal == nullptr) return PQ_ERR_NULL_POINTER;
  std::size_t n = 0;
  pq_status status = pq_roughness_frame_count(count, sample_rate, &n);
  if (status != PQ_OK) return status;
  if (roughness_capacity < n) {
    *frames = n;
    return PQ_ERR_OUTPUT_TOO_SMALL;
  }
  status = pq::check_signal(signal, count, sample_rate);
  if (status != PQ_OK) return status;
  std::size_t bytes = 0;
  if (!pq::checked_size_mul(n, sizeof(double), &bytes)) return PQ_ERR_SIZE_OVERFLOW;
  double *scratch = static_cast<double *>(std::malloc(bytes));
  if (scratch == nullptr) return PQ_ERR_NO_MEMORY;

  int capacity = static_cast<int>(n);
  const int result = pq::dw_roughness_frames(signal, static_cast<int>(count), scratch, &capacity);
  if (result < 0) {
    status = status_of_driver_result(result);
  } else if (static_cast<std::size_t>(result) != n || capacity != result) {
    status = PQ_ERR_NUMERICAL;
  } else if (!values_are_valid(scratch, n)) {
    status = PQ_ERR_NUMERICAL;
  } else {
    std::memcpy(roughness, scratch, bytes);
    *frames = n;
  }
  std::free(scratch);
  return status;
}

}  // extern "C"
