#include "tonality_aures/frame_spectrum.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "core/checks.h"
#include "core/constants.h"
#include "core/elementary.h"
#include "core/fft.h"
#include "core/lanes.h"

namespace pq {
namespace {

// 10 log10(3): turns the level of a three-bin power sum into a mean level.
constexpr double kThreeBinsDb = 4.771212547196624;
// Keeps the level of an empty bin finite (about -896 dB).
constexpr double kPowerFloor = 1e-99;

// Windowed frame into the scaled spectrum as real input, then forward.
pq_status transform_windowed_frame(aures_workspace *ws, const double *frame) {
  double *spectrum = ws->scaled_spectrum.get();
  for (std::size_t i = 0; i < kAuresFrameSamples; ++i) {
    ws->windowed_frame[i] = ws->hann_window[i] * frame[i];
  }
  for (std::size_t i = 0; i < kAuresFrameSamples; ++i) {
    spectrum[2 * i] = ws->windowed_frame[i] * ws->amplitude_scale;
    spectrum[2 * i + 1] = 0.0;
  }
  return cfft_forward(ws->plan.get(), spectrum, 1.0);
}

double relative_power(const double *spectrum, std::size_t l) {
  const double re = spectrum[2 * l];
  const double im = spectrum[2 * l + 1];
  return (re * re + im * im + kPowerFloor) / kAuresReferencePowerPa2;
}

// level[i] = 10 log10(level[i]) for i < count, in place: four bins at a
// time through the lane form, the rest one by one, the same bits either way.
void levels_of_relative_powers(double *level, std::size_t count) {
  const std::size_t whole = count / kLanes * kLanes;
  for (std::size_t i = 0; i < whole; i += kLanes) {
    cr_log10_lanes(level + i, level + i);
    for (std::size_t j = i; j < i + kLanes; ++j) level[j] = 10.0 * level[j];
  }
  for (std::size_t i = whole; i < count; ++i) level[i] = 10.0 * cr_log10(level[i]);
}

// Level in dB re 20 uPa of bins 0..6000. The mirror bins are only tested:
// an overflowing power there fails the frame too, but their levels are
// never read. The relative powers wait in the level spectrum until all are
// known to be finite.
pq_status compute_level_spectrum(aures_workspace *ws) {
  const double *spectrum = ws->scaled_spectrum.get();
  for (std::size_t l = 0; l < kAuresFrameSamples; ++l) {
    const double h = relative_power(spectrum, l);
    if (!is_finite_double(h)) return PQ_ERR_NUMERICAL;
    if (l <= kAuresLastBin) ws->level_spectrum[l] = h;
  }
  levels_of_relative_powers(ws->level_spectrum.get(), kAuresBins);
  return PQ_OK;
}

bool in_search_band(std::size_t m) { return m >= kAuresGridFirstBin && m <= kAuresGridLastBin; }

// The first bin whose smoothed level waits. Its level and power are built
// with the frame, for the smoothed level of the bin below; from the next
// bin on only the search levels are.
constexpr std::size_t kFirstWaitingBin = kAuresBuiltLastBin + 1;
static_assert(kFirstWaitingBin > kAuresGridLastBin + 9, "the searches' own bins are built");
static_assert(kFirstWaitingBin + 1 < kAuresLastBin, "some bins wait");

// Below this relative power no sum of three bin powers overflows, so every
// smoothed level of such bins is finite: the test that may fail a frame
// needs no logarithm there.
constexpr double kSafeRelativePower = 1e300;

// relative_power of bins l .. l + 3, one to a lane.
inline void relative_powers4(const double *spectrum, std::size_t l, lanes4 &h) {
  const double *p = spectrum + 2 * l;
  const lanes4 re = {p[0], p[2], p[4], p[6]};
  const lanes4 im = {p[1], p[3], p[5], p[7]};
  h = (re * re + im * im + kPowerFloor) / kAuresReferencePowerPa2;
}

// Whether the relative powers of bins from .. to-1 all lie below `bound`,
// read to the end whatever they hold. A relative power is never negative,
// so with DBL_MAX as the bound (and `or_equal`) this tells whether they
// are all finite; which bin fails a frame does not change how it fails.
PQ_VECTOR_CLONES bool relative_powers_below(const double *spectrum, std::size_t from,
                                            std::size_t to, double bound, bool or_equal) {
  const lanes4 bounds = {bound, bound, bound, bound};
  lanes4_mask below = lanes4_mask{} - 1;
  std::size_t l = from;
  for (; l + 4 <= to; l += 4) {
    lanes4 h;
    relative_powers4(spectrum, l, h);
    below &= or_equal ? h <= bounds : h < bounds;
  }
  bool all = below[0] != 0 && below[1] != 0 && below[2] != 0 && below[3] != 0;
  for (; l < to; ++l) {
    const double h = relative_power(spectrum, l);
    all = all && (or_equal ? h <= bound : h < bound);
  }
  return all;
}

bool relative_powers_finite(const double *spectrum, std::size_t from, std::size_t to) {
  return relative_powers_below(spectrum, from, to, DBL_MAX, true);
}

// As compute_level_spectrum, but the levels of bins kFirstWaitingBin + 1 ..
// 6000 wait. *waiting_safe tells whether every bin from kAuresBuiltLastBin
// on has a safe power, so that the smoothed levels there may wait too.
pq_status compute_built_levels(aures_workspace *ws, bool *waiting_safe) {
  const double *spectrum = ws->scaled_spectrum.get();
  bool safe = true;
  for (std::size_t l = 0; l <= kFirstWaitingBin; ++l) {
    const double h = relative_power(spectrum, l);
    if (!is_finite_double(h)) return PQ_ERR_NUMERICAL;
    ws->level_spectrum[l] = h;
    if (l >= kAuresBuiltLastBin && !(h < kSafeRelativePower)) safe = false;
  }
  levels_of_relative_powers(ws->level_spectrum.get(), kFirstWaitingBin + 1);
  const bool rest_safe =
      relative_powers_below(spectrum, kFirstWaitingBin + 1, kAuresBins, kSafeRelativePower, false);
  if (!rest_safe && !relative_powers_finite(spectrum, kFirstWaitingBin + 1, kAuresBins)) {
    return PQ_ERR_NUMERICAL;
  }
  if (!relative_powers_finite(spectrum, kAuresBins, kAuresFrameSamples)) return PQ_ERR_NUMERICAL;
  *waiting_safe = safe && rest_safe;
  return PQ_OK;
}

// The sum of three bin powers whose mean level is a smoothed level.
double three_bin_power(double before, double here, double after) { return (before + here) + after; }

// level[i] = 10 log10(level[i]) - 10 log10(3) for i < count, in place: the
// smoothed levels of the three-bin sums waiting there, the logarithms four
// at a time through the lane form.
void smoothed_levels_of_sums(double *level, std::size_t count) {
  const std::size_t whole = count / kLanes * kLanes;
  for (std::size_t i = 0; i < whole; i += kLanes) {
    cr_log10_lanes(level + i, level + i);
    for (std::size_t j = i; j < i + kLanes; ++j) level[j] = 10.0 * level[j] - kThreeBinsDb;
  }
  for (std::size_t i = whole; i < count; ++i) level[i] = 10.0 * cr_log10(level[i]) - kThreeBinsDb;
}

// build_bin_arrays up to kAuresBuiltLastBin: the levels of bins 0 ..
// kFirstWaitingBin are in level_spectrum.
pq_status build_first_bin_arrays(aures_workspace *ws) {
  const double *level = ws->level_spectrum.get();
  std::memset(ws->bin_used.get(), 0, kAuresBins);
  powers_from_levels(level, kFirstWaitingBin + 1, ws->raw_power.get());
  for (std::size_t m = 0; m <= kFirstWaitingBin; ++m) ws->raw_level[m] = level[m];
  const double *power = ws->raw_power.get();
  double *smoothed_level = ws->smoothed_level.get();
  for (std::size_t m = 1; m <= kAuresBuiltLastBin; ++m) {
    smoothed_level[m] = three_bin_power(power[m - 1], power[m], power[m + 1]);
  }
  smoothed_levels_of_sums(smoothed_level + 1, kAuresBuiltLastBin);
  for (std::size_t m = 0; m <= kAuresBuiltLastBin; ++m) {
    const double smoothed = m == 0 ? level[m] : smoothed_level[m];
    if (!is_finite_double(smoothed)) return PQ_ERR_NUMERICAL;
    ws->smoothed_level[m] = smoothed;
    ws->search_level[m] = in_search_band(m) ? smoothed : kAuresEmptyLevelDb;
  }
  for (std::size_t m = kFirstWaitingBin; m < kAuresBins; ++m)
    ws->search_level[m] = kAuresEmptyLevelDb;
  ws->bin_arrays_complete = false;
  return PQ_OK;
}

}  // namespace

pq_status build_bin_arrays(aures_workspace *ws) {
  const double *level = ws->level_spectrum.get();
  std::memset(ws->bin_used.get(), 0, kAuresBins);
  // raw_power doubles as the bin powers of the smoothing: raw_level starts
  // out as level_spectrum, so both are the same numbers.
  powers_from_levels(level, kAuresBins, ws->raw_power.get());
  const double *power = ws->raw_power.get();
  double *smoothed_level = ws->smoothed_level.get();
  for (std::size_t m = 1; m < kAuresLastBin; ++m) {
    smoothed_level[m] = three_bin_power(power[m - 1], power[m], power[m + 1]);
  }
  smoothed_levels_of_sums(smoothed_level + 1, kAuresLastBin - 1);
  for (std::size_t m = 0; m < kAuresBins; ++m) {
    const double smoothed = m == 0 || m == kAuresLastBin ? level[m] : smoothed_level[m];
    if (!is_finite_double(smoothed)) return PQ_ERR_NUMERICAL;
    ws->smoothed_level[m] = smoothed;
    ws->search_level[m] = in_search_band(m) ? smoothed : kAuresEmptyLevelDb;
    ws->raw_level[m] = level[m];
  }
  ws->bin_arrays_complete = true;
  return PQ_OK;
}

void complete_bin_arrays(aures_workspace *ws) {
  // Nothing above kAuresBuiltLastBin has been read or written since the
  // frame was built, but raw_power below it may already hold a background
  // line: the smoothing takes the powers of the levels themselves.
  const double *spectrum = ws->scaled_spectrum.get();
  double *level = ws->level_spectrum.get();
  for (std::size_t l = kFirstWaitingBin + 1; l <= kAuresLastBin; ++l) {
    level[l] = relative_power(spectrum, l);
  }
  levels_of_relative_powers(level + kFirstWaitingBin + 1, kAuresLastBin - kFirstWaitingBin);
  powers_from_levels(level + kFirstWaitingBin + 1, kAuresLastBin - kFirstWaitingBin,
                     ws->raw_power.get() + kFirstWaitingBin + 1);
  for (std::size_t l = kFirstWaitingBin + 1; l <= kAuresLastBin; ++l) ws->raw_level[l] = level[l];
  double before = power_from_level(level[kAuresBuiltLastBin]);
  double here = power_from_level(level[kFirstWaitingBin]);
  for (std::size_t m = kFirstWaitingBin; m < kAuresLastBin; ++m) {
    const double after = ws->raw_power[m + 1];
    ws->smoothed_level[m] = three_bin_power(before, here, after);
    before = here;
    here = after;
  }
  smoothed_levels_of_sums(ws->smoothed_level.get() + kFirstWaitingBin,
                          kAuresLastBin - kFirstWaitingBin);
  ws->smoothed_level[kAuresLastBin] = level[kAuresLastBin];
  ws->bin_arrays_complete = true;
}

pq_status analyse_frame_spectrum(aures_workspace *ws, const double *frame) {
  const pq_status rc = transform_windowed_frame(ws, frame);
  if (rc != PQ_OK) return rc;
  return analyse_transformed_spectrum(ws);
}

pq_status analyse_transformed_spectrum(aures_workspace *ws) {
  bool waiting_safe = false;
  pq_status rc = compute_built_levels(ws, &waiting_safe);
  if (rc != PQ_OK) return rc;
  if (waiting_safe) return build_first_bin_arrays(ws);
  // Powers near overflow: every bin is built now, so that the smoothed
  // levels are tested as they are.
  rc = compute_level_spectrum(ws);
  if (rc != PQ_OK) return rc;
  return build_bin_arrays(ws);
}

}  // namespace pq
