// The engine of the stationary loudness: the third-octave bank measuring the
// power of every band over all samples seen so far, and the loudness of
// those levels. The one-shot export feeds it the whole signal at once, the
// analyser chunk by chunk; both give the same bits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "loudness/third_octave_bank.h"
#include "psyquant.h"

namespace pq {

class worker_pool;

struct stationary_engine {
  int sound_field;
  band_power_bank bank;
  std::uint64_t samples;  // samples measured so far
};

// Silence, for settings.sound_field: zero filter states, sums and count.
void stationary_engine_create(stationary_engine &engine, const pq_stream_settings &settings);

// Starts the next recording in the same sound field.
void stationary_engine_reset(stationary_engine &engine);

// Runs x[0 .. n-1] (finite samples) through the bank; `pool`, when not
// null, shares the band groups of a long stretch among its threads (the
// bits stay the same). Returns PQ_ERR_NUMERICAL when a band's sum of
// squares is no longer finite, which it then stays.
pq_status stationary_engine_push(stationary_engine &engine, worker_pool *pool, const double *x,
                                 std::size_t n);

// The loudness of the samples so far (at least 256 of them): their
// third-octave levels (PQ_ERR_NUMERICAL when a band's power is not finite),
// then pq_loudness_from_levels with its checks and statuses.
pq_status stationary_engine_finish(const stationary_engine &engine, double *loudness,
                                   double *specific, std::size_t specific_capacity);

}  // namespace pq
