// Two frames' forward transforms in one call of the lane transforms: each
// frame needs the spectrum of its windowed samples twice, once times the
// amplitude scale (for the levels) and once as they are (for the residual),
// and neither depends on the other, so a pair of frames fills the four
// lanes. The residuals of a group of up to two pairs go back through one
// lane call: those of the first pair in the lanes of their frames' scaled
// spectra, those of the second pair in the lanes of the first pair's plain
// spectra, all read by then. Every lane's result equals the scalar
// transform's bit for bit, whatever the other lanes hold.
#pragma once

#include <cstddef>

#include "core/fft.h"
#include "psyquant.h"
#include "tonality_aures/aures_workspace.h"

namespace pq {

// Doubles of the lane buffer of a pair: kAuresFrameSamples points of 8 doubles.
constexpr std::size_t kAuresPairDoubles = 2 * kLanes * kAuresFrameSamples;
// Most frames of a group, and the doubles of its lane buffers: the pairs'
// buffers one after the other, the residuals in the first.
constexpr std::size_t kAuresGroupFrames = 4;
constexpr std::size_t kAuresGroupDoubles = kAuresGroupFrames / 2 * kAuresPairDoubles;

// Windows frames `first` and `second` (kAuresFrameSamples samples each) with the
// window of `ws` into `lanes` (aligned, kAuresPairDoubles) and transforms
// them: lanes 0 and 1 are the first frame scaled and plain, lanes 2 and 3
// the second. PQ_OK or PQ_ERR_NO_MEMORY (the transform failed).
pq_status transform_frame_pair(const aures_workspace &ws, cfft_lanes_plan plan, const double *first,
                               const double *second, double *lanes);

// Frame `which` (0: first, 1: second) of the transformed pair into `ws`, as
// the scalar path leaves it for the analysis of its spectrum: its scaled
// spectrum in scaled_spectrum and its plain one in frame_spectrum. Its
// windowed samples wait for take_residual_of_group, as only the loudness
// reads them.
void take_frame_of_pair(aures_workspace &ws, const double *lanes, std::size_t which);

// The residual's spectrum of frame k of the group (frame_spectrum of `ws`,
// formed by form_residual_spectrum after take_frame_of_pair) into its lane
// of `lanes`, the group's buffers.
void put_residual_in_group(const aures_workspace &ws, double *lanes, std::size_t k);

// The group's residuals transformed back in their lanes (lanes that hold no
// residual carry along what they hold). PQ_OK or PQ_ERR_NO_MEMORY (the
// transform failed).
pq_status transform_residual_group(cfft_lanes_plan plan, double *lanes);

// Frame k of the group back into `ws` for its loudness, as the scalar path
// leaves it: its windowed samples in windowed_frame and its residual in
// residual_frame.
void take_residual_of_group(aures_workspace &ws, const double *frame, const double *lanes,
                            std::size_t k);

}  // namespace pq
