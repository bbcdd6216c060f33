// The 53 auditory band filters: fifth-order complex band-passes with their
// pole at the band centre, of which the band signal is twice the real part.
#include <cmath>

#include "core/checks.h"
#include "ecma418/front_end.h"

namespace pq {
namespace {

constexpr double kSampleRateHz = 48000.0;
constexpr double kTwoPi = 6.283185307179586;
// Centre frequency f_c = kCentreScaleHz * sinh(kBarkScale * z): the
// inverse of the Bark_HMS scale, kCentreScaleHz = 81.9289 / 0.1618.
constexpr double kCentreScaleHz = 506.3590852904821;
constexpr double kBarkScale = 0.1618;
constexpr double kBandSpacingBark = 0.5;
// Bandwidth Δf = hypot(kBandwidthFloorHz, kBarkScale * f_c).
constexpr double kBandwidthFloorHz = 81.9289;
// Pole radius d = exp(-Δf * kRadiusNumerator / kRadiusDenominator), where
// kRadiusDenominator is 70 times the sample rate.
constexpr double kRadiusNumerator = 512.0;
constexpr double kRadiusDenominator = 3360000.0;

constexpr int kOrder = 5;
// Binomial coefficients of (1 - d e^{iω} z^-1)^5, m = 0..5.
constexpr double kPoleBinomial[kOrder + 1] = {1.0, 5.0, 10.0, 10.0, 5.0, 1.0};
// Numerator weights of the terms (d e^{iω} z^-1)^m, m = 0..4.
constexpr double kZeroWeights[kOrder] = {0.0, 1.0, 11.0, 11.0, 1.0};

struct complex_coefficient {
  double re;
  double im;
};

// Recursion coefficients of one band: A[1..5] and B[1..4] (index 0 unused).
struct band_coefficients {
  complex_coefficient a[kOrder + 1];
  complex_coefficient b[kOrder];
};

band_coefficients make_band_coefficients(std::size_t band) {
  const double centre = ecma_band_centre_hz(band);
  const double bandwidth = std::hypot(kBandwidthFloorHz, kBarkScale * centre);
  const double d = std::exp((-bandwidth * kRadiusNumerator) / kRadiusDenominator);
  const double gain =
      std::pow(1.0 - d, 5.0) / ((((11.0 * d) * d) * d + ((11.0 * d) * d + d)) + ((d * d) * d) * d);
  const double omega = (centre * kTwoPi) / kSampleRateHz;

  band_coefficients c{};
  for (int m = 0; m <= kOrder; ++m) {
    const double a = m == 0 ? 1.0 : kPoleBinomial[m] * std::pow(-d, static_cast<double>(m));
    const double angle = static_cast<double>(m) * omega;
    const double cos_angle = std::cos(angle);
    const double sin_angle = std::sin(angle);
    c.a[m] = {a * cos_angle, a * sin_angle};
    if (m < kOrder) {
      const double b = (std::pow(d, static_cast<double>(m)) * gain) * kZeroWeights[m];
      c.b[m] = {b * cos_angle, b * sin_angle};
    }
  }
  return c;
}

}  // namespace

double ecma_band_centre_hz(std::size_t k) {
  double t = static_cast<double>(k + 1);
  t = t * kBandSpacingBark;
  t = t * kBarkScale;
  return std::sinh(t) * kCentreScaleHz;
}

pq_status ecma_auditory_filter(const double *input, std::size_t count, std::size_t band,
                               double *output) {
  if (input == nullptr || output == nullptr) return PQ_ERR_NULL_POINTER;
  if (band >= ECMA_BANDS) return PQ_ERR_INVALID_ARGUMENT;
  const band_coefficients c = make_band_coefficients(band);
  if (count == 0) return PQ_OK;

  const double a1r = c.a[1].re, a1i = c.a[1].im;
  const double a2r = c.a[2].re, a2i = c.a[2].im;
  const double a3r = c.a[3].re, a3i = c.a[3].im;
  const double a4r = c.a[4].re, a4i = c.a[4].im;
  const double a5r = c.a[5].re, a5i = c.a[5].im;
  const double b1r = c.b[1].re, b1i = c.b[1].im;
  const double b2r = c.b[2].re, b2i = c.b[2].im;
  const double b3r = c.b[3].re, b3i = c.b[3].im;
  const double b4r = c.b[4].re, b4i = c.b[4].im;
  double s1r = 0.0, s1i = 0.0, s2r = 0.0, s2i = 0.0, s3r = 0.0, s3i = 0.0;
  double s4r = 0.0, s4i = 0.0, s5r = 0.0, s5i = 0.0;

  for (std::size_t j = 0; j < count; ++j) {
    const double x = input[j];
    const double yr = s1r;
    const double yi = s1i;
    s1r = (b1r * x - (a1r * yr - a1i * yi)) + s2r;
    s1i = (b1i * x - (a1r * yi + a1i * yr)) + s2i;
    s2r = (b2r * x - (a2r * yr - a2i * yi)) + s3r;
    s2i = (b2i * x - (a2r * yi + a2i * yr)) + s3i;
    s3r = (b3r * x - (a3r * yr - a3i * yi)) + s4r;
    s3i = (b3i * x - (a3r * yi + a3i * yr)) + s4i;
    s4r = (b4r * x - (a4r * yr - a4i * yi)) + s5r;
    s4i = (b4i * x - (a4r * yi + a4i * yr)) + s5i;
    s5r = -(a5r * yr - a5i * yi);
    s5i = -(a5r * yi + a5i * yr);
    const double out = yr + yr;
    output[j] = out;
    if (!is_finite_double(out)) return PQ_ERR_NUMERICAL;
  }
  return PQ_OK;
}

}  // namespace pq
