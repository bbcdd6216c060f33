#include "loudness/third_octave_bank.h"

#include <array>
#include <cstring>
#include <limits>

#include "loudness/third_octave_filter.h"

namespace pq {
namespace {

static_assert(kGroupBands == 4, "the lanes below are written out for four bands");

// Samples between two smoothed powers that run_smoothed_group hands out.
constexpr std::size_t kDecimationStride = 24;

// Coefficients of one group of four bands, lane j of group g for band
// 4 g + j.
struct group_filter {
  lanes4 gain;
  lanes4 a1[kSectionsPerBand];
  lanes4 a2[kSectionsPerBand];
};

constexpr std::array<group_filter, kBandGroups> make_group_filters() {
  std::array<group_filter, kBandGroups> filters{};
  for (std::size_t g = 0; g < kBandGroups; ++g) {
    const band_filter *band = &kBandFilters[g * kGroupBands];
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
constexpr std::array<group_filter, kBandGroups> kGroupFilters = make_group_filters();

// State of one group of four bands, held in lanes while a stretch runs.
struct group_state {
  lanes4 w1[kSectionsPerBand];
  lanes4 w2[kSectionsPerBand];
};

inline group_state load_group_state(const band_filter_state &state, std::size_t group) {
  const std::size_t first = group * kGroupBands;
  group_state st;
  for (std::size_t s = 0; s < kSectionsPerBand; ++s) {
    load_lanes(st.w1[s], &state.w1[s][first]);
    load_lanes(st.w2[s], &state.w2[s][first]);
  }
  return st;
}

inline void store_group_state(band_filter_state &state, std::size_t group, const group_state &st) {
  const std::size_t first = group * kGroupBands;
  for (std::size_t s = 0; s < kSectionsPerBand; ++s) {
    store_lanes(&state.w1[s][first], st.w1[s]);
    store_lanes(&state.w2[s][first], st.w2[s]);
  }
}

// The middle section, numerator (1, 0, -1), as filter_section<1> without
// its term 0 * w1: that term is a zero (or a NaN where w1 is not finite, and
// then the band has failed a sample earlier), and adding a zero changes a
// sum only in the sign of a zero result, which the squares that make the
// band powers remove.
inline void filter_middle_section(const lanes4 &x, const lanes4 &a1, const lanes4 &a2, lanes4 &w1,
                                  lanes4 &w2, lanes4 &y) {
  static_assert(kSectionNumerator[1][0] == 1.0 && kSectionNumerator[1][1] == 0.0 &&
                    kSectionNumerator[1][2] == -1.0,
                "the middle section differences its states");
  const lanes4 w = x - a1 * w1 - a2 * w2;
  y = w - w2;
  w2 = w1;
  w1 = w;
}

// One sample through the three sections of four bands, in direct form II;
// returns the output of section 3 in `y`.
inline void filter_group_sample(const group_filter &f, group_state &st, const lanes4 &x,
                                lanes4 &y) {
  const lanes4 one = {1.0, 1.0, 1.0, 1.0};
  lanes4 y1;
  lanes4 y2;
  filter_section<0>(x, f.gain, f.a1[0], f.a2[0], st.w1[0], st.w2[0], y1);
  filter_middle_section(y1, f.a1[1], f.a2[1], st.w1[1], st.w2[1], y2);
  filter_section<2>(y2, one, f.a1[2], f.a2[2], st.w1[2], st.w2[2], y);
}

// The group's coefficients, to be read from memory where they are used: an
// empty asm that may have changed the pointer keeps the compiler from
// holding them in registers across samples. As memory operands of the
// multiplies they cost no instruction, and the sixteen vector registers
// stay with the twelve states and two sums of a pair, which would otherwise
// go to the stack and back every sample. The arithmetic is the same.
inline const group_filter &coefficients_in_memory(const group_filter &f) {
  const group_filter *in_memory = &f;
  asm("" : "+r"(in_memory));
  return *in_memory;
}

// One signal's filters of a group run with their sections skewed by a
// sample each: a step takes sample i through section 1, sample i - 1
// through section 2 and sample i - 2 through section 3. Each section still
// sees its samples in order and computes them as filter_group_sample does;
// but the three sections of a step no longer wait on each other, only on
// the step before, so the recursions of both signals' six sections overlap
// instead of queueing behind the sections ahead of them.
struct skewed_group {
  group_state st;
  lanes4 first_out;   // section 1's output for sample i - 1, for section 2
  lanes4 middle_out;  // section 2's output for sample i - 2, for section 3
};

__attribute__((always_inline)) inline void first_stage(const group_filter &f, skewed_group &g,
                                                       const lanes4 &x) {
  filter_section<0>(x, f.gain, f.a1[0], f.a2[0], g.st.w1[0], g.st.w2[0], g.first_out);
}

__attribute__((always_inline)) inline void middle_stage(const group_filter &f, skewed_group &g) {
  filter_middle_section(g.first_out, f.a1[1], f.a2[1], g.st.w1[1], g.st.w2[1], g.middle_out);
}

// Section 3, whose squared output adds to the sum when it is measured.
template <bool Measured>
__attribute__((always_inline)) inline void last_stage(const group_filter &f, skewed_group &g,
                                                      lanes4 &sum) {
  const lanes4 one = {1.0, 1.0, 1.0, 1.0};
  lanes4 y;
  filter_section<2>(g.middle_out, one, f.a1[2], f.a2[2], g.st.w1[2], g.st.w2[2], y);
  if constexpr (Measured) sum += y * y;
}

// The step of both signals for samples x and y; section 3 first, as it
// reads what section 2 leaves, then section 2, then section 1.
template <bool Measured>
__attribute__((always_inline)) inline void skewed_step(const group_filter &f, skewed_group &gx,
                                                       skewed_group &gy, double x, double y,
                                                       lanes4 &sum_x, lanes4 &sum_y) {
  const lanes4 xi = {x, x, x, x};
  const lanes4 yi = {y, y, y, y};
  last_stage<Measured>(f, gx, sum_x);
  last_stage<Measured>(f, gy, sum_y);
  middle_stage(f, gx);
  middle_stage(f, gy);
  first_stage(f, gx, xi);
  first_stage(f, gy, yi);
}

// Steps from .. to-1, three to a loop: a section's two states and its new
// value then take turns in the same registers, where one step a loop would
// copy them along every sample. Always inlined, so that it takes the vector
// instructions of its caller's clone.
template <bool Measured>
__attribute__((always_inline)) inline void run_skewed(const group_filter &f, skewed_group &gx,
                                                      skewed_group &gy, const double *x,
                                                      const double *y, std::size_t from,
                                                      std::size_t to, lanes4 &sum_x,
                                                      lanes4 &sum_y) {
  std::size_t i = from;
  for (; i + 3 <= to; i += 3) {
    skewed_step<Measured>(coefficients_in_memory(f), gx, gy, x[i], y[i], sum_x, sum_y);
    skewed_step<Measured>(coefficients_in_memory(f), gx, gy, x[i + 1], y[i + 1], sum_x, sum_y);
    skewed_step<Measured>(coefficients_in_memory(f), gx, gy, x[i + 2], y[i + 2], sum_x, sum_y);
  }
  for (; i < to; ++i) skewed_step<Measured>(f, gx, gy, x[i], y[i], sum_x, sum_y);
}

// Section 3 of both signals for the sample `sample`, measured from
// `settled` on.
__attribute__((always_inline)) inline void last_stages(const group_filter &f, skewed_group &gx,
                                                       skewed_group &gy, std::size_t sample,
                                                       std::size_t settled, lanes4 &sum_x,
                                                       lanes4 &sum_y) {
  if (sample >= settled) {
    last_stage<true>(f, gx, sum_x);
    last_stage<true>(f, gy, sum_y);
  } else {
    last_stage<false>(f, gx, sum_x);
    last_stage<false>(f, gy, sum_y);
  }
}

}  // namespace

PQ_VECTOR_CLONES void settle_band_filters(band_power_bank &bank, const double *x, std::size_t n) {
  for (std::size_t g = 0; g < kBandGroups; ++g) {
    const group_filter &f = kGroupFilters[g];
    group_state st = load_group_state(bank.filters, g);
    lanes4 y;
    for (std::size_t i = 0; i < n; ++i) {
      const lanes4 xi = {x[i], x[i], x[i], x[i]};
      filter_group_sample(f, st, xi, y);
    }
    store_group_state(bank.filters, g, st);
  }
}

PQ_VECTOR_CLONES void add_group_powers(band_power_bank &bank, std::size_t group, const double *x,
                                       std::size_t n) {
  const group_filter &f = kGroupFilters[group];
  group_state st = load_group_state(bank.filters, group);
  lanes4 sum;
  load_lanes(sum, &bank.sums[group * kGroupBands]);
  lanes4 y;
  for (std::size_t i = 0; i < n; ++i) {
    const lanes4 xi = {x[i], x[i], x[i], x[i]};
    filter_group_sample(f, st, xi, y);
    sum += y * y;
  }
  store_group_state(bank.filters, group, st);
  store_lanes(&bank.sums[group * kGroupBands], sum);
}

void add_band_powers(band_power_bank &bank, const double *x, std::size_t n) {
  for (std::size_t g = 0; g < kBandGroups; ++g) add_group_powers(bank, g, x, n);
}

PQ_VECTOR_CLONES void add_group_powers_pair(band_power_bank &first, band_power_bank &second,
                                            std::size_t group, const double *x, const double *y,
                                            std::size_t start, std::size_t n) {
  if (n == 0) return;
  const std::size_t settled = start < n ? start : n;
  const group_filter &f = kGroupFilters[group];
  skewed_group gx;
  skewed_group gy;
  gx.st = load_group_state(first.filters, group);
  gy.st = load_group_state(second.filters, group);
  lanes4 sum_x;
  lanes4 sum_y;
  load_lanes(sum_x, &first.sums[group * kGroupBands]);
  load_lanes(sum_y, &second.sums[group * kGroupBands]);
  // Filling the skew: sample 0 through section 1, then sample 1 through
  // section 1 and sample 0 through section 2. Step i >= 2 measures sample
  // i - 2, so from settled + 2 on.
  first_stage(f, gx, lanes4{x[0], x[0], x[0], x[0]});
  first_stage(f, gy, lanes4{y[0], y[0], y[0], y[0]});
  if (n >= 2) {
    middle_stage(f, gx);
    middle_stage(f, gy);
    first_stage(f, gx, lanes4{x[1], x[1], x[1], x[1]});
    first_stage(f, gy, lanes4{y[1], y[1], y[1], y[1]});
    const std::size_t measured_from = settled + 2 < n ? settled + 2 : n;
    run_skewed<false>(f, gx, gy, x, y, 2, measured_from, sum_x, sum_y);
    run_skewed<true>(f, gx, gy, x, y, measured_from, n, sum_x, sum_y);
    // Emptying it: sample n - 2 through section 3, sample n - 1 through
    // sections 2 and 3.
    last_stages(f, gx, gy, n - 2, settled, sum_x, sum_y);
  }
  middle_stage(f, gx);
  middle_stage(f, gy);
  last_stages(f, gx, gy, n - 1, settled, sum_x, sum_y);
  store_group_state(first.filters, group, gx.st);
  store_group_state(second.filters, group, gy.st);
  store_lanes(&first.sums[group * kGroupBands], sum_x);
  store_lanes(&second.sums[group * kGroupBands], sum_y);
}

void add_band_powers_pair(band_power_bank &first, band_power_bank &second, const double *x,
                          const double *y, std::size_t start, std::size_t n) {
  for (std::size_t g = 0; g < kBandGroups; ++g)
    add_group_powers_pair(first, second, g, x, y, start, n);
}

PQ_VECTOR_CLONES bool run_smoothed_group(const smoothing_poles &poles, smoothed_bank_state &state,
                                         std::size_t group, const double *x, std::size_t n,
                                         std::size_t first_point, double *powers) {
  // A square is finite exactly when it does not exceed DBL_MAX.
  constexpr double kLargest = std::numeric_limits<double>::max();
  const lanes4 largest = {kLargest, kLargest, kLargest, kLargest};
  lanes4_mask finite = lanes4_mask{} - 1;
  const std::size_t first = group * kGroupBands;
  const group_filter &f = kGroupFilters[group];
  group_state st = load_group_state(state.filters, group);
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
  std::size_t i = 0;
  std::size_t point = first_point;
  double *out = powers + first;
  while (i < n) {
    const std::size_t stop = point < n ? point + 1 : n;
    for (; i < stop; ++i) {
      lanes4 y;
      const lanes4 xi = {x[i], x[i], x[i], x[i]};
      filter_group_sample(f, st, xi, y);
      const lanes4 q = y * y;
      finite &= q <= largest;
      s0 = one_minus_a * q + a * s0;
      s1 = one_minus_a * s0 + a * s1;
      s2 = a * s2 + one_minus_a * s1;  // the third stage adds in this order (last bits)
    }
    if (stop == point + 1) {
      store_lanes(out, s2);
      out += kFilterBands;
      point += kDecimationStride;
    }
  }
  store_group_state(state.filters, group, st);
  store_lanes(&state.smoothed[0][first], s0);
  store_lanes(&state.smoothed[1][first], s1);
  store_lanes(&state.smoothed[2][first], s2);
  bool all_finite = true;
  for (std::size_t lane = 0; lane < kGroupBands; ++lane) {
    all_finite = all_finite && finite[lane] != 0;
  }
  return all_finite;
}

}  // namespace pq
