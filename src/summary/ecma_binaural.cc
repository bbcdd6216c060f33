// Binaural combination of the ECMA-418-2 specific values of two ears: the
// quadratic mean, band by band and frame by frame.
#include <cmath>
#include <cstddef>

#include "core/checks.h"
#include "psyquant.h"
#include "summary/ecma_frames.h"

namespace {

// Operands whose larger magnitude lies outside [2^-500, 2^500] are scaled
// by 2^600 or 2^-600 before squaring: exact, and enough to keep both the
// square of the larger and the sum normal and finite.
constexpr double kLargeOperand = 0x1p500;
constexpr double kSmallOperand = 0x1p-500;
constexpr double kScaleUp = 0x1p600;
constexpr double kScaleDown = 0x1p-600;

// sqrt((a^2 + b^2) / 2) of two finite values. The square of a double,
// correctly rounded, has the double itself as its correctly rounded root,
// so a == b gives |a| exactly.
double quadratic_mean(double a, double b) {
  const double larger = std::fmax(std::fabs(a), std::fabs(b));
  double scale = 1.0;
  if (larger > kLargeOperand) scale = kScaleDown;
  if (larger < kSmallOperand) scale = kScaleUp;
  const double x = a * scale;
  const double y = b * scale;
  return std::sqrt((x * x + y * y) / 2.0) / scale;
}

bool frames_not_negative(const double *values, std::size_t stride, std::size_t frames) {
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::size_t band = 0; band < PQ_ECMA_BANDS; ++band) {
      if (values[f * stride + band] < 0.0) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" {

PQ_API pq_status pq_ecma_binaural_specific(const double *left, const double *right,
                                           size_t frame_stride, size_t frames, double *binaural,
                                           size_t capacity) {
  if (left == nullptr || right == nullptr || binaural == nullptr) return PQ_ERR_NULL_POINTER;
  if (frame_stride < PQ_ECMA_BANDS) return PQ_ERR_INVALID_ARGUMENT;
  std::size_t needed = 0;
  if (!pq::checked_size_mul(frames, PQ_ECMA_BANDS, &needed) ||
      !pq::summary::frames_addressable(frame_stride, frames)) {
    return PQ_ERR_SIZE_OVERFLOW;
  }
  if (capacity < needed) return PQ_ERR_OUTPUT_TOO_SMALL;
  if (!pq::summary::frames_finite(left, frame_stride, frames) ||
      !pq::summary::frames_finite(right, frame_stride, frames)) {
    return PQ_ERR_NON_FINITE_INPUT;
  }
  if (!frames_not_negative(left, frame_stride, frames) ||
      !frames_not_negative(right, frame_stride, frames)) {
    return PQ_ERR_INVALID_ARGUMENT;
  }
  for (std::size_t f = 0; f < frames; ++f) {
    const double *l = left + f * frame_stride;
    const double *r = right + f * frame_stride;
    double *out = binaural + f * PQ_ECMA_BANDS;
    for (std::size_t band = 0; band < PQ_ECMA_BANDS; ++band)
      out[band] = quadratic_mean(l[band], r[band]);
  }
  return PQ_OK;
}

}  // extern "C"
