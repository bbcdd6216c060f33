/*
 * Turns pressure samples into six sound levels. meter_start must come first, as it computes the
 * filter coefficients and decays; with those at zero the weighted outputs would stay zero.
 * meter_add carries the filter states, sums and maxima from call to call, and meter_levels only
 * reads them, so levels can be taken midway and adding can go on.
 */
#include "level/meter.h"

#include <cmath>

#include "core/checks.h"
#include "core/constants.h"

namespace pq::level {

namespace {

constexpr double kReferencePressurePa = 20e-6;
constexpr double kFastTimeConstantS = 0.125;
constexpr double kSlowTimeConstantS = 1.0;

// The feedback is negative for a pole far below the sample rate, so subtracting it adds most of
// the last output back.
inline double high_pass(const first_order_high_pass &h, high_pass_state *s, double x) {
  const double y = h.gain * (x - s->input) - h.feedback * s->output;
  s->input = x;
  s->output = y;
  return y;
}

inline double filter(const biquad &q, biquad_state *s, double x) {
  const double y =
      q.b0 * x + q.b1 * s->input1 + q.b2 * s->input2 - q.a1 * s->output1 - q.a2 * s->output2;
  // The older value moves first; otherwise both input slots would end up holding x.
  s->input2 = s->input1;
  s->input1 = x;
  s->output2 = s->output1;
  s->output1 = y;
  return y;
}

// Level in dB of a power (Pa^2) or of a pressure (Pa), floored.
double floored(double level_db) {
  // Silence gives log10(0), minus infinity, and so the floor. A NaN fails the comparison and gives
  // the floor too.
  return level_db > PQ_LEVEL_FLOOR_DB ? level_db : PQ_LEVEL_FLOOR_DB;
}
// 4e-4 Pa^2 over 4e-10 Pa^2 is 1e6, so 60 dB; the matching pressure of 0.02 Pa gives 60 dB below.
double power_level_db(double power_pa2) {
  return floored(10.0 * std::log10(power_pa2 / (kReferencePressurePa * kReferencePressurePa)));
}
double pressure_level_db(double pressure_pa) {
  return floored(20.0 * std::log10(pressure_pa / kReferencePressurePa));
}

}  // namespace

void meter_start(meter *m) {
  *m = meter{};
  m->filters = design_weighting_filters();
  m->decay_fast = std::exp(-1.0 / (kFastTimeConstantS * kSampleRateHz));
  m->decay_slow = std::exp(-1.0 / (kSlowTimeConstantS * kSampleRateHz));
}

void meter_add(meter *m, const double *samples, std::size_t count) {
  const weighting_filters &f = m->filters;
  // Locals keep the state in registers through the loop.
  meter s = *m;
  for (std::size_t i = 0; i < count; ++i) {
    const double x = samples[i];
    s.sum_z += x * x;
    const double magnitude = std::fabs(x);
    if (magnitude > s.peak) s.peak = magnitude;

    const double h1 = high_pass(f.high_pass_f1, &s.f1_first, x);
    const double h2 = high_pass(f.high_pass_f1, &s.f1_second, h1);
    const double c_chain = filter(f.low_pass_f4, &s.f4, h2);
    const double c = f.gain_c * c_chain;
    s.sum_c += c * c;

    // Continues from the chain before gain_c, because gain_a already normalises the whole A chain.
    const double h3 = high_pass(f.high_pass_f2, &s.f2, c_chain);
    const double h4 = high_pass(f.high_pass_f3, &s.f3, h3);
    const double a = f.gain_a * h4;
    const double power = a * a;
    s.sum_a += power;

    // The two weights add up to 1, so a steady power is approached from below: about 63 % of it
    // after 6000 samples (0.125 s).
    s.fast_power = s.decay_fast * s.fast_power + (1.0 - s.decay_fast) * power;
    s.slow_power = s.decay_slow * s.slow_power + (1.0 - s.decay_slow) * power;
    if (s.fast_power > s.max_fast) s.max_fast = s.fast_power;
    if (s.slow_power > s.max_slow) s.max_slow = s.slow_power;
  }
  s.samples += count;
  *m = s;
}

pq_status meter_levels(const meter &m, pq_sound_levels *levels) {
  if (m.samples == 0) return PQ_ERR_INPUT_TOO_SHORT;
  // A squared pressure that overflows makes the sums infinite (or NaN
  // further down the filters); every time-weighted power is bounded by them.
  if (!is_finite_double(m.sum_z) || !is_finite_double(m.sum_c) || !is_finite_double(m.sum_a)) {
    return PQ_ERR_NUMERICAL;
  }
  const double n = static_cast<double>(m.samples);
  levels->lzeq = power_level_db(m.sum_z / n);
  levels->laeq = power_level_db(m.sum_a / n);
  levels->lceq = power_level_db(m.sum_c / n);
  // The maxima are already powers, so they are not divided by n.
  levels->lafmax = power_level_db(m.max_fast);
  levels->lasmax = power_level_db(m.max_slow);
  levels->lzpeak = pressure_level_db(m.peak);
  return PQ_OK;
}

}  // namespace pq::level
