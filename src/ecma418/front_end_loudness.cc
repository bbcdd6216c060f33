// Specific loudness of a band from the effective pressure of a block.
#include <cmath>
#include <limits>

#include "core/checks.h"
#include "core/constants.h"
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

// Pressure in Pa of breakpoint i (1 to 8): (i * 10 + 5) dB re 20 uPa.
double breakpoint_pressure_pa(std::size_t i) {
  return std::pow(10.0, ((static_cast<double>(i) * 10.0) + 5.0) / 20.0) * kReferencePressurePa;
}

}  // namespace

double ecma_specific_loudness(std::size_t band, double rms) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  if (band >= kEcmaBands || rms < 0.0 || !is_finite_double(rms)) return nan;
  double n = (rms * kLoudnessConstant) / kReferencePressurePa;
  // Well above breakpoint i a factor grows as ratio^(v_i - v_(i-1)), well below it stays near 1.
  // The exponents telescope, so the local slope moves from v0 = 1 to v_i, for example 1 + (0.6602
  // - 1) = 0.6602 past the first breakpoint.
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

pq_status ecma_block_loudness(const double *band_signal, std::size_t count, std::size_t first_start,
                              std::size_t block_length, std::size_t hop, std::size_t block_count,
                              std::size_t band, double *out) {
  if (band_signal == nullptr || out == nullptr) return PQ_ERR_NULL_POINTER;
  if (block_length < 2 || hop == 0 || block_count == 0 || band >= kEcmaBands) {
    return PQ_ERR_INVALID_ARGUMENT;
  }
  std::size_t last_offset = 0;
  if (!checked_size_mul(block_count - 1, hop, &last_offset)) return PQ_ERR_SIZE_OVERFLOW;
  if (first_start > std::numeric_limits<std::size_t>::max() - last_offset) {
    return PQ_ERR_SIZE_OVERFLOW;
  }
  const std::size_t last = first_start + last_offset;
  // Testing last >= count first keeps count - last from wrapping around.
  if (last >= count || count - last < block_length) return PQ_ERR_INPUT_TOO_SHORT;

  const double length = static_cast<double>(block_length);
  for (std::size_t k = 0; k < block_count; ++k) {
    const double *block = band_signal + first_start + k * hop;
    double sum = 0.0;
    for (std::size_t i = 0; i < block_length; ++i) {
      const double x = block[i];
      if (x > 0.0) sum = sum + x * x;
    }
    if (!is_finite_double(sum)) return PQ_ERR_NUMERICAL;
    // Doubling makes up for the dropped negative half: a sine of amplitude A over whole periods
    // sums to about length * A^2 / 4, giving A / sqrt(2), its RMS.
    const double rms = std::sqrt((sum + sum) / length);
    out[k] = ecma_specific_loudness(band, rms);
    // On failure, the values of earlier blocks stay in out.
    if (!is_finite_double(out[k])) return PQ_ERR_NUMERICAL;
  }
  return PQ_OK;
}

}  // namespace pq
