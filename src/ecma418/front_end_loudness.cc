// Specific loudness of a band from the effective pressure of a block.
#include <cmath>
#include <limits>

#include "core/checks.h"
#include "core/constants.h"
#include "core/elementary.h"
#include "ecma418/front_end.h"

namespace pq {
namespace {

// Turns a band signal into specific loudness, one value per block. Each block is reduced to an
// effective pressure from its positive samples, which then passes through a nonlinearity with
// eight breakpoints, and the band's hearing threshold is subtracted. NaN from the per-value
// function becomes a status in the block loop.
constexpr double kLoudnessConstant = 0.0211668;
// Calibration factor of the 2025 edition of the model.
constexpr double kEditionFactor = 1.00132;
constexpr double kBreakpointExponentScale = 1.5;

// Pressure in Pa of breakpoint i (1 to 8): (i * 10 + 5) dB re 20 uPa,
// made once for every block's loudness.
struct breakpoint_pressures {
  double pa[kEcmaLoudnessBreakpoints + 1] = {};
  breakpoint_pressures() {
    for (std::size_t i = 1; i <= kEcmaLoudnessBreakpoints; ++i) {
      pa[i] = std::pow(10.0, ((static_cast<double>(i) * 10.0) + 5.0) / 20.0) * kReferencePressurePa;
    }
  }
};

double breakpoint_pressure_pa(std::size_t i) {
  static const breakpoint_pressures pressures;
  return pressures.pa[i];
}

// The exponent step of breakpoint i.
double breakpoint_exponent(std::size_t i) {
  return (kEcmaLoudnessExponents[i] - kEcmaLoudnessExponents[i - 1]) / kBreakpointExponentScale;
}

// The specific loudness of band from the product n of the breakpoint terms.
double loudness_above_threshold(std::size_t band, double n) {
  n = n * kEditionFactor;
  if (!is_finite_double(n)) return std::numeric_limits<double>::quiet_NaN();
  const double above_threshold = n - kEcmaThresholdLoudness[band];
  return above_threshold > 0.0 ? above_threshold : 0.0;
}

}  // namespace

double ecma_specific_loudness(std::size_t band, double rms) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  if (band >= kEcmaBands || rms < 0.0 || !is_finite_double(rms)) return nan;
  double n = (rms * kLoudnessConstant) / kReferencePressurePa;
  for (std::size_t i = 1; i <= kEcmaLoudnessBreakpoints; ++i) {
    const double ratio = rms / breakpoint_pressure_pa(i);
    n = n * std::pow(std::pow(ratio, kBreakpointExponentScale) + 1.0, breakpoint_exponent(i));
  }
  return loudness_above_threshold(band, n);
}

void ecma_specific_loudness_lanes(std::size_t first_band, const double *rms, double *loudness) {
  const std::size_t bands[kLanes] = {first_band, first_band + 1, first_band + 2, first_band + 3};
  ecma_specific_loudness_lanes(bands, rms, loudness);
}

void ecma_specific_loudness_lanes(const std::size_t bands[kLanes], const double *rms,
                                  double *loudness) {
  bool accepted = true;
  for (std::size_t l = 0; l < kLanes; ++l) {
    if (bands[l] >= kEcmaBands || rms[l] < 0.0 || !is_finite_double(rms[l])) accepted = false;
  }
  if (!accepted) {
    for (std::size_t l = 0; l < kLanes; ++l) {
      loudness[l] = ecma_specific_loudness(bands[l], rms[l]);
    }
    return;
  }
  // The scalar steps, each power four lanes at a time.
  double n[kLanes];
  for (std::size_t l = 0; l < kLanes; ++l)
    n[l] = (rms[l] * kLoudnessConstant) / kReferencePressurePa;
  const double scale[kLanes] = {kBreakpointExponentScale, kBreakpointExponentScale,
                                kBreakpointExponentScale, kBreakpointExponentScale};
  for (std::size_t i = 1; i <= kEcmaLoudnessBreakpoints; ++i) {
    const double pressure = breakpoint_pressure_pa(i);
    const double step = breakpoint_exponent(i);
    const double exponent[kLanes] = {step, step, step, step};
    double term[kLanes];
    for (std::size_t l = 0; l < kLanes; ++l) term[l] = rms[l] / pressure;
    cr_pow_lanes(term, scale, term);
    for (std::size_t l = 0; l < kLanes; ++l) term[l] = term[l] + 1.0;
    cr_pow_lanes(term, exponent, term);
    for (std::size_t l = 0; l < kLanes; ++l) n[l] = n[l] * term[l];
  }
  for (std::size_t l = 0; l < kLanes; ++l) {
    loudness[l] = loudness_above_threshold(bands[l], n[l]);
  }
}

}  // namespace pq
