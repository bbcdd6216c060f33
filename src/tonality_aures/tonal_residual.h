// The frame without its tonal components, and the loudness ratio of the
// residual against the frame.
#pragma once

#include <cstddef>

#include "loudness/third_octave_bank.h"
#include "psyquant.h"
#include "tonality_aures/aures_workspace.h"
#include "tonality_aures/wide_components.h"

namespace pq {

// Smallest width removed around a narrow component, Hz.
constexpr double kAuresMinRemovalWidthHz = 16.0;

// Scale of the residual's inverse transform: the double nearest
// 1 / kAuresFrameSamples.
constexpr double kAuresInverseScale = 8.333333333333333e-05;

// Replaces the magnitudes of the components' bins in the spectrum of the
// windowed frame (phases kept), leaves the residual's bin levels in
// level_spectrum[0..6000] and transforms it back into residual_frame.
// Returns PQ_OK, PQ_ERR_NO_MEMORY (transform failed) or PQ_ERR_NUMERICAL.
// It is the three steps below.
pq_status form_tonal_residual(aures_workspace *ws, const wide_component *wide,
                              std::size_t wide_count);

// The spectrum of windowed_frame into frame_spectrum: PQ_OK or
// PQ_ERR_NO_MEMORY (transform failed). Frame pairs have it already
// (frame_pairs.h).
pq_status transform_frame(aures_workspace *ws);

// The residual's spectrum in place of the frame's: the components' bins
// replaced, the residual's bin levels in level_spectrum[0..6000], bins
// 1..5999 mirrored as complex conjugates above bin 6000. PQ_OK or
// PQ_ERR_NUMERICAL.
pq_status form_residual_spectrum(aures_workspace *ws, const wide_component *wide,
                                 std::size_t wide_count);

// The residual's spectrum transformed back into residual_frame: PQ_OK or
// PQ_ERR_NO_MEMORY (transform failed). Frame pairs transform both
// residuals in one lane call instead (frame_pairs.h).
pq_status transform_residual(aures_workspace *ws);

// The third-octave band sums of the frame (windowed_frame) and of its
// residual (residual_frame) from which their loudness comes: each band's
// squared filter outputs summed over the samples after the filters'
// settling time.
struct aures_band_sums {
  double frame[kFilterBands];
  double residual[kFilterBands];
};

// Adds the sums of the four bands of filter group `group` (both signals run
// through the filters together) to `sums`. The groups are independent: they
// may run in any order, on any thread.
void add_loudness_group(const aures_workspace &ws, std::size_t group, aures_band_sums &sums);

// The loudness ratio (below) from the sums of every group: PQ_OK or
// PQ_ERR_NUMERICAL.
pq_status loudness_ratio_of_sums(const aures_band_sums &sums, pq_sound_field sound_field,
                                 double *loudness_ratio);

// 1 - N(residual) / N(frame), ISO 532-1 loudness of both, not below 0.
// Returns PQ_OK, PQ_ERR_NUMERICAL or PQ_ERR_NUMERICAL.
pq_status compute_loudness_ratio(const aures_workspace *ws, pq_sound_field sound_field,
                                 double *loudness_ratio);

}  // namespace pq
