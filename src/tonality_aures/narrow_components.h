// Narrow tonal components, and the frame's tonal component list built from
// them and the wide components.
#pragma once

#include <cstddef>

#include "tonality_aures/aures_workspace.h"
#include "tonality_aures/wide_components.h"

namespace pq {

// Analysis widths: the bandwidth the window itself gives a component of
// each kind, Hz.
constexpr double kAuresNarrowAnalysisWidthHz = 5.72;
constexpr double kAuresWideAnalysisWidthHz = 10.668;

// Searches level_spectrum (bins 9..1250) for pronounced local maxima above
// 0 dB outside the ranges of the accepted wide components, measures the
// 3 dB bandwidth of each and lists them, in increasing bin order, as the
// first entries of ws->components. Returns PQ_OK or PQ_ERR_NUMERICAL.
pq_status find_narrow_components(aures_workspace *ws, const wide_component *wide,
                                 std::size_t wide_count);

// Appends the wide components to the list, sorts it by frequency and
// places every entry on the noise grid. Returns PQ_OK or PQ_ERR_NUMERICAL.
pq_status complete_component_list(aures_workspace *ws, const wide_component *wide,
                                  std::size_t wide_count);

}  // namespace pq
