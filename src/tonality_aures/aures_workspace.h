// Working memory of the Aures tonality: obtained once, zero-filled, with its
// analyser, and reused by every frame.
#pragma once

#include <cstddef>
#include <memory>

#include "core/fft.h"
#include "core/owned.h"
#include "psyquant.h"
#include "tonality_aures/aures_constants.h"

namespace pq {

// The tonal component list: parallel arrays of kAuresMaxComponents
// entries, narrow components first until the list is sorted by frequency.
struct tonal_component_list {
  owned_array<std::ptrdiff_t> peak_bin;    // narrow: bin of the peak; wide: -1
  owned_array<std::ptrdiff_t> grid_index;  // noise-grid position on the same Bark value, or -1
  owned_array<double> frequency_hz;        // narrow: peak bin frequency; wide: centre frequency
  owned_array<double> bandwidth_hz;        // narrow: 3 dB bandwidth; wide: 5 %..95 % bandwidth
  owned_array<double> level_db;            // dB re 20 uPa
  owned_array<double> analysis_width_hz;   // bandwidth the analysis itself adds, Hz
  owned_array<double> removal_width_hz;    // width removed from the spectrum (narrow), Hz
  owned_array<double> level_excess_db;     // level above noise, masking and threshold, dB
  std::size_t count = 0;
};

// One entry of the list, as appended and as moved by the sort.
struct tonal_component {
  std::ptrdiff_t peak_bin;
  double frequency_hz;
  double bandwidth_hz;
  double level_db;
  double analysis_width_hz;
};

struct aures_workspace {
  // Complex transform of kAuresFrameSamples points.
  owned_cfft_plan plan;
  double amplitude_scale;       // windowed frame to RMS pressure per bin
  double noise_bandwidth_bins;  // equivalent noise bandwidth of the window

  owned_array<double> hann_window;      // kAuresFrameSamples
  owned_array<double> windowed_frame;   // kAuresFrameSamples, Pa
  owned_array<double> scaled_spectrum;  // 2 * kAuresFrameSamples, interleaved re, im
  owned_array<double> frame_spectrum;   // 2 * kAuresFrameSamples, interleaved re, im
  // Bin levels, dB re 20 uPa. The mirror bins 6001..11999 are never read,
  // so only their powers are tested for overflow. After the residual is
  // formed, the noise grid bins 5..1250 hold the residual's levels; the
  // other bins, which nothing reads, are only tested.
  owned_array<double> level_spectrum;  // kAuresFrameSamples
  owned_array<double> residual_frame;  // kAuresFrameSamples, Pa

  // Bin arrays, kAuresBins each.
  owned_array<double> smoothed_level;     // three-bin mean level, dB
  owned_array<double> search_level;       // levels still open to the peak search, dB
  owned_array<double> raw_level;          // unsmoothed levels, background lines in place, dB
  owned_array<double> raw_power;          // 10^(raw_level / 10), kept in step with raw_level
  owned_array<double> aures_bin_bark;     // critical-band rate of every bin, Bark
  bool bin_bark_increasing;               // aures_bin_bark rises strictly with the bin
  bool bin_arrays_complete = true;        // bins above kAuresBuiltLastBin built too
  owned_array<double> sort_scratch;       // noise-floor sort and background powers
  owned_array<double> excess_power;       // power above the background line, F
  owned_array<double> cumulative_excess;  // normalised running sum of F, G
  owned_array<unsigned char> bin_used;    // bins consumed by the peak search

  // Per-entry scratch of the level excess, kAuresMaxComponents each.
  owned_array<double> component_bark;    // critical-band rate of each entry
  owned_array<double> grid_noise_power;  // residual power of each noise-grid position

  tonal_component_list components;
};

// Creates the plan and all working memory and builds the window with its
// two scale values. Returns PQ_OK or PQ_ERR_NO_MEMORY (for the plan too);
// everything is released with the workspace.
pq_status aures_workspace_create(aures_workspace &ws);

}  // namespace pq
