#include "roughness_dw/dw_stream.h"

#include <cstring>

#include "core/checks.h"
#include "roughness_dw/dw_constants.h"
#include "roughness_dw/dw_excitation.h"
#include "roughness_dw/dw_modulation.h"

namespace pq {

namespace {

// A frame's second half is the next frame's first half.
static_assert(2 * kDwHopSamples == kDwFrameSamples);

// The frame starting at `samples`, windowed and scaled, as complex values
// with zero imaginary parts.
void prepare_frame(const dw_model &model, const double *samples, double *frame) {
  for (int j = 0; j < DW_FRAME_LENGTH; ++j) {
    const double windowed = model.window[j] * samples[j];
    frame[2 * j] = windowed * model.scale;
    frame[2 * j + 1] = 0.0;
  }
}

// Envelopes and depths of all channels. A failed transform ends the frame
// with PQ_ERR_NO_MEMORY; a non-finite sum marks it, and the remaining
// channels still run, since a later transform failure takes precedence.
pq_status analyse_channels(const dw_model &model, dw_workspace &workspace, cfft_plan plan) {
  bool numerically_failed = false;
  for (int k = 0; k < DW_CHANNELS; ++k) {
    if (dw_channel_spectrum(workspace, k) == 0) {
      dw_silent_channel(workspace, k);
      continue;
    }
    const pq_status status = dw_channel_modulation(model, workspace, plan, k);
    if (status == PQ_ERR_NO_MEMORY) return PQ_ERR_NO_MEMORY;
    if (status == PQ_ERR_NUMERICAL) numerically_failed = true;
  }
  return numerically_failed ? PQ_ERR_NUMERICAL : PQ_OK;
}

// Roughness of the frame of DW_FRAME_LENGTH samples at `samples`: finite
// and not negative, or a failure.
pq_status analyse_frame(dw_stream &stream, const double *samples, double *roughness) {
  dw_workspace &workspace = stream.workspace;
  prepare_frame(stream.model, samples, workspace.transform.get());
  pq_status status = dw_frame_spectrum(stream.model, workspace, stream.plan.get());
  if (status != PQ_OK) return status;
  dw_component_slopes(stream.model, workspace);
  status = analyse_channels(stream.model, workspace, stream.plan.get());
  if (status != PQ_OK) return status;
  double value = 0.0;
  status = dw_frame_roughness(stream.model, workspace, &value);
  if (status != PQ_OK) return status;
  if (!is_finite_double(value) || value < 0.0) return PQ_ERR_NUMERICAL;
  *roughness = value;
  return PQ_OK;
}

}  // namespace

pq_status dw_stream_build(dw_stream &stream) {
  pq_status status = dw_model_build(stream.model);
  if (status != PQ_OK) return status;
  status = dw_workspace_allocate(stream.workspace);
  if (status != PQ_OK) return status;
  stream.plan.reset(make_cfft_plan(kDwFrameSamples));
  stream.pending = allocate_array<double>(kDwFrameSamples);
  if (!stream.plan || !stream.pending) return PQ_ERR_NO_MEMORY;
  dw_stream_restart(stream);
  return PQ_OK;
}

void dw_stream_restart(dw_stream &stream) {
  stream.held = 0;
  stream.samples_seen = 0;
}

std::size_t dw_stream_push_frames(const dw_stream &stream, std::size_t count) {
  const std::size_t missing = kDwFrameSamples - stream.held;
  if (count < missing) return 0;
  return (count - missing) / kDwHopSamples + 1;
}

pq_status dw_stream_push(dw_stream &stream, const double *samples, std::size_t count, double *out,
                         std::size_t *written) {
  stream.samples_seen += count;
  double *pending = stream.pending.get();
  std::size_t used = 0;
  while (used < count) {
    const std::size_t missing = kDwFrameSamples - stream.held;
    const std::size_t take = count - used < missing ? count - used : missing;
    std::memcpy(pending + stream.held, samples + used, take * sizeof(double));
    stream.held += take;
    used += take;
    if (stream.held < kDwFrameSamples) break;
    const pq_status status = analyse_frame(stream, pending, out + *written);
    if (status != PQ_OK) return status;
    ++*written;
    std::memcpy(pending, pending + kDwHopSamples,
                (kDwFrameSamples - kDwHopSamples) * sizeof(double));
    stream.held = kDwFrameSamples - kDwHopSamples;
  }
  return PQ_OK;
}

}  // namespace pq
