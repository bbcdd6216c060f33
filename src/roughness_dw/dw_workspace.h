// Scratch memory of one roughness call, allocated before the first frame and
// reused by every frame and channel.
#pragma once

#include "roughness_dw/dw_constants.h"

namespace pq {

struct dw_workspace {
  // Transform buffer of DW_FRAME_LENGTH complex values, interleaved (re, im):
  // the windowed frame, then each channel's excitation spectrum and envelope.
  double *transform;

  // Spectrum of the frame weighted by the outer ear, DW_FRAME_LENGTH bins.
  double *re;
  double *im;
  // Magnitude and level (dB) of the analysed bins, by relative index.
  double *magnitude;
  double *level;

  // Spectral lines above the threshold of hearing, as relative indices in
  // ascending order, and what the excitation model derives from each.
  int *components;
  int component_count;
  double *upper_slope;  // dB per Bark, at most 0
  int *lower_channel;   // floor(2 z): the channel number just below the line
  int *upper_channel;   // ceil(2 z): the channel number just above the line
  // Row t: excitation amplitude of component t at each channel centre, 0
  // where it does not exceed the channel threshold. Rows beyond
  // component_count are not read.
  double *amplitude;
  // Components that can enter channel k lie in [first, end) of the list.
  int channel_first_component[DW_CHANNELS];
  int channel_end_component[DW_CHANNELS];

  // Envelope of the channel in hand.
  double *envelope;
  // Band-pass filtered envelope of every channel, DW_CHANNELS rows of
  // DW_FRAME_LENGTH samples, with each row's sum and its energy about its
  // mean (both summed in ascending sample order).
  double *filtered_envelope;
  double filtered_sum[DW_CHANNELS];
  double filtered_energy[DW_CHANNELS];
  bool channel_silent[DW_CHANNELS];  // no excitation: envelope and depth are 0

  double envelope_mean[DW_CHANNELS];
  double filtered_rms[DW_CHANNELS];
  double depth[DW_CHANNELS];            // modulation depth m, 0 to 1
  double correlation[DW_CHANNELS - 2];  // channels k and k + 2
  double specific_roughness[DW_CHANNELS];
};

// 0, or DW_ERR_NO_MEMORY with nothing left allocated. The release accepts a
// workspace that failed to allocate.
int dw_workspace_allocate(dw_workspace *workspace);
void dw_workspace_release(dw_workspace *workspace);

// Amplitude row of component t.
inline double *dw_component_amplitudes(const dw_workspace &workspace, int t) {
  return workspace.amplitude + static_cast<long>(t) * DW_CHANNELS;
}

// Filtered envelope of channel k.
inline double *dw_filtered_envelope(const dw_workspace &workspace, int k) {
  return workspace.filtered_envelope + static_cast<long>(k) * DW_FRAME_LENGTH;
}

}  // namespace pq
