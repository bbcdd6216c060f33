#include "loudness/third_octave_bank.h"

#include <limits>

#include "loudness/third_octave_filter.h"
#include "core/lanes.h"

namespace pq {
namespace {

static_assert(kGroupBands == 4, "the vectors below are written out for four lanes");

typedef long BandGroupMask __attribute__((vector_size(kGroupBands * sizeof(long))));

struct GroupState {
  BandGroupVector w1[kSectionsPerBand];
  BandGroupVector w2[kSectionsPerBand];
};

// One sample through the three sections of four bands, in direct form II;
// returns the output of section 3 in `y`.
inline void filter_group_sample(const BandGroupFilter &f, GroupState &st, const BandGroupVector &x,
                                BandGroupVector &y) {
  const BandGroupVector one = {1.0, 1.0, 1.0, 1.0};
  BandGroupVector y1;
  BandGroupVector y2;
  filter_section<0>(x, f.gain, f.a1[0], f.a2[0], st.w1[0], st.w2[0], y1);
  filter_section<1>(y1, one, f.a1[1], f.a2[1], st.w1[1], st.w2[1], y2);
  filter_section<2>(y2, one, f.a1[2], f.a2[2], st.w1[2], st.w2[2], y);
}

}  // namespace

void load_band_group_filter(std::size_t group, BandGroupFilter &f) {
  const BandFilter *band = &BAND_FILTERS[group * kGroupBands];
  f.gain = BandGroupVector{band[0].gain, band[1].gain, band[2].gain, band[3].gain};
  for (std::size_t s = 0; s < kSectionsPerBand; ++s) {
    f.a1[s] = BandGroupVector{band[0].section[s].a1, band[1].section[s].a1, band[2].section[s].a1,
                              band[3].section[s].a1};
    f.a2[s] = BandGroupVector{band[0].section[s].a2, band[1].section[s].a2, band[2].section[s].a2,
                              band[3].section[s].a2};
  }
}

PQ_VECTOR_CLONES void band_sums_of_squares(
    const double *signal, std::size_t count, std::size_t start, double sums[kFilterBands]) {
  for (std::size_t g = 0; g < kBandGroups; ++g) {
    BandGroupFilter f;
    load_band_group_filter(g, f);
    GroupState st{};
    BandGroupVector y;
    for (std::size_t i = 0; i < start; ++i) {
      const BandGroupVector x = {signal[i], signal[i], signal[i], signal[i]};
      filter_group_sample(f, st, x, y);
    }
    BandGroupVector sum{};
    for (std::size_t i = start; i < count; ++i) {
      const BandGroupVector x = {signal[i], signal[i], signal[i], signal[i]};
      filter_group_sample(f, st, x, y);
      sum += y * y;
    }
    for (std::size_t lane = 0; lane < kGroupBands; ++lane) sums[g * kGroupBands + lane] = sum[lane];
  }
}

PQ_VECTOR_CLONES bool run_smoothed_bank(
    const SmoothedBankCoefficients &coefficients, SmoothedBankState &state, const double *x,
    std::size_t n) {
  // A square is finite exactly when it does not exceed DBL_MAX.
  constexpr double kLargest = std::numeric_limits<double>::max();
  const BandGroupVector largest = {kLargest, kLargest, kLargest, kLargest};
  BandGroupMask finite = BandGroupMask{} - 1;
  for (std::size_t g = 0; g < kBandGroups; ++g) {
    const BandGroupFilter &f = coefficients.filter[g];
    GroupState st;
    for (std::size_t s = 0; s < kSectionsPerBand; ++s) {
      st.w1[s] = state.w1[s][g];
      st.w2[s] = state.w2[s][g];
    }
    const BandGroupVector a = coefficients.pole[g];
    const BandGroupVector one_minus_a = coefficients.complement[g];
    BandGroupVector s0 = state.smoothed[0][g];
    BandGroupVector s1 = state.smoothed[1][g];
    BandGroupVector s2 = state.smoothed[2][g];
    for (std::size_t i = 0; i < n; ++i) {
      BandGroupVector y;
      const BandGroupVector xi = {x[i], x[i], x[i], x[i]};
      filter_group_sample(f, st, xi, y);
      const BandGroupVector q = y * y;
      finite &= q <= largest;
      s0 = one_minus_a * q + a * s0;
      s1 = one_minus_a * s0 + a * s1;
      s2 = a * s2 + one_minus_a * s1;
    }
    for (std::size_t s = 0; s < kSectionsPerBand; ++s) {
      state.w1[s][g] = st.w1[s];
      state.w2[s][g] = st.w2[s];
    }
    state.smoothed[0][g] = s0;
    state.smoothed[1][g] = s1;
    state.smoothed[2][g] = s2;
  }
  bool all_finite = true;
  for (std::size_t lane = 0; lane < kGroupBands; ++lane)
    all_finite = all_finite && finite[lane] != 0;
  return all_finite;
}

}  // namespace pq
