// Frequency weightings A and C of IEC 61672-1 as digital filters at 48 kHz.
//
// The analytic weightings are products of real poles:
//   C(s) = s^2 w4^2 / ((s + w1)^2 (s + w4)^2)
//   A(s) = C(s) s^2 / ((s + w2)(s + w3))            (up to their gains)
// with w = 2 pi f at f1 = 20.6 Hz, f2 = 107.7 Hz, f3 = 737.9 Hz and
// f4 = 12194 Hz. The digital filter is one chain: two first-order high-passes
// at f1 and the second-order low-pass at f4 give C; two more first-order
// high-passes at f2 and f3 behind it give A. The high-passes come from the
// bilinear transform (their poles lie far below the Nyquist frequency). The
// low-pass at f4, close to it, is a matched design: its double pole is
// exp(-w4 T), its zeros make its magnitude that of the analytic low-pass at
// 0 Hz, at f4 and at 24 kHz. Gains make both weightings 0 dB at 1 kHz.
#pragma once

#include <complex>

namespace pq::level {

// Both weightings are 0 dB at this frequency, in Hz.
inline constexpr double kWeightingReferenceHz = 1000.0;

// The analytic pole frequencies in Hz, from the formulas of the standard:
// f1 and f4 from the 3 dB points at 10^1.5 Hz and 10^3.9 Hz of the C
// weighting, f2 and f3 from f_A = 10^2.45 Hz.
struct pole_frequencies {
  double f1_hz, f2_hz, f3_hz, f4_hz;
};
pole_frequencies weighting_pole_frequencies();

// y[n] = gain * (x[n] - x[n-1]) - feedback * y[n-1]
struct first_order_high_pass {
  double gain, feedback;
};

// y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2]
struct biquad {
  double b0, b1, b2, a1, a2;
};

struct weighting_filters {
  first_order_high_pass high_pass_f1;  // used twice
  biquad low_pass_f4;
  first_order_high_pass high_pass_f2;
  first_order_high_pass high_pass_f3;
  double gain_c;  // makes the C chain 0 dB at 1 kHz
  double gain_a;  // makes the A chain 0 dB at 1 kHz
};

// The coefficients, computed from the pole frequencies (no static data).
weighting_filters design_weighting_filters();

// Complex response of the digital C or A chain at `hz`, before its gain.
std::complex<double> c_chain_response(const weighting_filters &filters, double hz);
std::complex<double> a_chain_response(const weighting_filters &filters, double hz);

}  // namespace pq::level
