// Sharpness after DIN 45692: the weighted first moment of a specific
// loudness pattern along the Bark axis.
#include <cmath>
#include <cstddef>

#include "core/checks.h"
#include "psyquant.h"

namespace {

constexpr std::size_t kPatternPoints = PQ_BARK_POINTS;
constexpr double kPointStepBark = 0.1;
constexpr double kSharpnessScaleAcum = 0.11;
// Above this critical-band rate (Bark) the weighting rises exponentially.
constexpr double kWeightingKneeBark = 15.8;
constexpr double kWeightingBase = 0.85;
constexpr double kWeightingRise = 0.15;
constexpr double kWeightingRatePerBark = 0.42;

// Weighting g(z) for z above the knee.
double high_rate_weighting(double z_bark) {
  return kWeightingBase +
         kWeightingRise * std::exp(kWeightingRatePerBark * (z_bark - kWeightingKneeBark));
}

// The pattern point i lies at z = (i + 1) * 0.1 Bark, as a double product:
// for i = 157 it is exactly 15.8, so that point still has the weighting 1.
double point_bark(std::size_t i) { return static_cast<double>(i + 1) * kPointStepBark; }

// g(z) at every point above the knee (unused below it), made once: the
// weighting depends on the point alone.
struct high_rate_weightings {
  double at_point[kPatternPoints] = {};
  high_rate_weightings() {
    for (std::size_t i = 0; i < kPatternPoints; ++i) {
      const double z = point_bark(i);
      if (z > kWeightingKneeBark) at_point[i] = high_rate_weighting(z);
    }
  }
};

// Tests every element in order (the first failing one decides) and finds
// the largest.
pq_status check_pattern(const double *specific, double *largest) {
  double m = 0.0;
  for (std::size_t i = 0; i < kPatternPoints; ++i) {
    const double v = specific[i];
    if (!pq::is_finite_double(v)) return PQ_ERR_NON_FINITE_INPUT;
    if (v < 0.0) return PQ_ERR_INVALID_ARGUMENT;
    if (v > m) m = v;
  }
  *largest = m;
  return PQ_OK;
}

}  // namespace

extern "C" PQ_API pq_status pq_sharpness_din(const double *specific, size_t specific_count,
                                             double *sharpness) {
  if (specific == nullptr || sharpness == nullptr) return PQ_ERR_NULL_POINTER;
  if (specific_count != kPatternPoints) return PQ_ERR_INVALID_ARGUMENT;
  double largest = 0.0;
  const pq_status status = check_pattern(specific, &largest);
  if (status != PQ_OK) return status;
  if (largest == 0.0) {
    *sharpness = 0.0;
    return PQ_OK;
  }

  // Normalising by the largest element keeps both sums near 1 whatever the
  // loudness; the Bark step cancels in the quotient.
  static const high_rate_weightings weightings;
  double loudness_sum = 0.0;
  double moment_sum = 0.0;
  for (std::size_t i = 0; i < kPatternPoints; ++i) {
    const double q = specific[i] / largest;
    const double z = point_bark(i);
    loudness_sum += q;
    moment_sum += z <= kWeightingKneeBark ? z * q : z * (q * weightings.at_point[i]);
  }
  if (loudness_sum <= 0.0) return PQ_ERR_NUMERICAL;
  const double s = moment_sum * kSharpnessScaleAcum / loudness_sum;
  if (!pq::is_finite_double(s) || s < 0.0) return PQ_ERR_NUMERICAL;
  *sharpness = s;
  return PQ_OK;
}
