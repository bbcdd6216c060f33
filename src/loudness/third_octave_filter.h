// The ISO 532-1 third-octave band-pass filters: coefficients derived from
// the stored table and the direct form II step of one band.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>

#include "core/elementary.h"
#include "core/lanes.h"
#include "loudness/third_octave_filter_table.h"

namespace pq {

// Numerator of each section (b0, b1, b2), the same in every band.
constexpr double kSectionNumerator[kSectionsPerBand][3] = {
    {1.0, 2.0, 1.0}, {1.0, 0.0, -1.0}, {1.0, -2.0, 1.0}};
// Reference denominator coefficients a1, a2 (a0 is 1).
constexpr double kReferenceA1 = -2.0;
constexpr double kReferenceA2 = 1.0;

struct section_denominator {
  double a1;
  double a2;
};

struct band_filter {
  double gain;  // input gain of section 1
  section_denominator section[kSectionsPerBand];
};

constexpr std::array<band_filter, kFilterBands> make_band_filters() {
  std::array<band_filter, kFilterBands> filters{};
  for (std::size_t b = 0; b < kFilterBands; ++b) {
    filters[b].gain = kThirdOctaveGain[b];
    for (std::size_t s = 0; s < kSectionsPerBand; ++s) {
      filters[b].section[s].a1 = kReferenceA1 - kThirdOctaveDenominatorDiff[b][s][0];
      filters[b].section[s].a2 = kReferenceA2 - kThirdOctaveDenominatorDiff[b][s][1];
    }
  }
  return filters;
}

inline constexpr std::array<band_filter, kFilterBands> kBandFilters = make_band_filters();

// One second-order section in direct form II with input gain `gain`, from
// input x to output y; Value is a double or a vector of doubles, one band
// per lane.
template <std::size_t Section, typename Value>
inline void filter_section(const Value &x, const Value &gain, const Value &a1, const Value &a2,
                           Value &w1, Value &w2, Value &y) {
  const Value w = gain * x - a1 * w1 - a2 * w2;
  y = kSectionNumerator[Section][0] * w + kSectionNumerator[Section][1] * w1 +
      kSectionNumerator[Section][2] * w2;
  w2 = w1;
  w1 = w;
}

// Power added to every band before the logarithm, Pa^2: a silent band reads
// -26.02 dB.
constexpr double kLevelFloorPa2 = 1e-12;
// -log10 of the squared reference pressure (20 uPa)^2 = 4e-10 Pa^2.
constexpr double kMinusLog10ReferencePower = 9.397940008672037;

// Level in dB re 20 uPa of a mean square in Pa^2.
inline double mean_square_to_level_db(double mean_square) {
  return (std::log10(kLevelFloorPa2 + mean_square) + kMinusLog10ReferencePower) * 10.0;
}

// mean_square_to_level_db of count mean squares, the logarithms four at a
// time through the lane form (the same bits).
inline void mean_squares_to_levels_db(const double *mean_square, std::size_t count,
                                      double *level_db) {
  const std::size_t whole = count / kLanes * kLanes;
  for (std::size_t b = 0; b < whole; b += kLanes) {
    double floored[kLanes];
    for (std::size_t j = 0; j < kLanes; ++j) floored[j] = kLevelFloorPa2 + mean_square[b + j];
    cr_log10_lanes(floored, level_db + b);
    for (std::size_t j = b; j < b + kLanes; ++j) {
      level_db[j] = (level_db[j] + kMinusLog10ReferencePower) * 10.0;
    }
  }
  for (std::size_t b = whole; b < count; ++b) level_db[b] = mean_square_to_level_db(mean_square[b]);
}

}  // namespace pq
