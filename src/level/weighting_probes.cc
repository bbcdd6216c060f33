/*
 * Gives the magnitudes of the digital weightings and of the analytic ones for comparison. The
 * digital side is a linear factor, the analytic side is in dB, so one must be converted first.
 */
#include "level/weighting_probes.h"

#include <cmath>
#include <complex>

namespace pq::level {

namespace {

// Analytic magnitudes before normalisation.
double analytic_c(double hz) {
  const pole_frequencies p = weighting_pole_frequencies();
  const double f2 = hz * hz;
  return p.f4_hz * p.f4_hz * f2 / ((f2 + p.f1_hz * p.f1_hz) * (f2 + p.f4_hz * p.f4_hz));
}

// f2 and f3 are single poles, hence the square roots; f1 and f4 are double.
double analytic_a(double hz) {
  const pole_frequencies p = weighting_pole_frequencies();
  const double f2 = hz * hz;
  return analytic_c(hz) * f2 /
         (std::sqrt(f2 + p.f2_hz * p.f2_hz) * std::sqrt(f2 + p.f3_hz * p.f3_hz));
}

}  // namespace

double digital_c_magnitude(const weighting_filters &filters, double hz) {
  return filters.gain_c * std::abs(c_chain_response(filters, hz));
}

double digital_a_magnitude(const weighting_filters &filters, double hz) {
  return filters.gain_a * std::abs(a_chain_response(filters, hz));
}

// The ratio cancels any constant gain; 0 Hz gives minus infinity.
double analytic_c_weighting_db(double hz) {
  return 20.0 * std::log10(analytic_c(hz) / analytic_c(kWeightingReferenceHz));
}

double analytic_a_weighting_db(double hz) {
  return 20.0 * std::log10(analytic_a(hz) / analytic_a(kWeightingReferenceHz));
}

}  // namespace pq::level
