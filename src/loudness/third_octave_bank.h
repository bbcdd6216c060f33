// The third-octave filter bank run over whole stretches of signal, four
// bands side by side. Every band keeps its own arithmetic (the lanes never
// mix), so the results are those of running each band on its own.
#pragma once

#include <cstddef>

#include "loudness/third_octave_filter_table.h"

namespace pq {

constexpr std::size_t kGroupBands = 4;
constexpr std::size_t kBandGroups = kFilterBands / kGroupBands;
static_assert(kBandGroups * kGroupBands == kFilterBands, "bands split evenly into groups");

// Four bands, one per lane: lane j of group g is band 4 g + j.
typedef double BandGroupVector __attribute__((vector_size(kGroupBands * sizeof(double))));

// Sums of the squared outputs of every band from sample `start` on; every
// sample runs through the filters, each band from a zero state.
void band_sums_of_squares(const double *signal, std::size_t count, std::size_t start,
                          double sums[kFilterBands]);

// Filter coefficients of one group of four bands.
struct BandGroupFilter {
  BandGroupVector gain;
  BandGroupVector a1[kSectionsPerBand];
  BandGroupVector a2[kSectionsPerBand];
};
void load_band_group_filter(std::size_t group, BandGroupFilter &filter);

// The bank followed by three first-order stages that smooth each band's
// power, for the time-varying loudness.
struct SmoothedBankCoefficients {
  BandGroupFilter filter[kBandGroups];
  BandGroupVector pole[kBandGroups];        // a_b
  BandGroupVector complement[kBandGroups];  // 1 - a_b
};

struct SmoothedBankState {
  BandGroupVector w1[kSectionsPerBand][kBandGroups];
  BandGroupVector w2[kSectionsPerBand][kBandGroups];
  BandGroupVector smoothed[3][kBandGroups];  // s0, s1, s2
};

// Runs samples x[0 .. n-1] through the bank and the smoothing. Returns
// false when the power of any band at any of these samples is not finite.
bool run_smoothed_bank(const SmoothedBankCoefficients &coefficients, SmoothedBankState &state,
                       const double *x, std::size_t n);

}  // namespace pq
