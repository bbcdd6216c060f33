// Core loudness of the 20 critical bands and the specific loudness pattern
// of the Zwicker method (ISO 532-1) from 28 third-octave levels.
#pragma once

#include <cstddef>

#include "psyquant.h"

namespace pq {

// Sizes of the arrays these steps work on.
constexpr std::size_t kThirdOctaveBands = PQ_THIRD_OCTAVE_BANDS;  // levels, 25 Hz .. 12.5 kHz
constexpr std::size_t kCriticalBands = 21;              // core loudness, the last always 0
constexpr std::size_t kPatternPoints = PQ_BARK_POINTS;  // pattern at 0.1 .. 24.0 Bark
constexpr std::size_t kLowFrequencyBands = 11;          // 25 Hz .. 250 Hz, level-corrected

// Highest level (dB re 20 uPa) accepted in the bands 25 Hz .. 250 Hz, where
// the low-frequency correction table ends.
constexpr double kMaxLowBandLevelDb = 120.0;

// Core loudness in sone/Bark of the 21 critical bands from 28 third-octave
// levels (dB re 20 uPa); sound_field 1 adds the diffuse-field correction,
// any other value is taken as free field. No checks, no failure: a
// non-finite value in `core` is for the caller to detect.
void core_loudness_bands(const double levels[kThirdOctaveBands], int sound_field,
                         double core[kCriticalBands]);

// The factor 10^(0.025 * threshold in quiet) of each of the 20 critical
// bands, for callers that form the core loudness many times.
struct loudness_threshold_factors {
  double value[kCriticalBands - 1];
};
void make_threshold_factors(loudness_threshold_factors &factors);

// core_loudness_bands with the threshold factors formed beforehand; the
// result is the same.
void core_loudness_bands(const double levels[kThirdOctaveBands], int sound_field,
                         const loudness_threshold_factors &factors, double core[kCriticalBands]);

// Most points core_loudness_points takes in one call.
constexpr std::size_t kCorePointsAtOnce = 4;

// core_loudness_bands of count <= kCorePointsAtOnce points at once, levels[p]
// to core[p], each with the bits it gets alone: the powers and logarithms
// of all the points share the lane forms of the elementary functions.
void core_loudness_points(const double (*levels)[kThirdOctaveBands], std::size_t count,
                          int sound_field, const loudness_threshold_factors &factors,
                          double (*core)[kCriticalBands]);

// Spreads the core loudness over the Bark axis with the level-dependent
// upper slopes and writes all 240 pattern points (sone/Bark, z = (i + 1) / 10
// Bark). Returns the total loudness in sone: the integral of the chain of
// straight segments, not the sum of the points.
double specific_loudness_slopes(const double core[kCriticalBands], double pattern[kPatternPoints]);

// The total loudness of specific_loudness_slopes alone, without the pattern.
double specific_loudness_total(const double core[kCriticalBands]);

}  // namespace pq
