// Wide tonal components: an iterative peak search in the smoothed level
// spectrum for components whose 3 dB width may span several bins.
#pragma once

#include <cstddef>

#include "tonality_aures/aures_workspace.h"

namespace pq {

// One accepted wide component.
struct wide_component {
  std::size_t lower_bin;  // first bin of the component's range
  std::size_t upper_bin;  // last bin of the range
  double centre_hz;       // geometric mean of the 3 dB edge frequencies
  double bandwidth_hz;    // from the 5 % and 95 % points of the excess power
  double level_db;        // power above the background within the 3 dB edges
  double lower_edge_db;   // raw level at lower_bin before the range was replaced
  double upper_edge_db;   // raw level at upper_bin likewise
};

// Half a critical bandwidth at bin k, counted in 4 Hz bins: 13 below
// 500 Hz, else k / 10 rounded half up.
std::size_t half_band_bins(std::size_t k);

// The q-th smallest of `count` consecutive values, q = floor(count / 10) - 1
// but at least 1: the noise floor of a stretch of the spectrum, for finite
// values. Selects it in a copy in `scratch`, which it leaves unordered.
double noise_floor_threshold(const double *values, std::size_t count, double *scratch);

// Critical bandwidth after Zwicker and Terhardt at a frequency in Hz, Hz.
double critical_bandwidth_hz(double frequency_hz);

// Runs the search over the bin arrays of the frame, at most
// kAuresMaxPeakSearches iterations, consuming searched ranges and laying
// the background line over the raw levels of each accepted component.
// Writes the accepted records to `records` (room for
// kAuresMaxPeakSearches) and their number to `count`. Returns PQ_OK or
// PQ_ERR_NUMERICAL.
pq_status find_wide_components(aures_workspace *ws, wide_component *records, std::size_t *count);

}  // namespace pq
