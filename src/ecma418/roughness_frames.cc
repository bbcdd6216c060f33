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
constexpr double kExponentFloor = 0.58449;
// Calibration: 1 asper for 1 kHz, 100 % modulated at 70 Hz, 60 dB.
constexpr double kCalibration = 0.0180685;
// Smoothing time constants in s.
constexpr double kRiseTimeS = 0.0625;
constexpr double kFallTimeS = 0.5;

// Three-point slope at an end point: `near` is the secant next to it over
// width h_near, `far` the one after over width h_far.
double end_slope(double h_near, double h_far, double near, double far) {
  double d = ((h_near + h_near + h_far) * near - h_near * far) / (h_near + h_far);
  if (d * near <= 0.0) {
    d = 0.0;
  } else if (near * far <= 0.0 && std::fabs(d) > 3.0 * std::fabs(near)) {
    d = 3.0 * near;
  }
  return d;
}

}  // namespace

void ecma_pchip_slopes(const double *times, const double *values, std::size_t stride,
                       std::size_t count, double *slopes) {
  const std::size_t last = count - 1;
  double h_before = times[1] - times[0];
  double secant_before = (values[stride] - values[0]) / h_before;
  for (std::size_t w = 1; w < last; ++w) {
    const double h = times[w + 1] - times[w];
    const double secant = (values[(w + 1) * stride] - values[w * stride]) / h;
    if (w == 1) {
      slopes[0] = end_slope(h_before, h, secant_before, secant);
    }
    if (secant_before * secant > 0.0) {
      const double u1 = h_before + 2.0 * h;
      const double u2 = 2.0 * h_before + h;
      slopes[w] = (u1 + u2) / (u1 / secant_before + u2 / secant);
    } else {
      slopes[w] = 0.0;
    }
    if (w + 1 == last) {
      slopes[last] = end_slope(h, h_before, secant, secant_before);
    }
    h_before = h;
    secant_before = secant;
  }
}

double ecma_pchip_value(const double *times, const double *values, std::size_t stride,
                        const double *slopes, std::size_t a, double time) {
  const std::size_t g = a + 1;
  const double width = times[g] - times[a];
  const double x = (time - times[a]) / width;
  const double x2 = x * x;
  const double x3 = x2 * x;
  const double value = values[a * stride] * (2.0 * x3 - 3.0 * x2 + 1.0) +
                       width * slopes[a] * (x3 - 2.0 * x2 + x) +
                       values[g * stride] * (3.0 * x2 - 2.0 * x3) + width * slopes[g] * (x3 - x2);
  return std::fmax(0.0, value);
}

void ecma_interpolate_frames(const double *block_times, const double *block_roughness,
                             std::size_t block_count, std::size_t frame_count, double *roughness,
                             double *slopes) {
  for (std::size_t z = 0; z < ECMA_BANDS; ++z) {
    const double *values = block_roughness + z;
    ecma_pchip_slopes(block_times, values, ECMA_BANDS, block_count, slopes);
    std::size_t g = 1;
    for (std::size_t s = 0; s < frame_count; ++s) {
      const double t = static_cast<double>(s) / ECMA_ROUGHNESS_FRAMES_PER_SECOND;
      while (g + 1 < block_count && t > block_times[g]) ++g;
      roughness[ECMA_BANDS * s + z] =
          ecma_pchip_value(block_times, values, ECMA_BANDS, slopes, g - 1, t);
    }
  }
}

double ecma_roughness_exponent(double concentration) {
  return ((1.0 + std::tanh((concentration - kConcentrationCentre) * kConcentrationSteepness)) *
          kExponentSpan) *
             0.5 +
         kExponentFloor;
}

double ecma_roughness_concentration(const double *frame) {
  double sum = 0.0;
  double sum_of_squares = 0.0;
  for (std::size_t z = 0; z < ECMA_BANDS; ++z) {
    sum = sum + frame[z];
    sum_of_squares = sum_of_squares + frame[z] * frame[z];
  }
  if (!(sum > 0.0)) return 0.0;
  return std::sqrt(static_cast<double>(ECMA_BANDS) * sum_of_squares) / sum;
}

pq_status ecma_transform_frames(double *roughness, std::size_t frame_count) {
  const double rise_keep = std::exp(-1.0 / (kRiseTimeS * ECMA_ROUGHNESS_FRAMES_PER_SECOND));
  const double fall_keep = std::exp(-1.0 / (kFallTimeS * ECMA_ROUGHNESS_FRAMES_PER_SECOND));
  for (std::size_t s = 0; s < frame_count; ++s) {
    double *frame = roughness + ECMA_BANDS * s;
    const double exponent = ecma_roughness_exponent(ecma_roughness_concentration(frame));
    for (std::size_t z = 0; z < ECMA_BANDS; ++z) {
      const double b = kCalibration * std::pow(frame[z], exponent);
      double result = b;
      if (s > 0) {
        const double previous = roughness[ECMA_BANDS * (s - 1) + z];
        const double keep = previous <= b ? rise_keep : fall_keep;
        result = previous * keep + b * (1.0 - keep);
      }
      if (!is_finite_double(result)) return PQ_ERR_NUMERICAL;
      frame[z] = result;
    }
  }
  return PQ_OK;
}

pq_status ecma_roughness_frames(const double *block_times, const double *block_roughness,
                                std::size_t block_count, std::size_t frame_count, double *roughness,
                                double *slopes) {
  ecma_interpolate_frames(block_times, block_roughness, block_count, frame_count, roughness,
                          slopes);
  return ecma_transform_frames(roughness, frame_count);
}

}  // namespace pq
