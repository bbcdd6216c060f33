// Specific tonality and combined specific loudness of one frame.
#include <cmath>

#include "ecma418/tonal.h"

namespace pq {
namespace {

constexpr double kNoiseFloor = 1e-12;
// Tonality factor 2.8761365350855073 (1 - exp(-35 (ratio - 0.003))) above a
// tonal-to-noise ratio of 0.003. The scale calibrates the factor.
constexpr double kFactorOnsetRatio = 0.003;
constexpr double kFactorSlope = -35.0;
constexpr double kFactorScale = 2.8761365350855073;
// Exponent of the loudness combination, 0.2918 / l_max + 0.5459.
constexpr double kExponentNumerator = 0.2918;
constexpr double kExponentOffset = 0.5459;
// Weight of the noise loudness in the combination.
constexpr double kNoiseWeight = 0.5331;

}  // namespace

void ecma_tonal_combine_frame(const double *t, const double *u, double *tonality,
                              double *loudness) {
  double t_max = 0.0;
  double u_sum = 0.0;
  double l_max = 0.0;
  for (std::size_t k = 0; k < kEcmaBands; ++k) {
    t_max = std::fmax(t_max, t[k]);
    u_sum = u_sum + u[k];
    l_max = std::fmax(l_max, t[k] + u[k]);
  }
  const double ratio = t_max / (u_sum + kNoiseFloor);
  double factor = 0.0;
  if (ratio > kFactorOnsetRatio) {
    factor = (-std::expm1((ratio - kFactorOnsetRatio) * kFactorSlope)) * kFactorScale;
  }
  const double e = kExponentNumerator / (l_max + kNoiseFloor) + kExponentOffset;
  const double inverse_e = 1.0 / e;
  for (std::size_t k = 0; k < kEcmaBands; ++k) {
    tonality[k] = factor * t[k];
    const double v = kNoiseWeight * u[k];
    const double m = std::fmax(t[k], v);
    // Both parts are scaled by their larger one so that the power sum
    // cannot overflow; the scale comes back as the last factor.
    loudness[k] =
        m > 0.0 ? std::pow(std::pow(v / m, e) + std::pow(t[k] / m, e), inverse_e) * m : 0.0;
  }
}

}  // namespace pq
