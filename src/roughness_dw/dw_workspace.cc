#include "roughness_dw/dw_workspace.h"

namespace pq {

pq_status dw_workspace_allocate(dw_workspace &workspace) {
  constexpr std::size_t kLines = kDwAnalysedBins;
  workspace.component_count = 0;
  const bool complete =
      allocate_arrays(2 * kDwFrameSamples, workspace.transform) &&
      allocate_arrays(kDwFrameSamples, workspace.re, workspace.im, workspace.envelope) &&
      allocate_arrays(kLines, workspace.magnitude, workspace.level, workspace.components,
                      workspace.upper_slope, workspace.lower_channel, workspace.upper_channel,
                      workspace.stored_lowest_channel, workspace.stored_end_channel) &&
      allocate_arrays(kLines * kDwChannels, workspace.amplitude) &&
      allocate_arrays(kDwChannels * kDwFrameSamples, workspace.filtered_envelope);
  return complete ? PQ_OK : PQ_ERR_NO_MEMORY;
}

}  // namespace pq
