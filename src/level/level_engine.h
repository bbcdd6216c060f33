// The engine of the sound level meter: A and C weighting, F and S time
// weighting, the running sums and maxima of one recording. The samples pass
// one by one in order, so any cutting of a recording into chunks gives the
// same bits. The one-shot export and the analyser both run on it.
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

struct level_engine {
  weighting_filters filters{};
  double decay_fast = 0.0;  // exp(-1 / (0.125 s * 48 kHz)) per sample
  double decay_slow = 0.0;  // exp(-1 / (1 s * 48 kHz)) per sample
  meter_running running;
  std::uint64_t samples = 0;
};

// A meter at rest: the filters, zero filter states, nothing measured. The
// settings are not used: the meter has no sound field and no threads.
void level_engine_create(level_engine &engine, const pq_stream_settings &settings);

// Starts the next recording: zero filter states, nothing measured.
void level_engine_reset(level_engine &engine);

// Runs `count` finite samples (Pa) through the meter.
void level_engine_push(level_engine &engine, const double *samples, std::size_t count);

// The levels of the samples so far: PQ_OK; PQ_ERR_INPUT_TOO_SHORT (no
// sample); PQ_ERR_NUMERICAL (a squared pressure or a sum overflowed).
// `levels` is written on success only.
pq_status level_engine_finish(const level_engine &engine, pq_sound_levels *levels);

}  // namespace pq::level
