// The frame without its tonal components, and the loudness ratio of the
// residual against the frame.
#pragma once

#include <cstddef>

#include "psyquant.h"
#include "tonality_aures/aures_workspace.h"
#include "tonality_aures/wide_components.h"

namespace pq {

// Smallest width removed around a narrow component, Hz.
constexpr double kAuresMinRemovalWidthHz = 16.0;

// Replaces the magnitudes of the components' bins in the spectrum of the
// windowed frame (phases kept), leaves the residual's bin levels in
// level_spectrum[0..6000] and transforms it back into residual_frame.
// Returns PQ_OK, PQ_ERR_NO_MEMORY (transform failed) or PQ_ERR_NUMERICAL.
pq_status form_tonal_residual(aures_workspace *ws, const wide_component *wide,
                              std::size_t wide_count);

// The same when frame_spectrum already holds the spectrum of the windowed
// frame (see frame_pairs.h).
pq_status form_transformed_residual(aures_workspace *ws, const wide_component *wide,
                                    std::size_t wide_count);

// 1 - N(residual) / N(frame), ISO 532-1 loudness of both, not below 0.
// Returns PQ_OK, PQ_ERR_NUMERICAL or PQ_ERR_NUMERICAL.
pq_status compute_loudness_ratio(const aures_workspace *ws, pq_sound_field sound_field,
                                 double *loudness_ratio);

}  // namespace pq
