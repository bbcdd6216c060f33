// First half of the per-frame roughness analysis: the spectrum of the frame
// weighted by the outer ear, the spectral lines above the threshold of
// hearing, their excitation slopes over the Bark scale, and the one-sided
// excitation spectrum of each channel.
#pragma once

#include "core/fft.h"
#include "roughness_dw/dw_model.h"
#include "roughness_dw/dw_workspace.h"

namespace pq {

// Transforms the windowed frame in workspace.transform (destroying it),
// weights it by the outer ear into re and im, and lists the analysed lines
// whose level exceeds the threshold of hearing. Returns PQ_OK, PQ_ERR_NO_MEMORY
// (the transform failed) or PQ_ERR_NUMERICAL (a magnitude is not finite).
pq_status dw_frame_spectrum(const dw_model &model, dw_workspace &workspace, cfft_plan plan);

// For every listed line: its upper slope, its neighbouring channel numbers
// and its excitation amplitude at each channel centre; also the range of
// lines each channel has to look at.
void dw_component_slopes(const dw_model &model, dw_workspace &workspace);

// Builds the excitation spectrum of channel k in workspace.transform: every
// line less than half a Bark from the channel centre with its full complex
// value, every other line with its phase and the excitation amplitude at the
// neighbouring channel centre on its side. Returns the number of lines that
// entered with a non-zero factor; with none, the spectrum is all zero.
int dw_channel_spectrum(dw_workspace &workspace, int k);

}  // namespace pq
