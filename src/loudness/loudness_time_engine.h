// The engine of the time-varying loudness: the third-octave bank sample by
// sample, smoothed band powers, core loudness and specific loudness every
// 24 samples, the temporal decay and weighting, and one output frame every
// 96 samples (2 ms), frame 0 at the first sample. Its state has a fixed
// size; samples may come in pieces of any length and give the same bits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "loudness/core_loudness.h"
#include "loudness/temporal_decay.h"
#include "loudness/third_octave_bank.h"
#include "psyquant.h"

namespace pq {

class worker_pool;

constexpr std::size_t kLoudnessFrameSamples = 96;  // 2 ms
constexpr std::size_t kDecimationSamples = 24;     // 0.5 ms

// The temporal stages after the core loudness, with their states.
struct temporal_state {
  core_decay_state decay;
  weighting_state weighting;
  double previous_total;  // instantaneous total loudness of the last point
};

struct time_loudness_engine {
  // Fixed for a recording.
  smoothing_poles poles;
  loudness_threshold_factors threshold_factors;
  int sound_field;
  // State of the recording, all 0 at its start.
  smoothed_bank_state bank;
  temporal_state temporal;
  std::uint64_t samples;  // samples run through so far
  bool started;           // the first decimation point is behind
};

// The samples run in slices: the bank runs a slice band group by band
// group, then the decimation points of the slice are taken in turn; with
// threads the stages of one slice run beside those of the next
// (loudness/loudness_time_engine.cc), with the same bits.
constexpr std::size_t kSliceSamples = 48 * kLoudnessFrameSamples;
constexpr std::size_t kSlicePoints = kSliceSamples / kDecimationSamples;

// Working memory of one slice: per decimation point, the smoothed band
// powers, the core loudness (decayed in place), the total loudness, where
// its pattern goes and whether its core loudness is finite.
struct time_loudness_slice {
  double powers[kSlicePoints][kFilterBands];
  double core[kSlicePoints][kCriticalBands];
  double totals[kSlicePoints];
  double *patterns[kSlicePoints];
  bool group_finite[kBandGroups];
  bool core_finite[kSlicePoints];
};

// Makes the coefficients for settings.sound_field and starts a recording.
void time_loudness_engine_create(time_loudness_engine &engine, const pq_stream_settings &settings);

// Starts the next recording with the same coefficients.
void time_loudness_engine_reset(time_loudness_engine &engine);

// Frames that the next `count` samples complete: the instants 96 f among
// the sample indices samples .. samples + count - 1.
std::size_t time_loudness_engine_push_frames(const time_loudness_engine &engine, std::size_t count);

// Runs x[0 .. n-1] (finite samples) and writes the frames they complete in
// order: their totals (sone) to `totals`, their patterns (240 values in
// sone/Bark each) to `patterns`, which must hold time_loudness_engine_push_frames(n)
// frames. `slice` is working memory; `pool`, when not null, shares the band
// groups and the decimation points among its threads (the bits stay the
// same). Returns PQ_OK, or PQ_ERR_NUMERICAL when a band power, a core
// loudness or a total loudness is not finite; the frames of this call
// written before that may then stand in the buffers.
pq_status time_loudness_engine_push(time_loudness_engine &engine, time_loudness_slice &slice,
                                    worker_pool *pool, const double *x, std::size_t n,
                                    double *totals, double *patterns);

}  // namespace pq
