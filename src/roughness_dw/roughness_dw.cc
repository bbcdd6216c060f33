// The one-shot exports of the roughness after Daniel and Weber: the frame
// count, and the whole signal through the stream engine.
#include <cstring>

#include "core/checks.h"
#include "core/owned.h"
#include "psyquant.h"
#include "roughness_dw/dw_constants.h"
#include "roughness_dw/dw_stream.h"

namespace {

// Longest signal of the one-shot export, as it has always been (the largest
// int); a stream has no longest.
constexpr std::size_t kMaxRoughnessSamples = 2147483647;

}  // namespace

extern "C" {

pq_status pq_roughness_frame_count(size_t count, int sample_rate, size_t *frames) {
  if (frames == nullptr) return PQ_ERR_NULL_POINTER;
  if (sample_rate != PQ_SAMPLE_RATE) return PQ_ERR_INVALID_SAMPLE_RATE;
  if (count > kMaxRoughnessSamples) return PQ_ERR_SIZE_OVERFLOW;
  if (count < pq::kDwFrameSamples) return PQ_ERR_INPUT_TOO_SHORT;
  *frames = (count - pq::kDwFrameSamples) / pq::kDwHopSamples + 1;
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
  // The values are staged, so that a failure leaves the caller's buffer alone.
  pq::owned_array<double> staged = pq::allocate_array<double>(n);
  if (!staged) return PQ_ERR_NO_MEMORY;

  pq::dw_stream stream;
  status = pq::dw_stream_build(stream, 0);
  if (status != PQ_OK) return status;
  std::size_t written = 0;
  status = pq::dw_stream_push(stream, signal, count, staged.get(), &written);
  if (status != PQ_OK) return status;
  if (written != n) return PQ_ERR_NUMERICAL;
  std::memcpy(roughness, staged.get(), bytes);
  *frames = n;
  return PQ_OK;
}

}  // extern "C"
