// Time-dependent ECMA-418-2 loudness from the combined specific loudness of
// the tonality frames, and its single values over the settled frames.
#include <cstddef>

#include "core/checks.h"
#include "psyquant.h"
#include "summary/ecma_frames.h"

namespace {

using pq::summary::kFirstSettledTonalFrame;

// The percentages of time of N5 and N10.
constexpr double kExceededPercents[] = {5.0, 10.0};

// Needs count >= 1, since an empty range would divide 0 by 0. The caller ensures this by refusing
// signals without a settled frame.
double mean_of(const double *values, std::size_t count) {
  double sum = 0.0;
  for (std::size_t i = 0; i < count; ++i) sum += values[i];
  return sum / static_cast<double>(count);
}

// Index of the largest of `count` >= 1 values, the earliest on ties.
std::size_t index_of_max(const double *values, std::size_t count) {
  std::size_t largest = 0;
  for (std::size_t i = 1; i < count; ++i) {
    if (values[i] > values[largest]) largest = i;
  }
  return largest;
}

// Start time of a frame. The sample index is formed in integers first: frame 57 starts at sample
// 57 * 256 = 14592.
double frame_time_s(std::size_t frame) {
  return static_cast<double>(frame * pq::summary::kTonalHopSamples) /
         static_cast<double>(PQ_SAMPLE_RATE);
}

}  // namespace

extern "C" {

PQ_API pq_status pq_ecma_loudness_per_frame(const double *specific_loudness, size_t frame_stride,
                                            size_t frames, double *loudness, size_t capacity) {
  if (specific_loudness == nullptr || loudness == nullptr) return PQ_ERR_NULL_POINTER;
  if (frame_stride < PQ_ECMA_BANDS) return PQ_ERR_INVALID_ARGUMENT;
  if (capacity < frames) return PQ_ERR_OUTPUT_TOO_SMALL;
  // Must precede the finite check, which already computes offsets of f * frame_stride. All checks
  // come before the first write, so a refused call leaves the output as it was.
  if (!pq::summary::frames_addressable(frame_stride, frames)) return PQ_ERR_SIZE_OVERFLOW;
  if (!pq::summary::frames_finite(specific_loudness, frame_stride, frames)) {
    return PQ_ERR_NON_FINITE_INPUT;
  }
  for (std::size_t f = 0; f < frames; ++f) {
    loudness[f] = pq::summary::half_band_sum(specific_loudness + f * frame_stride);
  }
  return PQ_OK;
}

PQ_API pq_status pq_ecma_loudness_single_values(const double *loudness, size_t frames,
                                                pq_ecma_loudness_values *values) {
  if (loudness == nullptr || values == nullptr) return PQ_ERR_NULL_POINTER;
  // With 57 frames the last index is 56 and none is settled; 58 frames leave exactly one.
  if (frames <= kFirstSettledTonalFrame) return PQ_ERR_INPUT_TOO_SHORT;
  // Covers the frames before settling too, so a NaN in frame 0 fails the call although that frame
  // enters no value.
  if (!pq::all_finite(loudness, frames)) return PQ_ERR_NON_FINITE_INPUT;
  const double *settled = loudness + kFirstSettledTonalFrame;
  const std::size_t count = frames - kFirstSettledTonalFrame;
  double exceeded[2] = {};
  const pq_status percentiles = pq_exceeded_values(settled, count, kExceededPercents, 2, exceeded);
  // Returning here, before the struct is touched, keeps the caller's values unchanged on failure.
  if (percentiles != PQ_OK) return percentiles;
  // The search runs over the settled part, so its index is shifted back to the full signal:
  // settled index 3 is frame 60.
  const std::size_t max_frame = kFirstSettledTonalFrame + index_of_max(settled, count);
  values->mean = mean_of(settled, count);
  values->n5 = exceeded[0];
  values->n10 = exceeded[1];
  values->max = loudness[max_frame];
  values->max_time_s = frame_time_s(max_frame);
  values->max_frame = max_frame;
  return PQ_OK;
}

}  // extern "C"
