// The sound level meter: A and C weighting, F and S time weighting, the
// running sums and maxima of one recording. The samples pass one by one in
// order, so any cutting of a recording into chunks gives the same bits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "level/weighting.h"
#include "psyquant.h"

namespace pq::level {

// State of one first-order high-pass: last input and output.
struct high_pass_state {
  double input = 0.0, output = 0.0;
};

// State of one biquad: the last two inputs and outputs.
struct biquad_state {
  double input1 = 0.0, input2 = 0.0, output1 = 0.0, output2 = 0.0;
};

// What every sample changes: the filter states, the time-weighted powers,
// the sums and the maxima.
struct meter_running {
  high_pass_state f1_first, f1_second, f2, f3;
  biquad_state f4;
  double fast_power = 0.0;  // F-weighted squared A-weighted pressure, Pa^2
  double slow_power = 0.0;  // S-weighted, Pa^2

  double sum_z = 0.0;  // sums of squared pressure in sample order, Pa^2
  double sum_a = 0.0;
  double sum_c = 0.0;
  double max_fast = 0.0;  // largest F- and S-weighted power, Pa^2
  double max_slow = 0.0;
  double peak = 0.0;  // largest absolute sample, Pa
};

struct meter {
  weighting_filters filters{};
  double decay_fast = 0.0;  // exp(-1 / (0.125 s * 48 kHz)) per sample
  double decay_slow = 0.0;  // exp(-1 / (1 s * 48 kHz)) per sample
  meter_running running;
  std::uint64_t samples = 0;
};

// A meter at rest: zero filter states, nothing measured.
void meter_start(meter *m);

// Runs `count` finite samples (Pa) through the meter.
void meter_add(meter *m, const double *samples, std::size_t count);

// The levels of the samples so far: PQ_OK; PQ_ERR_INPUT_TOO_SHORT (no
// sample); PQ_ERR_NUMERICAL (a squared pressure or a sum overflowed).
// `levels` is written on success only.
pq_status meter_levels(const meter &m, pq_sound_levels *levels);

}  // namespace pq::level
