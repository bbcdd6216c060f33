#include "tonality_aures/wide_components.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/checks.h"
#include "core/constants.h"
#include "core/sorting.h"
#include "tonality_aures/bark_scale.h"
#include "tonality_aures/frame_spectrum.h"

namespace pq {
namespace {

// A 3 dB edge is where the smoothed level lies more than this below the peak.
constexpr double kEdgeDropDb = 3.0;
// The band around a component must stand this far above both neighbours.
constexpr double kProminenceDb = 7.0;
// Widths, in Bark, of the component's band and of each neighbouring band.
constexpr double kHalfBandBark = 0.5;
constexpr double kNeighbourOuterBark = 1.5;
// Keeps the cumulative excess strictly increasing, per bin.
constexpr double kCumulativeStep = 1e-12;
// Fractions of the excess power that bound the bandwidth.
constexpr double kUpperFraction = 0.95;
constexpr double kLowerFraction = 0.05;
constexpr double kFractionSpan = 0.9;

// A 3 dB edge of a peak: where the level dropped (free) or where the walk
// met a bin of an earlier range (used).
struct peak_edge {
  std::size_t bin;
  bool used;
};

// Largest search level, the first bin of equal maxima winning. Outside the
// search band the level is always kAuresEmptyLevelDb, below 0 dB, so a
// maximum that the search accepts can only lie inside the band and the scan
// over the band alone decides as one over all bins would.
std::size_t find_search_maximum(const double *search_level) {
  std::size_t v = kAuresGridFirstBin;
  for (std::size_t m = kAuresGridFirstBin + 1; m <= kAuresGridLastBin; ++m) {
    if (search_level[m] > search_level[v]) v = m;
  }
  return v;
}

bool edge_test(const aures_workspace *ws, double peak_db, std::size_t bin, peak_edge *edge) {
  if (peak_db > ws->smoothed_level[bin] + kEdgeDropDb) {
    *edge = {bin, false};
    return true;
  }
  if (ws->bin_used[bin] != 0) {
    *edge = {bin, true};
    return true;
  }
  return false;
}

peak_edge find_lower_edge(const aures_workspace *ws, std::size_t v, double peak_db) {
  peak_edge edge{0, false};
  for (std::size_t i = v; i-- > 0;) {
    if (edge_test(ws, peak_db, i, &edge)) return edge;
  }
  return {0, false};
}

peak_edge find_upper_edge(aures_workspace *ws, std::size_t v, double peak_db) {
  peak_edge edge{kAuresLastBin, false};
  for (std::size_t i = v + 1; i <= kAuresLastBin; ++i) {
    ensure_bin_arrays(ws, i);
    if (edge_test(ws, peak_db, i, &edge)) return edge;
  }
  return {kAuresLastBin, false};
}

// First bin of the range: below a free edge the range extends down to the
// noise floor of the half critical band under it, stopping short of a used bin.
std::size_t range_lower_end(aures_workspace *ws, peak_edge lower) {
  const std::size_t t = lower.bin;
  if (lower.used) return t;
  // The band stops at bin 0.
  const std::size_t half_band = half_band_bins(t);
  const std::size_t h = t > half_band ? t - half_band : 0;
  const double floor_db =
      noise_floor_threshold(ws->smoothed_level.get() + h, t - h + 1, ws->sort_scratch.get());
  for (std::size_t l = t + 1; l-- > h;) {
    if (ws->bin_used[l] != 0) return l + 1;
    if (floor_db >= ws->smoothed_level[l]) return l;
  }
  return h;
}

// Last bin of the range, mirrored above a free upper edge.
std::size_t range_upper_end(aures_workspace *ws, peak_edge upper) {
  const std::size_t c = upper.bin;
  if (upper.used) return c;
  const std::size_t e0 = std::min(c + half_band_bins(c), kAuresLastBin);
  ensure_bin_arrays(ws, e0);
  const double floor_db =
      noise_floor_threshold(ws->smoothed_level.get() + c, e0 - c + 1, ws->sort_scratch.get());
  for (std::size_t j = c; j <= e0; ++j) {
    if (ws->bin_used[j] != 0) return j - 1;
    if (floor_db >= ws->smoothed_level[j]) return j;
  }
  return e0;
}

void consume_range(aures_workspace *ws, std::size_t pos, std::size_t end) {
  for (std::size_t m = pos; m <= end; ++m) {
    ws->bin_used[m] = 1;
    ws->search_level[m] = kAuresEmptyLevelDb;
  }
}

// A tonal component is narrower than a critical band.
bool passes_width_test(std::size_t t, std::size_t c, double centre_hz) {
  if (centre_hz <= 0.0) return false;
  const double width_hz = aures_bin_frequency_hz(c) - aures_bin_frequency_hz(t);
  if (width_hz <= 0.0) return false;
  return width_hz < critical_bandwidth_hz(centre_hz);
}

// The half-Bark band around the centre must be 7 dB above the Bark on
// either side: *prominent tells. Returns PQ_OK or PQ_ERR_NUMERICAL.
pq_status prominence_test(aures_workspace *ws, double centre_hz, bool *prominent) {
  *prominent = false;
  const double z = bark_from_khz(centre_hz / 1000.0);
  const double band_low = z - kHalfBandBark;
  const double band_high = z + kHalfBandBark;
  const double below_low = z - kNeighbourOuterBark;
  const double above_high = z + kNeighbourOuterBark;
  double band_power = 0.0;
  double below_power = 0.0;
  double above_power = 0.0;
  std::size_t below_bins = 0;
  std::size_t above_bins = 0;
  // Bins outside z - 1.5 .. z + 1.5 add nothing; on an increasing Bark axis
  // they lie before `first` and after the first bin above z + 1.5.
  const double *bin_bark = ws->aures_bin_bark.get();
  // So the powers above kAuresBuiltLastBin are read only when the bin
  // after it lies within z + 1.5.
  if (!ws->bin_bark_increasing || !(bin_bark[kAuresBuiltLastBin + 1] > above_high)) {
    ensure_bin_arrays(ws, kAuresLastBin);
  }
  const std::size_t first =
      ws->bin_bark_increasing
          ? static_cast<std::size_t>(std::lower_bound(bin_bark, bin_bark + kAuresBins, below_low) -
                                     bin_bark)
          : 0;
  for (std::size_t m = first; m < kAuresBins; ++m) {
    const double bark = bin_bark[m];
    if (bark > above_high && ws->bin_bark_increasing) break;
    if (bark < below_low || bark > above_high) continue;
    const double p = ws->raw_power[m];
    if (bark >= band_low && bark <= band_high) {
      band_power += p;
    } else if (bark < band_low) {
      below_power += p;
      ++below_bins;
    } else {
      above_power += p;
      ++above_bins;
    }
  }
  if (!is_finite_double(band_power) || !is_finite_double(below_power) ||
      !is_finite_double(above_power)) {
    return PQ_ERR_NUMERICAL;
  }
  if (below_bins == 0 || above_bins == 0) return PQ_OK;
  const double band_db = 10.0 * std::log10(band_power);
  if (band_db - 10.0 * std::log10(below_power) < kProminenceDb) return PQ_OK;
  if (band_db - 10.0 * std::log10(above_power) < kProminenceDb) return PQ_OK;
  *prominent = true;
  return PQ_OK;
}

// Powers of the component measured against the straight background line
// (in dB) from raw_level[pos] to raw_level[end].
struct excess_powers {
  double peak;        // raw power within the 3 dB edges t..c
  double background;  // background power within pos..end and t..c
  double excess;      // sum of the power above the background over pos..end
};

double background_level_db(std::size_t m, std::size_t pos, double pos_db, double rise_db,
                           std::size_t steps) {
  return (static_cast<double>(m - pos) * rise_db) / static_cast<double>(steps) + pos_db;
}

// Fills the background powers (sort scratch) and the excess F over
// pos..end. Returns PQ_OK or PQ_ERR_NUMERICAL.
pq_status measure_excess(aures_workspace *ws, std::size_t pos, std::size_t end, std::size_t t,
                         std::size_t c, excess_powers *out) {
  ensure_bin_arrays(ws, end);
  const std::size_t steps = std::max<std::size_t>(end - pos, 1);
  const double pos_db = ws->raw_level[pos];
  const double rise_db = ws->raw_level[end] - pos_db;
  double *background = ws->sort_scratch.get();
  for (std::size_t m = pos; m <= end; ++m) {
    background[m] = power_from_level(background_level_db(m, pos, pos_db, rise_db, steps));
  }
  double peak = 0.0;
  for (std::size_t m = t; m <= c; ++m) peak += ws->raw_power[m];
  double bg = 0.0;
  for (std::size_t m = std::max(pos, t); m <= std::min(end, c); ++m) bg += background[m];
  double excess = 0.0;
  for (std::size_t m = pos; m <= end; ++m) {
    const double f = std::max(ws->raw_power[m] - background[m], 0.0);
    ws->excess_power[m] = f;
    excess += f;
  }
  if (!is_finite_double(peak) || !is_finite_double(bg) || !is_finite_double(excess)) {
    return PQ_ERR_NUMERICAL;
  }
  *out = {peak, bg, excess};
  return PQ_OK;
}

void build_cumulative_excess(aures_workspace *ws, std::size_t pos, std::size_t end, double total) {
  double running = 0.0;
  for (std::size_t m = pos; m <= end; ++m) {
    running += ws->excess_power[m];
    ws->cumulative_excess[m] = static_cast<double>(m - pos + 1) * kCumulativeStep + running / total;
  }
}

// Frequency where the cumulative excess crosses `fraction`, interpolated
// between the bins either side of the first bin of pos + 1..end - 1 that
// reaches it (end if none does).
double crossing_frequency_hz(const double *g, std::size_t pos, std::size_t end, double fraction) {
  std::size_t j = end;
  for (std::size_t m = pos + 1; m <= end - 1; ++m) {
    if (g[m] >= fraction) {
      j = m;
      break;
    }
  }
  const double f_low = aures_bin_frequency_hz(j - 1);
  const double f_high = aures_bin_frequency_hz(j);
  return (f_high - f_low) * (fraction - g[j - 1]) / (g[j] - g[j - 1]) + f_low;
}

// Lays the background line over the raw levels of the range; the powers
// of the line are already in the sort scratch.
void replace_with_background(aures_workspace *ws, std::size_t pos, std::size_t end) {
  const std::size_t steps = std::max<std::size_t>(end - pos, 1);
  const double pos_db = ws->raw_level[pos];
  const double rise_db = ws->raw_level[end] - pos_db;
  for (std::size_t m = pos; m <= end; ++m) {
    ws->raw_level[m] = background_level_db(m, pos, pos_db, rise_db, steps);
    ws->raw_power[m] = ws->sort_scratch[m];
  }
}

// Examines one peak whose range pos..end has been consumed; *accepted
// tells whether it is a wide component, whose record is then filled.
// Returns PQ_OK or PQ_ERR_NUMERICAL.
pq_status examine_peak(aures_workspace *ws, std::size_t t, std::size_t c, std::size_t pos,
                       std::size_t end, wide_component *record, bool *accepted) {
  *accepted = false;
  const double centre_hz = std::sqrt(aures_bin_frequency_hz(c) * aures_bin_frequency_hz(t));
  if (!passes_width_test(t, c, centre_hz)) return PQ_OK;
  bool prominent = false;
  pq_status rc = prominence_test(ws, centre_hz, &prominent);
  if (rc != PQ_OK || !prominent) return rc;

  excess_powers powers;
  rc = measure_excess(ws, pos, end, t, c, &powers);
  if (rc != PQ_OK) return rc;
  if (powers.background >= powers.peak || powers.excess <= 0.0 || pos == end) return PQ_OK;

  build_cumulative_excess(ws, pos, end, powers.excess);
  const double upper_hz =
      crossing_frequency_hz(ws->cumulative_excess.get(), pos, end, kUpperFraction);
  const double lower_hz =
      crossing_frequency_hz(ws->cumulative_excess.get(), pos, end, kLowerFraction);
  const double bandwidth_hz = (upper_hz - lower_hz) / kFractionSpan;
  const double level_db = 10.0 * std::log10(powers.peak - powers.background);
  if (!is_finite_double(bandwidth_hz) || bandwidth_hz <= 0.0 || !is_finite_double(level_db)) {
    return PQ_ERR_NUMERICAL;
  }

  const double lower_edge_db = ws->raw_level[pos];
  const double upper_edge_db = ws->raw_level[end];
  replace_with_background(ws, pos, end);
  *record = {pos, end, centre_hz, bandwidth_hz, level_db, lower_edge_db, upper_edge_db};
  *accepted = true;
  return PQ_OK;
}

}  // namespace

std::size_t half_band_bins(std::size_t k) {
  if (aures_bin_frequency_hz(k) < 500.0) return 13;
  // Half of 20 % of the bin's frequency (4 k Hz) in bins of 4 Hz: the
  // factors are applied one after the other, which fixes the last bits.
  return static_cast<std::size_t>(
      std::floor(static_cast<double>(k) * 0.2 * 4.0 * 0.5 * 0.25 + 0.5));
}

double noise_floor_threshold(const double *values, std::size_t count, double *scratch) {
  std::memcpy(scratch, values, count * sizeof(double));
  // floor(count / 10) - 1, but at least 1.
  const auto tenth = static_cast<std::size_t>(std::floor(static_cast<double>(count) * 0.1));
  const std::size_t q = tenth > 2 ? tenth - 1 : 1;
  // Only the value of rank q - 1 is wanted, so a selection does instead of
  // a sort: the levels are finite, and any two that compare equal are the
  // same number but for the sign of a zero, which the callers' comparisons
  // do not see.
  return select_ascending(scratch, count, q - 1);
}

double critical_bandwidth_hz(double frequency_hz) {
  const double khz = frequency_hz / 1000.0;
  return 75.0 * std::pow(khz * khz * 1.4 + 1.0, 0.69) + 25.0;
}

pq_status find_wide_components(aures_workspace *ws, wide_component *records, std::size_t *count) {
  *count = 0;
  for (std::size_t search = 0; search < kAuresMaxPeakSearches; ++search) {
    const std::size_t v = find_search_maximum(ws->search_level.get());
    const double peak_db = ws->search_level[v];
    if (peak_db < 0.0) break;

    const peak_edge lower = find_lower_edge(ws, v, peak_db);
    const peak_edge upper = find_upper_edge(ws, v, peak_db);
    const std::size_t pos = range_lower_end(ws, lower);
    const std::size_t end = range_upper_end(ws, upper);
    if (pos > end || end > kAuresLastBin) return PQ_ERR_NUMERICAL;
    consume_range(ws, pos, end);

    wide_component record;
    bool accepted = false;
    const pq_status rc = examine_peak(ws, lower.bin, upper.bin, pos, end, &record, &accepted);
    if (rc != PQ_OK) return rc;
    if (accepted) records[(*count)++] = record;
  }
  return PQ_OK;
}

}  // namespace pq
