// Level excess of each tonal component over noise, masking and threshold,
// the Aures weightings, and the tonality value of a frame.
#pragma once

#include "tonality_aures/aures_workspace.h"

namespace pq {

// Level excess of every list entry, in dB (0 when not positive), into
// components.level_excess_db. The noise is the residual power of
// level_spectrum on the noise grid. Returns PQ_OK or PQ_ERR_NUMERICAL.
pq_status compute_level_excess(aures_workspace *ws);

// Root of the summed squared products of the bandwidth, frequency and
// level-excess weightings of all entries. Returns PQ_OK or PQ_ERR_NUMERICAL.
pq_status compute_tonal_weight(const tonal_component_list &list, double *tonal_weight);

// kAuresCalibration * w_T^0.29 * w_Gr^0.79. Returns PQ_OK or PQ_ERR_NUMERICAL.
pq_status tonality_value(double tonal_weight, double loudness_ratio, double *tonality);

// The three stages above for one frame.
pq_status frame_tonality(aures_workspace *ws, double loudness_ratio, double *tonality);

}  // namespace pq
