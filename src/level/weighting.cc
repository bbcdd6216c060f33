#include "level/weighting.h"

#include <cmath>
#include <complex>

#include "core/constants.h"

namespace pq::level {

namespace {

using complex = std::complex<double>;

// Corner frequencies of the C weighting (3 dB down) and the centre of the
// A weighting's extra pole pair, in Hz, as powers of ten.
constexpr double kLowCornerExponent = 1.5;   // f_L = 10^1.5 Hz
constexpr double kHighCornerExponent = 3.9;  // f_H = 10^3.9 Hz
constexpr double kCentreExponentA = 2.45;    // f_A = 10^2.45 Hz

double angular(double hz) { return kTwoPi * hz; }

first_order_high_pass bilinear_high_pass(double pole_hz) {
  const double k = 2.0 * kSampleRateHz;
  const double w = angular(pole_hz);
  return {k / (k + w), (w - k) / (k + w)};
}

// Squared magnitude of a biquad's numerator or denominator written with
// phi1 = sin^2(omega / 2): s0 (1 - phi1) + s1 phi1 + s2 4 phi1 (1 - phi1),
// where s0, s1 are the squared sums at 0 Hz and at the Nyquist frequency.
struct squared_terms {
  double s0, s1, s2;
};
squared_terms squared_terms_of(double c0, double c1, double c2) {
  return {(c0 + c1 + c2) * (c0 + c1 + c2), (c0 - c1 + c2) * (c0 - c1 + c2), -4.0 * c0 * c2};
}
double squared_magnitude(const squared_terms &t, double phi1) {
  const double phi0 = 1.0 - phi1;
  return t.s0 * phi0 + t.s1 * phi1 + t.s2 * 4.0 * phi0 * phi1;
}

// Squared magnitude of the analytic low-pass (w4 / (s + w4))^2.
double analytic_low_pass_squared(double pole_hz, double hz) {
  const double ratio = pole_hz * pole_hz / (hz * hz + pole_hz * pole_hz);
  return ratio * ratio;
}

biquad matched_low_pass(double pole_hz) {
  const double pole = std::exp(-angular(pole_hz) / kSampleRateHz);
  biquad q{};
  q.a1 = -2.0 * pole;
  q.a2 = pole * pole;
  const squared_terms den = squared_terms_of(1.0, q.a1, q.a2);
  // Numerator terms that give the analytic magnitude at 0 Hz, at the
  // Nyquist frequency and at the pole frequency.
  const double nyquist_hz = 0.5 * kSampleRateHz;
  const double b_s0 = den.s0;
  const double b_s1 = den.s1 * analytic_low_pass_squared(pole_hz, nyquist_hz);
  const double phi1 =
      std::sin(kPi * pole_hz / kSampleRateHz) * std::sin(kPi * pole_hz / kSampleRateHz);
  const double phi0 = 1.0 - phi1;
  const double target = analytic_low_pass_squared(pole_hz, pole_hz) * squared_magnitude(den, phi1);
  const double b_s2 = (target - b_s0 * phi0 - b_s1 * phi1) / (4.0 * phi0 * phi1);
  // Back from the squared terms to the coefficients: b0 + b1 + b2 = sqrt(s0),
  // b0 - b1 + b2 = sqrt(s1), b0 b2 = -s2 / 4.
  const double sum = 0.5 * (std::sqrt(b_s0) + std::sqrt(b_s1));
  q.b1 = 0.5 * (std::sqrt(b_s0) - std::sqrt(b_s1));
  const double root = std::sqrt(sum * sum + b_s2);
  q.b0 = 0.5 * (sum + root);
  q.b2 = 0.5 * (sum - root);
  return q;
}

complex unit_delay(double hz) { return std::polar(1.0, -angular(hz) / kSampleRateHz); }

complex response(const first_order_high_pass &h, double hz) {
  const complex z1 = unit_delay(hz);
  return h.gain * (1.0 - z1) / (1.0 + h.feedback * z1);
}

complex response(const biquad &q, double hz) {
  const complex z1 = unit_delay(hz);
  const complex z2 = z1 * z1;
  return (q.b0 + q.b1 * z1 + q.b2 * z2) / (1.0 + q.a1 * z1 + q.a2 * z2);
}

}  // namespace

std::complex<double> c_chain_response(const weighting_filters &f, double hz) {
  const complex h1 = response(f.high_pass_f1, hz);
  return h1 * h1 * response(f.low_pass_f4, hz);
}

std::complex<double> a_chain_response(const weighting_filters &f, double hz) {
  return c_chain_response(f, hz) * response(f.high_pass_f2, hz) * response(f.high_pass_f3, hz);
}

pole_frequencies weighting_pole_frequencies() {
  const double fr2 = kWeightingReferenceHz * kWeightingReferenceHz;
  const double fl2 = std::pow(10.0, 2.0 * kLowCornerExponent);
  const double fh2 = std::pow(10.0, 2.0 * kHighCornerExponent);
  const double d = std::sqrt(0.5);
  const double b = (fr2 + fl2 * fh2 / fr2 - d * (fl2 + fh2)) / (1.0 - d);
  const double c = fl2 * fh2;
  const double root = std::sqrt(b * b - 4.0 * c);
  const double fa = std::pow(10.0, kCentreExponentA);
  const double sqrt5 = std::sqrt(5.0);
  return {std::sqrt(0.5 * (-b - root)), 0.5 * (3.0 - sqrt5) * fa, 0.5 * (3.0 + sqrt5) * fa,
          std::sqrt(0.5 * (-b + root))};
}

weighting_filters design_weighting_filters() {
  const pole_frequencies p = weighting_pole_frequencies();
  weighting_filters f{};
  f.high_pass_f1 = bilinear_high_pass(p.f1_hz);
  f.low_pass_f4 = matched_low_pass(p.f4_hz);
  f.high_pass_f2 = bilinear_high_pass(p.f2_hz);
  f.high_pass_f3 = bilinear_high_pass(p.f3_hz);
  f.gain_c = 1.0 / std::abs(c_chain_response(f, kWeightingReferenceHz));
  f.gain_a = 1.0 / std::abs(a_chain_response(f, kWeightingReferenceHz));
  return f;
}

}  // namespace pq::level
