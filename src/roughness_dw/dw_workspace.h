// Scratch memory of the roughness analysis, allocated once with its analyser
// and reused by every frame and channel.
#pragma once

#include <cstddef>

#include "core/owned.h"
#include "psyquant.h"
#include "roughness_dw/dw_constants.h"

namespace pq {

struct dw_workspace {
  // Transform buffer of kDwFrameSamples complex values, interleaved (re, im):
  // the windowed frame, then each channel's excitation spectrum and envelope.
  owned_array<double> transform;

  // Spectrum of the frame weighted by the outer ear, kDwFrameSamples bins.
  owned_array<double> re;
  owned_array<double> im;
  // Magnitude and level (dB) of the analysed bins, by relative index.
  owned_array<double> magnitude;
  owned_array<double> level;

  // Spectral lines above the threshold of hearing, as relative indices in
  // ascending order, and what the excitation model derives from each.
  owned_array<std::size_t> components;
  std::size_t component_count = 0;
  owned_array<double> upper_slope;         // dB per Bark, at most 0
  owned_array<std::size_t> lower_channel;  // floor(2 z): the channel number just below the line
  owned_array<std::size_t> upper_channel;  // ceil(2 z): the channel number just above the line
  // Row t: excitation amplitude of component t at each channel centre, 0
  // where it does not exceed the channel threshold. Rows beyond
  // component_count are not read.
  owned_array<double> amplitude;
  // Row t's channels with a stored amplitude: [lowest, end), empty while
  // lowest >= end.
  owned_array<std::size_t> stored_lowest_channel;
  owned_array<std::size_t> stored_end_channel;
  // Components that can enter channel k lie in [first, end) of the list.
  std::size_t channel_first_component[kDwChannels];
  std::size_t channel_end_component[kDwChannels];

  // Envelope of the channel in hand.
  owned_array<double> envelope;
  // Band-pass filtered envelope of every channel, kDwChannels rows of
  // kDwFrameSamples samples, with each row's sum and its energy about its
  // mean (both summed in ascending sample order).
  owned_array<double> filtered_envelope;
  double filtered_sum[kDwChannels];
  double filtered_energy[kDwChannels];
  bool channel_silent[kDwChannels];  // no excitation: envelope and depth are 0

  double envelope_mean[kDwChannels];
  double filtered_rms[kDwChannels];
  double depth[kDwChannels];             // modulation depth m, 0 to 1
  double pair_product[kDwChannels - 2];  // cross sum of channels k and k + 2
  double correlation[kDwChannels - 2];   // channels k and k + 2
  double specific_roughness[kDwChannels];
};

// PQ_OK, or PQ_ERR_NO_MEMORY. The arrays are released with the workspace.
pq_status dw_workspace_allocate(dw_workspace &workspace);

// The front of a frame (dw_frame_spectrum) writes the transform buffer, re
// and im, magnitude and level, and the list of lines. With threads the
// front of the next frame is made in a second workspace that holds these
// arrays alone while the channels of the frame in hand read the first;
// the two then trade them. PQ_OK or PQ_ERR_NO_MEMORY.
pq_status dw_front_allocate(dw_workspace &workspace);
// The heap of dw_front_allocate.
constexpr std::size_t kDwFrontBytes = (2 * kDwFrameSamples + 2 * kDwFrameSamples) * sizeof(double) +
                                      kDwAnalysedBins * (2 * sizeof(double) + sizeof(std::size_t));
// Trades the arrays of the front, and the count of lines, between a and b.
void dw_swap_fronts(dw_workspace &a, dw_workspace &b);

// Amplitude row of component t.
inline double *dw_component_amplitudes(const dw_workspace &workspace, std::size_t t) {
  return workspace.amplitude.get() + t * kDwChannels;
}

// Filtered envelope of channel k.
inline double *dw_filtered_envelope(const dw_workspace &workspace, std::size_t k) {
  return workspace.filtered_envelope.get() + k * kDwFrameSamples;
}

}  // namespace pq
