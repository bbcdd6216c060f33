// Working memory of one Aures tonality call: obtained once, zero-filled,
// reused by every frame and released on every return path.
#pragma once

#include "core/fft.h"
#include "tonality_aures/aures_constants.h"

namespace pq {

// The tonal component list: parallel arrays of AURES_MAX_COMPONENTS
// entries, narrow components first until the list is sorted by frequency.
struct tonal_component_list {
  int *peak_bin;              // narrow: bin of the peak; wide: -1
  int *grid_index;            // noise-grid position on the same Bark value, or -1
  double *frequency_hz;       // narrow: peak bin frequency; wide: centre frequency
  double *bandwidth_hz;       // narrow: 3 dB bandwidth; wide: 5 %..95 % bandwidth
  double *level_db;           // dB re 20 uPa
  double *analysis_width_hz;  // bandwidth the analysis itself adds, Hz
  double *removal_width_hz;   // width removed from the spectrum (narrow), Hz
  double *level_excess_db;    // level above noise, masking and threshold, dB
  int count;
};

// One entry of the list, as appended and as moved by the sort.
struct tonal_component {
  int peak_bin;
  double frequency_hz;
  double bandwidth_hz;
  double level_db;
  double analysis_width_hz;
};

struct aures_workspace {
  cfft_plan plan;                // complex transform of AURES_FRAME points
  double amplitude_scale;        // windowed frame to RMS pressure per bin
  double noise_bandwidth_bins;   // equivalent noise bandwidth of the window

  double *hann_window;           // AURES_FRAME
  double *windowed_frame;        // AURES_FRAME, Pa
  double *scaled_spectrum;       // 2 * AURES_FRAME, interleaved re, im
  double *frame_spectrum;        // 2 * AURES_FRAME, interleaved re, im
  // Bin levels, dB re 20 uPa. The mirror bins 6001..11999 are never read,
  // so only their powers are tested for overflow. After the residual is
  // formed, the noise grid bins 5..1250 hold the residual's levels; the
  // other bins, which nothing reads, are only tested.
  double *level_spectrum;        // AURES_FRAME
  double *residual_frame;        // AURES_FRAME, Pa

  // Bin arrays, AURES_BINS each.
  double *smoothed_level;        // three-bin mean level, dB
  double *search_level;          // levels still open to the peak search, dB
  double *raw_level;             // unsmoothed levels, background lines in place, dB
  double *raw_power;             // 10^(raw_level / 10), kept in step with raw_level
  double *aures_bin_bark;        // critical-band rate of every bin, Bark
  bool bin_bark_increasing;      // aures_bin_bark rises strictly with the bin
  double *sort_scratch;          // noise-floor sort and background powers
  double *excess_power;          // power above the background line, F
  double *cumulative_excess;     // normalised running sum of F, G
  unsigned char *bin_used;       // bins consumed by the peak search

  // Per-entry scratch of the level excess, AURES_MAX_COMPONENTS each.
  double *component_bark;        // critical-band rate of each entry
  double *grid_noise_power;      // residual power of each noise-grid position

  tonal_component_list components;
};

// Creates the plan and all working memory and builds the window with its
// two scale values. Returns 0, AURES_ERR_PLAN or AURES_ERR_MEMORY; on
// failure nothing is left allocated.
int aures_workspace_create(aures_workspace *ws);

// Releases everything create obtained; safe on a partly built workspace.
void aures_workspace_release(aures_workspace *ws);

}  // namespace pq
