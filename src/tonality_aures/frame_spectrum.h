// The level spectrum of one frame and the bin arrays the component searches
// read: windowing, forward transform, bin levels, three-bin smoothing.
#pragma once

#include <cstddef>

#include "tonality_aures/aures_workspace.h"

namespace pq {

// Fills windowed_frame from the AURES_FRAME samples at `frame`, transforms
// it and builds level_spectrum and the bin arrays. Returns PQ_OK,
// PQ_ERR_NO_MEMORY (transform failed) or PQ_ERR_NUMERICAL.
pq_status analyse_frame_spectrum(aures_workspace *ws, const double *frame);

// The same after the transform: scaled_spectrum already holds the spectrum
// of the windowed frame times amplitude_scale (see frame_pairs.h).
pq_status analyse_transformed_spectrum(aures_workspace *ws);

// Builds the bin arrays from level_spectrum alone: smoothed_level,
// search_level, raw_level with its powers, and a cleared bin_used. Returns 0
// or PQ_ERR_NUMERICAL (a non-finite smoothed level).
pq_status build_bin_arrays(aures_workspace *ws);

}  // namespace pq
