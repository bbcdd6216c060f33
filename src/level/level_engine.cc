#include "level/level_engine.h"

#include <algorithm>
#include <cmath>

#include "core/checks.h"
#include "core/constants.h"

namespace pq::level {

namespace {

constexpr double kFastTimeConstantS = 0.125;
constexpr double kSlowTimeConstantS = 1.0;

// After a sound ends in digital silence, the filter states and the
// time-weighted powers decay towards zero and would pass through the
// subnormal numbers, which the processor handles some thirty times slower.
// Every kFlushSamples samples, counted from the start of the recording (so
// that chunking changes nothing), states below kNegligible (Pa or Pa^2) are
// set to zero. No state decays faster than by 1e-45 in kFlushSamples
// samples (the low-pass at f4, pole 0.2), so none becomes subnormal between
// flushes. Anything this small changes no level above PQ_LEVEL_FLOOR_DB: its
// square is lost in the rounding of any sum that reaches the floor.
constexpr double kNegligible = 1e-100;
constexpr std::uint64_t kFlushSamples = 64;
inline void flush(double *v) {
  if (std::fabs(*v) < kNegligible) *v = 0.0;
}
inline void flush(high_pass_state *s) {
  flush(&s->input);
  flush(&s->output);
}
inline void flush(biquad_state *s) {
  flush(&s->input1);
  flush(&s->input2);
  flush(&s->output1);
  flush(&s->output2);
}
// The states that decay. The first high-pass's input is the last sample
// itself, kept as it came.
inline void flush_negligible(meter_running *r) {
  flush(&r->f1_first.output);
  flush(&r->f1_second);
  flush(&r->f4);
  flush(&r->f2);
  flush(&r->f3);
  flush(&r->fast_power);
  flush(&r->slow_power);
}

inline double high_pass(const first_order_high_pass &h, high_pass_state *s, double x) {
  const double y = h.gain * (x - s->input) - h.feedback * s->output;
  s->input = x;
  s->output = y;
  return y;
}

inline double filter(const biquad &q, biquad_state *s, double x) {
  // The last output enters last, so that only one product and one
  // subtraction lie on the recursion from one sample to the next.
  const double y =
      q.b0 * x + q.b1 * s->input1 + q.b2 * s->input2 - q.a2 * s->output2 - q.a1 * s->output1;
  s->input2 = s->input1;
  s->input1 = x;
  s->output2 = s->output1;
  s->output1 = y;
  return y;
}

// Level in dB of a power (Pa^2) or of a pressure (Pa), floored.
double floored(double level_db) {
  return level_db > PQ_LEVEL_FLOOR_DB ? level_db : PQ_LEVEL_FLOOR_DB;
}
double power_level_db(double power_pa2) {
  return floored(10.0 * std::log10(power_pa2 / (kReferencePressurePa * kReferencePressurePa)));
}
double pressure_level_db(double pressure_pa) {
  return floored(20.0 * std::log10(pressure_pa / kReferencePressurePa));
}

}  // namespace

void level_engine_create(level_engine &engine, const pq_stream_settings &) {
  engine = level_engine{};
  engine.filters = design_weighting_filters();
  engine.decay_fast = std::exp(-1.0 / (kFastTimeConstantS * kSampleRateHz));
  engine.decay_slow = std::exp(-1.0 / (kSlowTimeConstantS * kSampleRateHz));
}

void level_engine_reset(level_engine &engine) {
  engine.running = meter_running{};
  engine.samples = 0;
}

void level_engine_push(level_engine &engine, const double *samples, std::size_t count) {
  const weighting_filters f = engine.filters;
  const double decay_fast = engine.decay_fast, decay_slow = engine.decay_slow;
  // A local copy keeps the state in registers through the loop.
  meter_running r = engine.running;
  std::uint64_t index = engine.samples;
  std::size_t i = 0;
  while (i < count) {
    const std::size_t run = static_cast<std::size_t>(
        std::min<std::uint64_t>(count - i, kFlushSamples - index % kFlushSamples));
    for (const std::size_t end = i + run; i < end; ++i) {
      const double x = samples[i];
      r.sum_z += x * x;
      const double magnitude = std::fabs(x);
      if (magnitude > r.peak) r.peak = magnitude;

      const double h1 = high_pass(f.high_pass_f1, &r.f1_first, x);
      const double h2 = high_pass(f.high_pass_f1, &r.f1_second, h1);
      const double c_chain = filter(f.low_pass_f4, &r.f4, h2);
      const double c = f.gain_c * c_chain;
      r.sum_c += c * c;

      const double h3 = high_pass(f.high_pass_f2, &r.f2, c_chain);
      const double h4 = high_pass(f.high_pass_f3, &r.f3, h3);
      const double a = f.gain_a * h4;
      const double power = a * a;
      r.sum_a += power;

      r.fast_power = decay_fast * r.fast_power + (1.0 - decay_fast) * power;
      r.slow_power = decay_slow * r.slow_power + (1.0 - decay_slow) * power;
      if (r.fast_power > r.max_fast) r.max_fast = r.fast_power;
      if (r.slow_power > r.max_slow) r.max_slow = r.slow_power;
    }
    index += run;
    if (index % kFlushSamples == 0) flush_negligible(&r);
  }
  engine.running = r;
  engine.samples += count;
}

pq_status level_engine_finish(const level_engine &engine, pq_sound_levels *levels) {
  if (engine.samples == 0) return PQ_ERR_INPUT_TOO_SHORT;
  // A squared pressure that overflows makes the sums infinite (or NaN
  // further down the filters); the time-weighted powers are checked too, as
  // their rounding could carry a power just below the largest double over it.
  const meter_running &r = engine.running;
  for (const double v : {r.sum_z, r.sum_c, r.sum_a, r.max_fast, r.max_slow}) {
    if (!is_finite_double(v)) return PQ_ERR_NUMERICAL;
  }
  const double n = static_cast<double>(engine.samples);
  pq_sound_levels computed;
  computed.lzeq = power_level_db(r.sum_z / n);
  computed.laeq = power_level_db(r.sum_a / n);
  computed.lceq = power_level_db(r.sum_c / n);
  computed.lafmax = power_level_db(r.max_fast);
  computed.lasmax = power_level_db(r.max_slow);
  computed.lzpeak = pressure_level_db(r.peak);
  // A mean square above some 1e298 Pa^2 overflows its ratio to the
  // reference.
  for (const double level : {computed.lzeq, computed.laeq, computed.lceq, computed.lafmax,
                             computed.lasmax, computed.lzpeak}) {
    if (!is_finite_double(level)) return PQ_ERR_NUMERICAL;
  }
  *levels = computed;
  return PQ_OK;
}

}  // namespace pq::level
