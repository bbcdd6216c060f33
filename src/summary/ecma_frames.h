// Facts of the ECMA-418-2 frame outputs that every single-value rule reads:
// the frame steps, the first frames after the settling time, and how the
// 53 values of a frame are checked and summed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/checks.h"
#include "psyquant.h"

namespace pq::summary {

inline constexpr std::size_t kTonalHopSamples = 256;      // tonality frame step
inline constexpr std::size_t kRoughnessHopSamples = 960;  // roughness frame step
// First frames at or after the settling time: frame f counts when
// hop * f >= PQ_ECMA_SETTLING_SAMPLES.
inline constexpr std::size_t kFirstSettledTonalFrame =
    (PQ_ECMA_SETTLING_SAMPLES + kTonalHopSamples - 1) / kTonalHopSamples;
inline constexpr std::size_t kFirstSettledRoughnessFrame =
    (PQ_ECMA_SETTLING_SAMPLES + kRoughnessHopSamples - 1) / kRoughnessHopSamples;
static_assert(kFirstSettledTonalFrame == 57 && kFirstSettledRoughnessFrame == 15);

// The 53 values of each of `frames` frames, `stride` apart, are finite.
inline bool frames_finite(const double *values, std::size_t stride, std::size_t frames) {
  for (std::size_t f = 0; f < frames; ++f) {
    if (!all_finite(values + f * stride, PQ_ECMA_BANDS)) return false;
  }
  return true;
}

// Index one past the last value read from `frames` frames `stride` apart
// fits in size_t.
inline bool frames_addressable(std::size_t stride, std::size_t frames) {
  if (frames == 0) return true;
  std::size_t start = 0;
  return checked_size_mul(frames - 1, stride, &start) && start <= SIZE_MAX - PQ_ECMA_BANDS;
}

// The total of a frame's 53 specific values: the bands lie 0.5 Bark_HMS
// apart, so half their sum, summed in band order from 0.
inline double half_band_sum(const double *bands) {
  double sum = 0.0;
  for (std::size_t band = 0; band < PQ_ECMA_BANDS; ++band) sum += bands[band];
  return 0.5 * sum;
}

}  // namespace pq::summary
