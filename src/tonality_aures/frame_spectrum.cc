#include "tonality_aures/frame_spectrum.h"

#include <cmath>
#include <cstring>

#include "core/checks.h"
#include "core/constants.h"
#include "core/fft.h"

namespace pq {
namespace {

// 10 log10(3): turns the level of a three-bin power sum into a mean level.
constexpr double kThreeBinsDb = 4.771212547196624;
// Keeps the level of an empty bin finite (about -896 dB).
constexpr double kPowerFloor = 1e-99;

// Windowed frame into the scaled spectrum as real input, then forward.
pq_status transform_windowed_frame(aures_workspace *ws, const double *frame) {
  double *spectrum = ws->scaled_spectrum.get();
  for (int i = 0; i < AURES_FRAME; ++i) {
    ws->windowed_frame[i] = ws->hann_window[i] * frame[i];
  }
  for (int i = 0; i < AURES_FRAME; ++i) {
    spectrum[2 * i] = ws->windowed_frame[i] * ws->amplitude_scale;
    spectrum[2 * i + 1] = 0.0;
  }
  return cfft_forward(ws->plan.get(), spectrum, 1.0) == kFftOk ? PQ_OK : PQ_ERR_NO_MEMORY;
}

double relative_power(const double *spectrum, int l) {
  const double re = spectrum[2 * l];
  const double im = spectrum[2 * l + 1];
  return (re * re + im * im + kPowerFloor) / AURES_REFERENCE_POWER_PA2;
}

// Level in dB re 20 uPa of bins 0..6000. The mirror bins are only tested:
// an overflowing power there fails the frame too, but their levels are
// never read.
pq_status compute_level_spectrum(aures_workspace *ws) {
  const double *spectrum = ws->scaled_spectrum.get();
  for (int l = 0; l < AURES_FRAME; ++l) {
    const double h = relative_power(spectrum, l);
    if (!is_finite_double(h)) return PQ_ERR_NUMERICAL;
    if (l <= AURES_LAST_BIN) ws->level_spectrum[l] = 10.0 * std::log10(h);
  }
  return PQ_OK;
}

bool in_search_band(int m) { return m >= AURES_GRID_FIRST_BIN && m <= AURES_GRID_LAST_BIN; }

}  // namespace

pq_status build_bin_arrays(aures_workspace *ws) {
  const double *level = ws->level_spectrum.get();
  std::memset(ws->bin_used.get(), 0, AURES_BINS);
  // raw_power doubles as the bin powers of the smoothing: raw_level starts
  // out as level_spectrum, so both are the same numbers.
  for (int m = 0; m < AURES_BINS; ++m) ws->raw_power[m] = power_from_level(level[m]);
  const double *power = ws->raw_power.get();
  for (int m = 0; m < AURES_BINS; ++m) {
    double smoothed;
    if (m == 0 || m == AURES_LAST_BIN) {
      smoothed = level[m];
    } else {
      smoothed = 10.0 * std::log10((power[m - 1] + power[m]) + power[m + 1]) - kThreeBinsDb;
    }
    if (!is_finite_double(smoothed)) return PQ_ERR_NUMERICAL;
    ws->smoothed_level[m] = smoothed;
    ws->search_level[m] = in_search_band(m) ? smoothed : AURES_EMPTY_LEVEL_DB;
    ws->raw_level[m] = level[m];
  }
  return PQ_OK;
}

pq_status analyse_frame_spectrum(aures_workspace *ws, const double *frame) {
  const pq_status rc = transform_windowed_frame(ws, frame);
  if (rc != PQ_OK) return rc;
  return analyse_transformed_spectrum(ws);
}

pq_status analyse_transformed_spectrum(aures_workspace *ws) {
  const pq_status rc = compute_level_spectrum(ws);
  if (rc != PQ_OK) return rc;
  return build_bin_arrays(ws);
}

}  // namespace pq
