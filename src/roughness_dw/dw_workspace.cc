#include "roughness_dw/dw_workspace.h"

#include <cstdlib>
#include <cstring>

namespace pq {

namespace {

template <typename T>
T *allocate(long count) {
  return static_cast<T *>(std::malloc(static_cast<std::size_t>(count) * sizeof(T)));
}

}  // namespace

int dw_workspace_allocate(dw_workspace *workspace) {
  std::memset(workspace, 0, sizeof *workspace);
  workspace->transform = allocate<double>(2L * DW_FRAME_LENGTH);
  workspace->re = allocate<double>(DW_FRAME_LENGTH);
  workspace->im = allocate<double>(DW_FRAME_LENGTH);
  workspace->magnitude = allocate<double>(kDwAnalysedBins);
  workspace->level = allocate<double>(kDwAnalysedBins);
  workspace->components = allocate<int>(kDwAnalysedBins);
  workspace->upper_slope = allocate<double>(kDwAnalysedBins);
  workspace->lower_channel = allocate<int>(kDwAnalysedBins);
  workspace->upper_channel = allocate<int>(kDwAnalysedBins);
  workspace->amplitude = allocate<double>(static_cast<long>(kDwAnalysedBins) * DW_CHANNELS);
  workspace->envelope = allocate<double>(DW_FRAME_LENGTH);
  workspace->filtered_envelope = allocate<double>(static_cast<long>(DW_CHANNELS) * DW_FRAME_LENGTH);
  if (workspace->transform == nullptr || workspace->re == nullptr || workspace->im == nullptr ||
      workspace->magnitude == nullptr || workspace->level == nullptr ||
      workspace->components == nullptr || workspace->upper_slope == nullptr ||
      workspace->lower_channel == nullptr || workspace->upper_channel == nullptr ||
      workspace->amplitude == nullptr || workspace->envelope == nullptr ||
      workspace->filtered_envelope == nullptr) {
    dw_workspace_release(workspace);
    return DW_ERR_NO_MEMORY;
  }
  return 0;
}

void dw_workspace_release(dw_workspace *workspace) {
  std::free(workspace->transform);
  std::free(workspace->re);
  std::free(workspace->im);
  std::free(workspace->magnitude);
  std::free(workspace->level);
  std::free(workspace->components);
  std::free(workspace->upper_slope);
  std::free(workspace->lower_channel);
  std::free(workspace->upper_channel);
  std::free(workspace->amplitude);
  std::free(workspace->envelope);
  std::free(workspace->filtered_envelope);
  std::memset(workspace, 0, sizeof *workspace);
}

}  // namespace pq
