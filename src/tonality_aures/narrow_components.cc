#include "tonality_aures/narrow_components.h"

#include <algorithm>
#include <cmath>

#include "core/checks.h"
#include "core/sorting.h"
#include "tonality_aures/bark_scale.h"

namespace pq {
namespace {

constexpr std::size_t kFirstNarrowBin = 9;  // 36 Hz: the farthest neighbour stays above bin 0
// A peak must stand this far above its neighbours 6 and 9 bins away.
constexpr double kNarrowProminenceDb = 7.0;
constexpr std::size_t kNearNeighbourBins = 6;
constexpr std::size_t kFarNeighbourBins = 9;
constexpr double kBandwidthDropDb = 3.0;

// Both range ends count as inside; with a count of 0 `wide` is not read.
bool in_wide_range(std::size_t bin, const wide_component *wide, std::size_t wide_count) {
  for (std::size_t i = 0; i < wide_count; ++i) {
    if (bin >= wide[i].lower_bin && bin <= wide[i].upper_bin) return true;
  }
  return false;
}

bool is_narrow_peak(const double *l, std::size_t t) {
  // Strict on the left only, so a plateau of equal levels is reported once, at its first bin.
  if (!(l[t] > l[t - 1] && l[t] >= l[t + 1])) return false;
  return l[t] - l[t - kFarNeighbourBins] >= kNarrowProminenceDb &&
         l[t] - l[t - kNearNeighbourBins] >= kNarrowProminenceDb &&
         l[t] - l[t + kNearNeighbourBins] >= kNarrowProminenceDb &&
         l[t] - l[t + kFarNeighbourBins] >= kNarrowProminenceDb;
}

// Frequency between bins a and a + 1 where the level crosses `x`, by
// linear interpolation from bin a.
double crossing_hz(const double *l, std::size_t a, double x) {
  const double f_a = aures_bin_frequency_hz(a);
  const double f_b = aures_bin_frequency_hz(a + 1);
  // With 50 dB at bin 100, 46 dB at bin 101 and x = 47, this gives 4 * (-3) / (-4) + 400 = 403 Hz.
  return (f_b - f_a) * (x - l[a]) / (l[a + 1] - l[a]) + f_a;
}

// Width between the crossings of the level 3 dB below the peak at t. The
// prominence test guarantees both crossings within six bins.
double narrow_bandwidth_hz(const double *l, std::size_t t) {
  const double x = l[t] - kBandwidthDropDb;
  // Each walk stops at the first bin below x, so its inner neighbour is still at or above x. The
  // two levels therefore differ and the interpolation never divides by zero.
  std::size_t w = t - 1;
  while (w > 0 && !(l[w] < x)) --w;
  std::size_t i = t + 1;
  while (i < kAuresLastBin && !(l[i] < x)) ++i;
  const double f_lo = crossing_hz(l, w, x);
  const double f_hi = crossing_hz(l, i - 1, x);
  return f_hi - f_lo;
}

tonal_component component_at(const tonal_component_list &list, std::size_t i) {
  return {list.peak_bin[i], list.frequency_hz[i], list.bandwidth_hz[i], list.level_db[i],
          list.analysis_width_hz[i]};
}

void store_component(tonal_component_list &list, std::size_t i, const tonal_component &c) {
  list.peak_bin[i] = c.peak_bin;
  list.frequency_hz[i] = c.frequency_hz;
  list.bandwidth_hz[i] = c.bandwidth_hz;
  list.level_db[i] = c.level_db;
  list.analysis_width_hz[i] = c.analysis_width_hz;
}

pq_status append_component(tonal_component_list &list, const tonal_component &c) {
  // Narrow and wide entries share this capacity; a full list is an error, not a silent truncation.
  if (list.count >= kAuresMaxComponents) return PQ_ERR_NUMERICAL;
  store_component(list, list.count, c);
  ++list.count;
  return PQ_OK;
}

// Sorts the list by frequency; entries of equal frequency keep their order.
// The frequencies are finite (bin frequencies and geometric means of two).
void sort_by_frequency(tonal_component_list &list) {
  ranked_value order[kAuresMaxComponents];
  for (std::size_t i = 0; i < list.count; ++i) order[i] = {list.frequency_hz[i], i};
  sort_ranked(order, list.count);
  tonal_component sorted[kAuresMaxComponents];
  for (std::size_t i = 0; i < list.count; ++i) sorted[i] = component_at(list, order[i].index);
  for (std::size_t i = 0; i < list.count; ++i) store_component(list, i, sorted[i]);
}

// The first noise-grid position with exactly the entry's Bark value, or -1.
std::ptrdiff_t grid_position(const aures_workspace *ws, double frequency_hz) {
  const double z = bark_from_khz(frequency_hz / 1000.0);
  // Position 0 is bin kAuresGridFirstBin. A narrow peak matches exactly because its frequency
  // comes from the same bin formula as the table; a wide centre between two bins gives -1.
  const double *grid_bark = ws->aures_bin_bark.get() + kAuresGridFirstBin;
  if (ws->bin_bark_increasing) {
    // Only the first position at or above z can hold it.
    const double *at = std::lower_bound(grid_bark, grid_bark + kAuresMaxComponents, z);
    return at != grid_bark + kAuresMaxComponents && *at == z ? at - grid_bark : -1;
  }
  for (std::size_t u = 0; u < kAuresMaxComponents; ++u) {
    if (z == grid_bark[u]) return static_cast<std::ptrdiff_t>(u);
  }
  return -1;
}

}  // namespace

pq_status find_narrow_components(aures_workspace *ws, const wide_component *wide,
                                 std::size_t wide_count) {
  tonal_component_list &list = ws->components;
  const double *l = ws->level_spectrum.get();
  list.count = 0;
  for (std::size_t t = kFirstNarrowBin; t <= kAuresGridLastBin; ++t) {
    if (!is_narrow_peak(l, t) || in_wide_range(t, wide, wide_count) || !(l[t] > 0.0)) continue;
    const double bandwidth_hz = narrow_bandwidth_hz(l, t);
    // An unusable width fails the whole frame instead of dropping the peak.
    if (!is_finite_double(bandwidth_hz) || bandwidth_hz <= 0.0) return PQ_ERR_NUMERICAL;
    const pq_status rc =
        append_component(list, {static_cast<std::ptrdiff_t>(t), aures_bin_frequency_hz(t),
                                bandwidth_hz, l[t], kAuresNarrowAnalysisWidthHz});
    if (rc != PQ_OK) return rc;
  }
  return PQ_OK;
}

pq_status complete_component_list(aures_workspace *ws, const wide_component *wide,
                                  std::size_t wide_count) {
  tonal_component_list &list = ws->components;
  // A Hann window's noise bandwidth is about 1.5 bins, so wide levels drop by about 1.76 dB.
  // Narrow levels come from a single peak bin and stay as they are.
  const double bandwidth_correction_db = 10.0 * std::log10(ws->noise_bandwidth_bins);
  for (std::size_t i = 0; i < wide_count; ++i) {
    const pq_status rc = append_component(
        list, {-1, wide[i].centre_hz, wide[i].bandwidth_hz,
               wide[i].level_db - bandwidth_correction_db, kAuresWideAnalysisWidthHz});
    if (rc != PQ_OK) return rc;
  }
  if (list.count > 1) sort_by_frequency(list);
  // Must follow the sort, which moves only the fields of tonal_component and would leave
  // grid_index with the wrong entry.
  for (std::size_t i = 0; i < list.count; ++i) {
    list.grid_index[i] = grid_position(ws, list.frequency_hz[i]);
  }
  return PQ_OK;
}

}  // namespace pq
