// First half of the per-frame roughness analysis: the spectrum of the frame
// weighted by the outer ear, the spectral lines above the threshold of
// hearing, their excitation slopes over the Bark scale, and the one-sided
// excitation spectrum of each channel.
#pragma once

#include <cstddef>

#include "core/fft.h"
#include "roughness_dw/dw_model.h"
#include "roughness_dw/dw_workspace.h"

namespace pq {

// Transforms the windowed frame in workspace.transform (destroying it),
// weights it by the outer ear into re and im, and lists the analysed lines
// whose level exceeds the threshold of hearing. Returns PQ_OK, PQ_ERR_NO_MEMORY
// (the transform failed) or PQ_ERR_NUMERICAL (a magnitude is not finite).
pq_status dw_frame_spectrum(const dw_model &model, dw_workspace &workspace, cfft_plan plan);

// For the listed lines of share `part` of `parts` (consecutive lines, the
// shares together covering the list once): each line's upper slope, its
// neighbouring channel numbers, its excitation amplitude at each channel
// centre and the channels that hold one. A share writes only its own lines'
// results, so the shares may run at once.
void dw_component_slopes(const dw_model &model, dw_workspace &workspace, std::size_t part,
                         std::size_t parts);

// Once every line has its slopes: the range of lines each channel has to
// look at.
void dw_channel_ranges(dw_workspace &workspace);

// The number of lines that enter the excitation spectrum of channel k with a
// non-zero factor; with none, the channel is silent.
std::size_t dw_channel_entered(const dw_workspace &workspace, std::size_t k);
// Whether any does: dw_channel_entered(workspace, k) != 0, which stops at
// the first line.
bool dw_channel_excited(const dw_workspace &workspace, std::size_t k);

// Adds the excitation spectrum of channel k to `spectrum`, which the caller
// has zeroed: every line less than half a Bark from the channel centre with
// its full complex value, every other line with its phase and the excitation
// amplitude at the neighbouring channel centre on its side. Point b's real
// part is spectrum[b * point_stride], its imaginary part imaginary_offset
// doubles further: (2, 1) for interleaved values, (8, 4) for a lane of the
// lane transforms (spectrum then points at the lane's first real part).
void dw_channel_spectrum(const dw_workspace &workspace, std::size_t k, double *spectrum,
                         std::size_t point_stride, std::size_t imaginary_offset);

}  // namespace pq
