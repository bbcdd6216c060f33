// The level spectrum of one frame and the bin arrays the component searches
// read: windowing, forward transform, bin levels, three-bin smoothing.
#pragma once

#include <cstddef>

#include "tonality_aures/aures_workspace.h"

namespace pq {

// Last bin whose level, power and smoothed level a frame always builds: the
// searches for components between 20 Hz and 5 kHz read only up to here,
// unless a peak's edges or bands reach farther, which ensure_bin_arrays
// then builds. The levels of the bins above would cost most of a frame's
// logarithms and powers for nothing.
constexpr std::size_t kAuresBuiltLastBin = 1750;

// Fills windowed_frame from the kAuresFrameSamples samples at `frame`, transforms
// it and builds level_spectrum and the bin arrays, those above
// kAuresBuiltLastBin left to ensure_bin_arrays. Returns PQ_OK,
// PQ_ERR_NO_MEMORY (transform failed) or PQ_ERR_NUMERICAL, all as if every
// bin were built.
pq_status analyse_frame_spectrum(aures_workspace *ws, const double *frame);

// The same after the transform: scaled_spectrum already holds the spectrum
// of the windowed frame times amplitude_scale (see frame_pairs.h).
pq_status analyse_transformed_spectrum(aures_workspace *ws);

// Builds level_spectrum and the bin arrays above kAuresBuiltLastBin from
// scaled_spectrum, with the bits building them with the frame would have
// given; nothing there may have been read or written since.
void complete_bin_arrays(aures_workspace *ws);

// Makes level_spectrum and the bin arrays hold bins 0 .. `last` (at most
// kAuresLastBin) before they are read or written there.
inline void ensure_bin_arrays(aures_workspace *ws, std::size_t last) {
  if (last > kAuresBuiltLastBin && !ws->bin_arrays_complete) complete_bin_arrays(ws);
}

// Builds the bin arrays of every bin from level_spectrum alone:
// smoothed_level, search_level, raw_level with its powers, and a cleared
// bin_used. Returns 0 or PQ_ERR_NUMERICAL (a non-finite smoothed level).
pq_status build_bin_arrays(aures_workspace *ws);

}  // namespace pq
