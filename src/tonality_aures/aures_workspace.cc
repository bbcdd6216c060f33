#include "tonality_aures/aures_workspace.h"

#include <cmath>
#include <cstddef>

#include "core/constants.h"
#include "tonality_aures/bark_scale.h"

namespace pq {
namespace {

// Symmetric Hann window of kAuresFrameSamples points; both end values are 0.
void build_hann_window(double *window) {
  window[0] = 0.0;
  for (std::size_t i = 1; i < kAuresFrameSamples; ++i) {
    window[i] = 0.5 - 0.5 * std::cos(static_cast<double>(i) * kTwoPi /
                                     static_cast<double>(kAuresFrameSamples - 1));
  }
}

// amplitude_scale shows the RMS pressure of a bin-centred sinusoid as the
// magnitude of its bin; noise_bandwidth_bins is the window's equivalent
// noise bandwidth in bins.
void compute_window_scales(aures_workspace &ws) {
  const double frame = static_cast<double>(kAuresFrameSamples);
  double sum = 0.0;
  double sum_of_squares = 0.0;
  for (std::size_t i = 0; i < kAuresFrameSamples; ++i) sum += ws.hann_window[i];
  for (std::size_t i = 0; i < kAuresFrameSamples; ++i)
    sum_of_squares += ws.hann_window[i] * ws.hann_window[i];
  const double mean = sum / frame;
  ws.amplitude_scale = 1.4142135623730951 / (frame * mean);
  ws.noise_bandwidth_bins = sum_of_squares / (frame * mean * mean);
}

// The critical-band rate of every bin is the same in every frame. Returns
// whether it rises strictly from bin to bin, which lets band sums skip the
// bins outside their band.
bool fill_bin_bark(double *bark) {
  bool increasing = true;
  for (std::size_t m = 0; m < kAuresBins; ++m) {
    bark[m] = bark_from_khz(aures_bin_frequency_hz(m) / 1000.0);
    if (m > 0 && !(bark[m] > bark[m - 1])) increasing = false;
  }
  return increasing;
}

}  // namespace

pq_status aures_workspace_create(aures_workspace &ws) {
  ws.plan.reset(make_cfft_plan(kAuresFrameSamples));
  if (!ws.plan) return PQ_ERR_NO_MEMORY;

  tonal_component_list &list = ws.components;
  list.count = 0;
  const bool complete =
      allocate_zeroed_arrays(kAuresFrameSamples, ws.hann_window, ws.windowed_frame,
                             ws.level_spectrum, ws.residual_frame) &&
      allocate_zeroed_arrays(2 * kAuresFrameSamples, ws.scaled_spectrum, ws.frame_spectrum) &&
      allocate_zeroed_arrays(kAuresBins, ws.smoothed_level, ws.search_level, ws.raw_level,
                             ws.raw_power, ws.aures_bin_bark, ws.sort_scratch, ws.excess_power,
                             ws.cumulative_excess, ws.bin_used) &&
      allocate_zeroed_arrays(kAuresMaxComponents, ws.component_bark, ws.grid_noise_power,
                             list.peak_bin, list.grid_index, list.frequency_hz, list.bandwidth_hz,
                             list.level_db, list.analysis_width_hz, list.removal_width_hz,
                             list.level_excess_db);
  if (!complete) return PQ_ERR_NO_MEMORY;

  build_hann_window(ws.hann_window.get());
  compute_window_scales(ws);
  ws.bin_bark_increasing = fill_bin_bark(ws.aures_bin_bark.get());
  return PQ_OK;
}

}  // namespace pq
