/*
 * Allocates the scratch arrays in two steps and trades the front ones between two workspaces. The
 * full allocation runs the front allocation first and then adds what the channel stage needs, so a
 * full workspace and a front-only one can trade fronts.
 */
#include "roughness_dw/dw_workspace.h"

#include <utility>

namespace pq {

pq_status dw_front_allocate(dw_workspace &workspace) {
  constexpr std::size_t kLines = kDwAnalysedBins;
  workspace.component_count = 0;
  // The chain stops at the first allocation that fails, and arrays obtained before it stay in the
  // workspace, which releases them.
  const bool complete = allocate_arrays(2 * kDwFrameSamples, workspace.transform) &&
                        allocate_arrays(kDwFrameSamples, workspace.re, workspace.im) &&
                        allocate_arrays(kLines, workspace.magnitude, workspace.level) &&
                        allocate_arrays(kLines, workspace.components);
  return complete ? PQ_OK : PQ_ERR_NO_MEMORY;
}

pq_status dw_workspace_allocate(dw_workspace &workspace) {
  constexpr std::size_t kLines = kDwAnalysedBins;
  if (dw_front_allocate(workspace) != PQ_OK) return PQ_ERR_NO_MEMORY;
  const bool complete = allocate_arrays(kDwFrameSamples, workspace.envelope) &&
                        allocate_arrays(kLines, workspace.upper_slope, workspace.lower_channel,
                                        workspace.upper_channel, workspace.stored_lowest_channel,
                                        workspace.stored_end_channel) &&
                        allocate_arrays(kLines * kDwChannels, workspace.amplitude) &&
                        allocate_arrays(kDwChannels * kDwFrameSamples, workspace.filtered_envelope);
  return complete ? PQ_OK : PQ_ERR_NO_MEMORY;
}

void dw_swap_fronts(dw_workspace &a, dw_workspace &b) {
  a.transform.swap(b.transform);
  a.re.swap(b.re);
  a.im.swap(b.im);
  a.magnitude.swap(b.magnitude);
  a.level.swap(b.level);
  a.components.swap(b.components);
  // The count must move with the list it bounds. Slopes, channel ranges and amplitudes stay
  // behind, so they have to be derived again from the list received.
  std::swap(a.component_count, b.component_count);
}

}  // namespace pq
