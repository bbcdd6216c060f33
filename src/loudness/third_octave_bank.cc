#include "loudness/third_octave_bank.h"

#include <array>
#include <cstring>
#include <limits>

#include "loudness/third_octave_filter.h"

namespace pq {
namespace {

static_assert(kGroupBands == 4, "the lanes below are written out for four bands");

// Coefficients of one group of four bands, lane j of group g for band
// 4 g + j.
struct GroupFilter {
  lanes4 gain;
  lanes4 a1[kSectionsPerBand];
  lanes4 a2[kSectionsPerBand];
};

constexpr std::array<GroupFilter, kBandGroups> make_group_filters() {
  std::array<GroupFilter, kBandGroups> filters{};
  for (std::size_t g = 0; g < kBandGroups; ++g) {
    const BandFilter *band = &BAND_FILTERS[g * kGroupBands];
    filters[g].gain = lanes4{band[0].gain, band[1].gain, band[2].gain, band[3].gain};
    for (std::size_t s = 0; s < kSectionsPerBand; ++s) {
      filters[g].a1[s] = lanes4{band[0].section[s].a1, band[1].section[s].a1, band[2].section[s].a1,
                                band[3].section[s].a1};
      filters[g].a2[s] = lanes4{band[0].section[s].a2, band[1].section[s].a2, band[2].section[s].a2,
                                band[3].section[s].a2};
    }
  }
  return filters;
}

// A static table, read in place by the filter loops (as memory operands
// it leaves the registers to the states).
constexpr std::array<GroupFilter, kBandGroups> GROUP_FILTERS = make_group_filters();

// Lanes from and to plain arrays of any alignment.
inline void load_lanes(lanes4 &v, const double *p) { std::memcpy(&v, p, sizeof v); }

inline void store_lanes(double *p, const lanes4 &v) { std::memcpy(p, &v, sizeof v); }

// State of one group of four bands, held in lanes while a stretch runs.
struct GroupState {
  lanes4 w1[kSectionsPerBand];
  lanes4 w2[kSectionsPerBand];
};

inline GroupState load_group_state(const BandFilterState &state, std::size_t group) {
  const std::size_t first = group * kGroupBands;
  GroupState st;
  for (std::size_t s = 0; s < kSectionsPerBand; ++s) {
    load_lanes(st.w1[s], &state.w1[s][first]);
    load_lanes(st.w2[s], &state.w2[s][first]);
  }
  return st;
}

inline void store_group_state(BandFilterState &state, std::size_t group, const GroupState &st) {
  const std::size_t first = group * kGroupBands;
  for (std::size_t s = 0; s < kSectionsPerBand; ++s) {
    store_lanes(&state.w1[s][first], st.w1[s]);
    store_lanes(&state.w2[s][first], st.w2[s]);
  }
}

// One sample through the three sections of four bands, in direct form II;
// returns the output of section 3 in `y`.
inline void filter_group_sample(const GroupFilter &f, GroupState &st, const lanes4 &x, lanes4 &y) {
  const lanes4 one = {1.0, 1.0, 1.0, 1.0};
  lanes4 y1;
  lanes4 y2;
  filter_section<0>(x, f.gain, f.a1[0], f.a2[0], st.w1[0], st.w2[0], y1);
  filter_section<1>(y1, one, f.a1[1], f.a2[1], st.w1[1], st.w2[1], y2);
  filter_section<2>(y2, one, f.a1[2], f.a2[2], st.w1[2], st.w2[2], y);
}

}  // namespace

PQ_VECTOR_CLONES void settle_band_filters(BandPowerBank &bank, const double *x, std::size_t n) {
  for (std::size_t g = 0; g < kBandGroups; ++g) {
    const GroupFilter &f = GROUP_FILTERS[g];
    GroupState st = load_group_state(bank.filters, g);
    lanes4 y;
    for (std::size_t i = 0; i < n; ++i) {
      const lanes4 xi = {x[i], x[i], x[i], x[i]};
      filter_group_sample(f, st, xi, y);
    }
    store_group_state(bank.filters, g, st);
  }
}

PQ_VECTOR_CLONES void add_band_powers(BandPowerBank &bank, const double *x, std::size_t n) {
  for (std::size_t g = 0; g < kBandGroups; ++g) {
    const GroupFilter &f = GROUP_FILTERS[g];
    GroupState st = load_group_state(bank.filters, g);
    lanes4 sum;
    load_lanes(sum, &bank.sums[g * kGroupBands]);
    lanes4 y;
    for (std::size_t i = 0; i < n; ++i) {
      const lanes4 xi = {x[i], x[i], x[i], x[i]};
      filter_group_sample(f, st, xi, y);
      sum += y * y;
    }
    store_group_state(bank.filters, g, st);
    store_lanes(&bank.sums[g * kGroupBands], sum);
  }
}

PQ_VECTOR_CLONES bool run_smoothed_bank(const SmoothingPoles &poles, SmoothedBankState &state,
                                        const double *x, std::size_t n) {
  // A square is finite exactly when it does not exceed DBL_MAX.
  constexpr double kLargest = std::numeric_limits<double>::max();
  const lanes4 largest = {kLargest, kLargest, kLargest, kLargest};
  lanes4_mask finite = lanes4_mask{} - 1;
  for (std::size_t g = 0; g < kBandGroups; ++g) {
    const std::size_t first = g * kGroupBands;
    const GroupFilter &f = GROUP_FILTERS[g];
    GroupState st = load_group_state(state.filters, g);
    lanes4 a;
    load_lanes(a, &poles.pole[first]);
    lanes4 one_minus_a;
    load_lanes(one_minus_a, &poles.complement[first]);
    lanes4 s0;
    load_lanes(s0, &state.smoothed[0][first]);
    lanes4 s1;
    load_lanes(s1, &state.smoothed[1][first]);
    lanes4 s2;
    load_lanes(s2, &state.smoothed[2][first]);
    for (std::size_t i = 0; i < n; ++i) {
      lanes4 y;
      const lanes4 xi = {x[i], x[i], x[i], x[i]};
      filter_group_sample(f, st, xi, y);
      const lanes4 q = y * y;
      finite &= q <= largest;
      s0 = one_minus_a * q + a * s0;
      s1 = one_minus_a * s0 + a * s1;
      s2 = a * s2 + one_minus_a * s1;  // the third stage adds in this order (last bits)
    }
    store_group_state(state.filters, g, st);
    store_lanes(&state.smoothed[0][first], s0);
    store_lanes(&state.smoothed[1][first], s1);
    store_lanes(&state.smoothed[2][first], s2);
  }
  bool all_finite = true;
  for (std::size_t lane = 0; lane < kGroupBands; ++lane) {
    all_finite = all_finite && finite[lane] != 0;
  }
  return all_finite;
}

}  // namespace pq
