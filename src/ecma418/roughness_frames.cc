// Interpolation of block roughness onto the output frames and the output
// transform into specific roughness.
#include "ecma418/roughness_frames.h"

#include <cmath>

#include "core/checks.h"
#include "ecma418/front_end.h"

namespace pq {

namespace {

// Concentration-dependent exponent: a tanh step from kExponentFloor up to
// kExponentFloor + kExponentSpan around the concentration kCentre.
constexpr double kConcentrationCentre = 2.5804;
constexpr double kConcentrationSteepness = 1.6407;
constexpr double kExponentSpan = 0.37106;
// The exponent stays between 0.58449 and 0.58449 + 0.37106 = 0.95555, so it is positive and a band
// value of 0 stays 0 through the power.
constexpr double kExponentFloor = 0.58449;
// Calibration: 1 asper for 1 kHz, 100 % modulated at 70 Hz, 60 dB.
constexpr double kCalibration = 0.0180685;
// Smoothing time constants in s.
constexpr double kRiseTimeS = 0.0625;
constexpr double kFallTimeS = 0.5;

}  // namespace

// Three-point estimate of the slope at an end of the curve, limited so that the end piece doesn't
// overshoot. `near` and `far` are the secants of the end interval and the one beside it.
double ecma_pchip_end_slope(double h_near, double h_far, double near, double far) {
  // 2 h_near written as h_near + h_near: the grouping fixes the last bits.
  double d = ((h_near + h_near + h_far) * near - h_near * far) / (h_near + h_far);
  // An estimate against the direction of the end interval becomes flat: with equal widths, near =
  // 1 and far = 5 give (3 - 5) / 2 = -1, hence 0.
  if (d * near <= 0.0) {
    d = 0.0;
  } else if (near * far <= 0.0 && std::fabs(d) > 3.0 * std::fabs(near)) {
    // Reached when the secants differ in sign: near = 1 and far = -6 give 4.5, cut to 3.
    d = 3.0 * near;
  }
  return d;
}

// Weighted harmonic mean of the two secants, which leans towards the flatter one: widths 1 and 1
// with secants 1 and 3 give 6 / (3 + 1) = 1.5.
double ecma_pchip_inner_slope(double h_before, double h, double secant_before, double secant) {
  // Zero at a peak, a trough or beside a flat interval; this also keeps zero secants out of the
  // divisions below.
  if (!(secant_before * secant > 0.0)) return 0.0;
  const double u1 = h_before + 2.0 * h;
  const double u2 = 2.0 * h_before + h;
  return (u1 + u2) / (u1 / secant_before + u2 / secant);
}

// Cubic Hermite piece: it gives y_a at t_a and y_g at t_g for non-negative values. The times must
// differ.
double ecma_pchip_piece_value(double t_a, double t_g, double y_a, double y_g, double d_a,
                              double d_g, double time) {
  const double width = t_g - t_a;
  const double x = (time - t_a) / width;
  const double x2 = x * x;
  const double x3 = x2 * x;
  const double value = y_a * (2.0 * x3 - 3.0 * x2 + 1.0) + width * d_a * (x3 - 2.0 * x2 + x) +
                       y_g * (3.0 * x2 - 2.0 * x3) + width * d_g * (x3 - x2);
  return std::fmax(0.0, value);
}

// Needs at least three points with strictly increasing times, as the end slopes are written inside
// the loop. `stride` applies to `values` only; `times` and `slopes` are dense.
void ecma_pchip_slopes(const double *times, const double *values, std::size_t stride,
                       std::size_t count, double *slopes) {
  const std::size_t last = count - 1;
  double h_before = times[1] - times[0];
  double secant_before = (values[stride] - values[0]) / h_before;
  for (std::size_t w = 1; w < last; ++w) {
    const double h = times[w + 1] - times[w];
    const double secant = (values[(w + 1) * stride] - values[w * stride]) / h;
    if (w == 1) slopes[0] = ecma_pchip_end_slope(h_before, h, secant_before, secant);
    slopes[w] = ecma_pchip_inner_slope(h_before, h, secant_before, secant);
    // Mirrored arguments: seen from the right end, the current interval is the near one. With
    // three points, this and the first end slope are set in the same pass.
    if (w + 1 == last) slopes[last] = ecma_pchip_end_slope(h, h_before, secant, secant_before);
    h_before = h;
    secant_before = secant;
  }
}

double ecma_pchip_value(const double *times, const double *values, std::size_t stride,
                        const double *slopes, std::size_t a, double time) {
  const std::size_t g = a + 1;
  return ecma_pchip_piece_value(times[a], times[g], values[a * stride], values[g * stride],
                                slopes[a], slopes[g], time);
}

void ecma_interpolate_frames(const double *block_times, const double *block_roughness,
                             std::size_t block_count, std::size_t frame_count, double *roughness,
                             double *slopes) {
  for (std::size_t z = 0; z < kEcmaBands; ++z) {
    const double *values = block_roughness + z;
    ecma_pchip_slopes(block_times, values, kEcmaBands, block_count, slopes);
    // Right end of the current interval. It only moves forward, since frame times ascend, and
    // stops at the last block, so later frames extend the last piece.
    std::size_t g = 1;
    for (std::size_t s = 0; s < frame_count; ++s) {
      const double t = static_cast<double>(s) / kEcmaRoughnessFramesPerSecond;
      while (g + 1 < block_count && t > block_times[g]) ++g;
      roughness[kEcmaBands * s + z] =
          ecma_pchip_value(block_times, values, kEcmaBands, slopes, g - 1, t);
    }
  }
}

double ecma_roughness_exponent(double concentration) {
  return ((1.0 + std::tanh((concentration - kConcentrationCentre) * kConcentrationSteepness)) *
          kExponentSpan) *
             0.5 +
         kExponentFloor;
}

// Ranges from 1 for equal values in all bands to sqrt(53), about 7.28, for a single non-zero band;
// a silent frame gives 0.
double ecma_roughness_concentration(const double *frame) {
  double sum = 0.0;
  double sum_of_squares = 0.0;
  for (std::size_t z = 0; z < kEcmaBands; ++z) {
    sum = sum + frame[z];
    sum_of_squares = sum_of_squares + frame[z] * frame[z];
  }
  if (!(sum > 0.0)) return 0.0;
  return std::sqrt(static_cast<double>(kEcmaBands) * sum_of_squares) / sum;
}

// Share of the previous value kept per frame. The fall constant is eight times the rise constant,
// so eight falling steps keep as much as one rising step.
ecma_roughness_smoothing ecma_roughness_smoothing_factors() {
  return {std::exp(-1.0 / (kRiseTimeS * kEcmaRoughnessFramesPerSecond)),
          std::exp(-1.0 / (kFallTimeS * kEcmaRoughnessFramesPerSecond))};
}

pq_status ecma_transform_frame(double *frame, const double *previous,
                               const ecma_roughness_smoothing &smoothing) {
  // Taken before the loop, which overwrites the band values it depends on.
  const double exponent = ecma_roughness_exponent(ecma_roughness_concentration(frame));
  for (std::size_t z = 0; z < kEcmaBands; ++z) {
    const double b = kCalibration * std::pow(frame[z], exponent);
    double result = b;
    if (previous != nullptr) {
      // `previous` holds transformed values, so it is compared with the calibrated b, not with the
      // raw input.
      const double keep = previous[z] <= b ? smoothing.rise_keep : smoothing.fall_keep;
      result = previous[z] * keep + b * (1.0 - keep);
    }
    // On failure the lower bands are already transformed and the rest are not.
    if (!is_finite_double(result)) return PQ_ERR_NUMERICAL;
    frame[z] = result;
  }
  return PQ_OK;
}

pq_status ecma_transform_frames(double *roughness, std::size_t frame_count) {
  const ecma_roughness_smoothing smoothing = ecma_roughness_smoothing_factors();
  for (std::size_t s = 0; s < frame_count; ++s) {
    // Frames must run in ascending order: the row before has already been transformed in place.
    const double *previous = s > 0 ? roughness + kEcmaBands * (s - 1) : nullptr;
    const pq_status status = ecma_transform_frame(roughness + kEcmaBands * s, previous, smoothing);
    if (status != PQ_OK) return status;
  }
  return PQ_OK;
}

pq_status ecma_roughness_frames(const double *block_times, const double *block_roughness,
                                std::size_t block_count, std::size_t frame_count, double *roughness,
                                double *slopes) {
  // Interpolation fills the frames band by band, while the transform needs all bands of a frame
  // for its exponent, so it must finish first.
  ecma_interpolate_frames(block_times, block_roughness, block_count, frame_count, roughness,
                          slopes);
  return ecma_transform_frames(roughness, frame_count);
}

}  // namespace pq
