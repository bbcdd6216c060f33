#include "roughness_dw/dw_workspace.h"

namespace pq {

pq_status dw_workspace_allocate(dw_workspace &workspace) {
  constexpr std::size_t kLines = kDwAnalysedBins;
  workspace.transform = allocate_array<double>(2 * kDwFrameSamples);
  workspace.re = allocate_array<double>(kDwFrameSamples);
  workspace.im = allocate_array<double>(kDwFrameSamples);
  workspace.magnitude = allocate_array<double>(kLines);
  workspace.level = allocate_array<double>(kLines);
  workspace.components = allocate_array<int>(kLines);
  workspace.upper_slope = allocate_array<double>(kLines);
  workspace.lower_channel = allocate_array<int>(kLines);
  workspace.upper_channel = allocate_array<int>(kLines);
  workspace.amplitude = allocate_array<double>(kLines * DW_CHANNELS);
  workspace.envelope = allocate_array<double>(kDwFrameSamples);
  workspace.filtered_envelope = allocate_array<double>(DW_CHANNELS * kDwFrameSamples);
  workspace.component_count = 0;
  const bool complete = workspace.transform && workspace.re && workspace.im &&
                        workspace.magnitude && workspace.level && workspace.components &&
                        workspace.upper_slope && workspace.lower_channel &&
                        workspace.upper_channel && workspace.amplitude && workspace.envelope &&
                        workspace.filtered_envelope;
  return complete ? PQ_OK : PQ_ERR_NO_MEMORY;
}

}  // namespace pq
