#include "tonality_aures/tonal_residual.h"

#include <algorithm>
#include <cmath>

#include "core/checks.h"
#include "core/constants.h"
#include "core/elementary.h"
#include "core/fft.h"
#include "core/lanes.h"
#include "loudness/third_octave_levels.h"
#include "tonality_aures/bark_scale.h"

namespace pq {
namespace {

constexpr double kPowerFloor = 1e-99;
// Below this loudness of the frame, in sone, the ratio is 0.
constexpr double kSilentLoudnessSone = 1e-99;

double magnitude(const double *x, std::size_t k) {
  const double re = x[2 * k];
  const double im = x[2 * k + 1];
  return std::sqrt(re * re + im * im);
}

// Gives bin k the magnitude `mag` and keeps its phase.
void set_magnitude(double *x, std::size_t k, double mag) {
  const double phase = std::atan2(x[2 * k + 1], x[2 * k]);
  x[2 * k] = mag * std::cos(phase);
  x[2 * k + 1] = mag * std::sin(phase);
}

// Smallest bin of 0..6000 whose frequency is at or above `hz`, or
// `fallback` when there is none. Bin frequencies are exact multiples of
// 4 Hz, so the walk may start just below hz / 4.
std::size_t first_bin_at_or_above(double hz, std::size_t fallback) {
  std::size_t k = 0;
  const double below = std::floor(hz / aures_bin_frequency_hz(1)) - 1.0;
  if (below > 0.0)
    k = below < static_cast<double>(kAuresLastBin) ? static_cast<std::size_t>(below)
                                                   : kAuresLastBin;
  for (; k <= kAuresLastBin; ++k) {
    if (aures_bin_frequency_hz(k) >= hz) return k;
  }
  return fallback;
}

// Flattens each narrow component's region to the mean magnitude of the
// bins just outside it, in increasing frequency.
void remove_narrow_components(aures_workspace *ws) {
  tonal_component_list &list = ws->components;
  double *x = ws->frame_spectrum.get();
  for (std::size_t i = 0; i < list.count; ++i) {
    if (list.peak_bin[i] < 0) continue;
    list.removal_width_hz[i] = std::max(list.bandwidth_hz[i], kAuresMinRemovalWidthHz);
    const double half = 0.5 * list.removal_width_hz[i];
    const std::size_t klo = first_bin_at_or_above(list.frequency_hz[i] - half, 0);
    const std::size_t khi = first_bin_at_or_above(list.frequency_hz[i] + half, kAuresLastBin);
    const std::size_t kmax = std::max(khi, klo);
    const double left = magnitude(x, klo == 0 ? 0 : klo - 1);
    const double right = magnitude(x, kmax == kAuresLastBin ? kAuresLastBin : kmax + 1);
    const double mag = (left + right) * 0.5;
    for (std::size_t k = klo; k <= kmax; ++k) set_magnitude(x, k, mag);
  }
}

// Gives each wide component's range the magnitudes of its background line.
void remove_wide_components(aures_workspace *ws, const wide_component *wide,
                            std::size_t wide_count) {
  double *x = ws->frame_spectrum.get();
  for (std::size_t c = 0; c < wide_count; ++c) {
    const wide_component &w = wide[c];
    const double steps = static_cast<double>(std::max<std::size_t>(w.upper_bin - w.lower_bin, 1));
    for (std::size_t k = w.lower_bin; k <= w.upper_bin; ++k) {
      const double level_db =
          (static_cast<double>(k - w.lower_bin) * (w.upper_edge_db - w.lower_edge_db)) / steps +
          w.lower_edge_db;
      const double mag =
          std::sqrt(power_from_level(level_db) * kAuresReferencePowerPa2) / ws->amplitude_scale;
      set_magnitude(x, k, mag);
    }
  }
}

// Residual levels of the noise grid, where the level excess reads them.
// Every bin's level is tested: as the power is at least 1e-99, the level
// is finite exactly when the power is, so outside the grid, where nothing
// reads the level, the power is tested alone.
// The grid's powers wait in the level spectrum, and their logarithms go four
// at a time through the lane form.
pq_status store_residual_levels(aures_workspace *ws) {
  const double *x = ws->frame_spectrum.get();
  double *level = ws->level_spectrum.get();
  for (std::size_t k = 0; k < kAuresBins; ++k) {
    const double rms = magnitude(x, k) * ws->amplitude_scale;
    const double power = rms * rms / kAuresReferencePowerPa2 + kPowerFloor;
    if (k < kAuresGridFirstBin || k > kAuresGridLastBin) {
      if (!is_finite_double(power)) return PQ_ERR_NUMERICAL;
      continue;
    }
    level[k] = power;
  }
  const std::size_t end = kAuresGridLastBin + 1;
  const std::size_t whole = kAuresGridFirstBin + (end - kAuresGridFirstBin) / kLanes * kLanes;
  for (std::size_t k = kAuresGridFirstBin; k < whole; k += kLanes) {
    cr_log10_lanes(level + k, level + k);
  }
  for (std::size_t k = whole; k < end; ++k) level[k] = std::log10(level[k]);
  for (std::size_t k = kAuresGridFirstBin; k < end; ++k) {
    const double level_db = 10.0 * level[k];
    if (!is_finite_double(level_db)) return PQ_ERR_NUMERICAL;
    level[k] = level_db;
  }
  return PQ_OK;
}

// Mirrors bins 1..5999 as complex conjugates, for a real residual.
void mirror_residual_bins(aures_workspace *ws) {
  double *x = ws->frame_spectrum.get();
  for (std::size_t k = 1; k < kAuresLastBin; ++k) {
    x[2 * (kAuresFrameSamples - k)] = x[2 * k];
    x[2 * (kAuresFrameSamples - k) + 1] = -x[2 * k + 1];
  }
}

// The third-octave levels of one signal's band sums, each over the samples
// measured after the filters' settling time.
pq_status levels_of_sums(const double sums[kFilterBands], double levels[kFilterBands]) {
  band_power_bank bank{};
  for (std::size_t b = 0; b < kFilterBands; ++b) bank.sums[b] = sums[b];
  return band_power_levels(bank, kAuresFrameSamples - kAuresLoudnessSkip, levels);
}

// ISO 532-1 loudness from third-octave levels.
pq_status loudness_of_levels(const double *levels, pq_sound_field sound_field,
                             double *loudness_sone) {
  double specific[PQ_BARK_POINTS];
  if (pq_loudness_from_levels(levels, PQ_THIRD_OCTAVE_BANDS, sound_field, loudness_sone, specific,
                              PQ_BARK_POINTS) != PQ_OK) {
    return PQ_ERR_NUMERICAL;
  }
  return PQ_OK;
}

}  // namespace

pq_status form_tonal_residual(aures_workspace *ws, const wide_component *wide,
                              std::size_t wide_count) {
  pq_status rc = transform_frame(ws);
  if (rc != PQ_OK) return rc;
  rc = form_residual_spectrum(ws, wide, wide_count);
  if (rc != PQ_OK) return rc;
  return transform_residual(ws);
}

pq_status transform_frame(aures_workspace *ws) {
  double *x = ws->frame_spectrum.get();
  for (std::size_t i = 0; i < kAuresFrameSamples; ++i) {
    x[2 * i] = ws->windowed_frame[i];
    x[2 * i + 1] = 0.0;
  }
  return cfft_forward(ws->plan.get(), x, 1.0);
}

pq_status form_residual_spectrum(aures_workspace *ws, const wide_component *wide,
                                 std::size_t wide_count) {
  remove_narrow_components(ws);
  ws->frame_spectrum[1] = 0.0;
  ws->frame_spectrum[2 * kAuresLastBin + 1] = 0.0;
  remove_wide_components(ws, wide, wide_count);
  const pq_status rc = store_residual_levels(ws);
  if (rc != PQ_OK) return rc;
  mirror_residual_bins(ws);
  return PQ_OK;
}

pq_status transform_residual(aures_workspace *ws) {
  double *x = ws->frame_spectrum.get();
  if (const pq_status status = cfft_backward(ws->plan.get(), x, kAuresInverseScale);
      status != PQ_OK)
    return status;
  for (std::size_t i = 0; i < kAuresFrameSamples; ++i) ws->residual_frame[i] = x[2 * i];
  return PQ_OK;
}

void add_loudness_group(const aures_workspace &ws, std::size_t group, aures_band_sums &sums) {
  band_power_bank frame_bank{};
  band_power_bank residual_bank{};
  add_group_powers_pair(frame_bank, residual_bank, group, ws.windowed_frame.get(),
                        ws.residual_frame.get(), kAuresLoudnessSkip, kAuresFrameSamples);
  const std::size_t first = group * kGroupBands;
  for (std::size_t b = first; b < first + kGroupBands; ++b) {
    sums.frame[b] = frame_bank.sums[b];
    sums.residual[b] = residual_bank.sums[b];
  }
}

pq_status loudness_ratio_of_sums(const aures_band_sums &sums, pq_sound_field sound_field,
                                 double *loudness_ratio) {
  double frame_levels[PQ_THIRD_OCTAVE_BANDS];
  double residual_levels[PQ_THIRD_OCTAVE_BANDS];
  if (levels_of_sums(sums.frame, frame_levels) != PQ_OK ||
      levels_of_sums(sums.residual, residual_levels) != PQ_OK) {
    return PQ_ERR_NUMERICAL;
  }
  double frame_sone = 0.0;
  double residual_sone = 0.0;
  pq_status rc = loudness_of_levels(frame_levels, sound_field, &frame_sone);
  if (rc != PQ_OK) return rc;
  rc = loudness_of_levels(residual_levels, sound_field, &residual_sone);
  if (rc != PQ_OK) return rc;
  double ratio = frame_sone > kSilentLoudnessSone ? 1.0 - residual_sone / frame_sone : 0.0;
  if (!is_finite_double(ratio)) return PQ_ERR_NUMERICAL;
  if (ratio < 0.0) ratio = 0.0;
  *loudness_ratio = ratio;
  return PQ_OK;
}

pq_status compute_loudness_ratio(const aures_workspace *ws, pq_sound_field sound_field,
                                 double *loudness_ratio) {
  aures_band_sums sums;
  for (std::size_t g = 0; g < kBandGroups; ++g) add_loudness_group(*ws, g, sums);
  return loudness_ratio_of_sums(sums, sound_field, loudness_ratio);
}

}  // namespace pq
