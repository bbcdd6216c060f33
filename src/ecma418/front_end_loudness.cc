// Specific loudness of a band from the effective pressure of a block.
#include <cmath>
#include <limits>

#include "core/checks.h"
#include "core/constants.h"
#include "ecma418/front_end.h"

namespace pq {
namespace {

constexpr double kLoudnessConstant = 0.0211668;
// Calibration factor of the 2025 edition of the model.
constexpr double kEditionFactor = 1.00132;
constexpr double kBreakpointExponentScale = 1.5;

// Pressure in Pa of breakpoint i (1 to 8): (i * 10 + 5) dB re 20 uPa.
double breakpoint_pressure_pa(std::size_t i) {
  return std::pow(10.0, ((static_cast<double>(i) * 10.0) + 5.0) / 20.0) * kReferencePressurePa;
}

}  // namespace

double ecma_specific_loudness(std::size_t band, double rms) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  if (band >= kEcmaBands || rms < 0.0 || !is_finite_double(rms)) return nan;
  double n = (rms * kLoudnessConstant) / kReferencePressurePa;
  for (std::size_t i = 1; i <= kEcmaLoudnessBreakpoints; ++i) {
    const double exponent =
        (kEcmaLoudnessExponents[i] - kEcmaLoudnessExponents[i - 1]) / kBreakpointExponentScale;
    const double ratio = rms / breakpoint_pressure_pa(i);
    n = n * std::pow(std::pow(ratio, kBreakpointExponentScale) + 1.0, exponent);
  }
  n = n * kEditionFactor;
  if (!is_finite_double(n)) return nan;
  const double above_threshold = n - kEcmaThresholdLoudness[band];
  return above_threshold > 0.0 ? above_threshold : 0.0;
}

}  // namespace pq
