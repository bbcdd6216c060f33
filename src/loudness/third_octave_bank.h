// The third-octave filter bank run over stretches of signal, four bands side
// by side in vector lanes. Every band keeps its own arithmetic (the lanes
// never mix), so the results are those of running each band on its own.
// The states live in plain arrays of doubles, band b at index b, so that
// they can sit in any allocation; a run loads them into lanes and stores
// them back, and a stretch cut into pieces gives the bits of the whole.
#pragma once

#include <cstddef>

#include "core/lanes.h"
#include "loudness/third_octave_filter_table.h"

namespace pq {

constexpr std::size_t kGroupBands = kLanes;
constexpr std::size_t kBandGroups = kFilterBands / kGroupBands;
static_assert(kBandGroups * kGroupBands == kFilterBands, "bands split evenly into groups");

// The two last intermediate values (w1, w2) of every section of every band;
// all 0 before the first sample.
struct band_filter_state {
  double w1[kSectionsPerBand][kFilterBands];
  double w2[kSectionsPerBand][kFilterBands];
};

// The bank measuring band powers: the filters and each band's sum of
// squared outputs (Pa^2), summed in sample order.
struct band_power_bank {
  band_filter_state filters;
  double sums[kFilterBands];
};

// Runs x[0 .. n-1] through the filters without adding to the sums: the
// samples that only let the filters settle.
void settle_band_filters(band_power_bank &bank, const double *x, std::size_t n);

// Runs x[0 .. n-1] through the filters and adds each squared output to its
// band's sum.
void add_band_powers(band_power_bank &bank, const double *x, std::size_t n);

// Two signals through two banks side by side, each bank getting the bits
// it would get on its own: x[0 .. start-1] and y[0 .. start-1] only settle
// the filters (settle_band_filters), the rest of x[0 .. n-1] and of
// y[0 .. n-1] adds to the sums of `first` and `second` (add_band_powers).
// A band's recursion waits on its own last outputs; running two of them
// interleaved lets each fill the other's waits.
void add_band_powers_pair(band_power_bank &first, band_power_bank &second, const double *x,
                          const double *y, std::size_t start, std::size_t n);

// add_band_powers_pair for the four bands of group `group` alone. The groups
// are independent: they may run in any order, on any thread.
void add_group_powers_pair(band_power_bank &first, band_power_bank &second, std::size_t group,
                           const double *x, const double *y, std::size_t start, std::size_t n);

// The bank followed by three first-order stages that smooth each band's
// power, for the time-varying loudness: pole a_b and complement 1 - a_b.
struct smoothing_poles {
  double pole[kFilterBands];
  double complement[kFilterBands];
};

struct smoothed_bank_state {
  band_filter_state filters;
  double smoothed[3][kFilterBands];  // s0, s1, s2
};

// Runs x[0 .. n-1] through the four bands of group `group` and their
// smoothing, and after each sample first_point + 24 k copies their smoothed
// power s2 to powers[k * kFilterBands + 4 group .. + 3]. Returns false when
// the power of any of these bands at any of these samples is not finite.
// The groups are independent: they may run in any order, on any thread.
bool run_smoothed_group(const smoothing_poles &poles, smoothed_bank_state &state, std::size_t group,
                        const double *x, std::size_t n, std::size_t first_point, double *powers);

// Runs x[0 .. n-1] through the filters of group `group` and adds the squared
// outputs to the sums of its four bands: add_band_powers for one group.
void add_group_powers(band_power_bank &bank, std::size_t group, const double *x, std::size_t n);

}  // namespace pq
