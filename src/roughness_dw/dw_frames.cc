/*
 * Cuts the signal into half-overlapping frames and turns each into one roughness value, stopping
 * at the first frame that fails. One plan, model and workspace serve all frames of a call, and the
 * workspace is overwritten from frame to frame. Within a frame each stage reads what the previous
 * one left there, so the order spectrum, slopes, channels, roughness is fixed.
 */
#include "roughness_dw/dw_frames.h"

#include <cstddef>

#include "core/fft.h"
#include "roughness_dw/dw_constants.h"
#include "roughness_dw/dw_excitation.h"
#include "roughness_dw/dw_model.h"
#include "roughness_dw/dw_modulation.h"
#include "roughness_dw/dw_workspace.h"

namespace pq {

namespace {

// Everything one call owns besides the caller's arrays.
struct dw_call {
  cfft_plan plan;
  dw_model model;
  dw_workspace workspace;
};

// All three set-ups run before any result is tested, so that after a failure release() finds every
// member already passed through its own set-up.
int set_up(dw_call *call) {
  call->plan = nullptr;
  const int model_result = dw_model_build(&call->model);
  const int workspace_result = dw_workspace_allocate(&call->workspace);
  call->plan = make_cfft_plan(DW_FRAME_LENGTH);
  if (model_result != 0 || workspace_result != 0 || call->plan == nullptr) return DW_ERR_NO_MEMORY;
  return 0;
}

void release(dw_call *call) {
  destroy_cfft_plan(call->plan);
  call->plan = nullptr;
  dw_model_release(&call->model);
  dw_workspace_release(&call->workspace);
}

// The frame starting at `samples`, windowed and scaled, as complex values
// with zero imaginary parts.
void prepare_frame(const dw_model &model, const double *samples, double *frame) {
  for (int j = 0; j < DW_FRAME_LENGTH; ++j) {
    const double windowed = model.window[j] * samples[j];
    // The transform is linear, so scaling the samples here scales the spectrum and the forward
    // transform can run with factor 1.
    frame[2 * j] = windowed * model.scale;
    frame[2 * j + 1] = 0.0;
  }
}

// Envelopes and depths of all channels. A failed transform ends the frame
// with DW_ERR_NO_MEMORY; a non-finite sum marks it, and the remaining
// channels still run, since a later transform failure takes precedence.
int analyse_channels(const dw_model &model, dw_workspace &workspace, cfft_plan plan) {
  bool numerically_failed = false;
  for (int k = 0; k < DW_CHANNELS; ++k) {
    if (dw_channel_spectrum(workspace, k) == 0) {
      // The workspace still holds the previous frame's results for this channel; they must be
      // cleared because the roughness sum reads every channel.
      dw_silent_channel(workspace, k);
      continue;
    }
    // Works in the same transform buffer for every channel, so each channel must be finished
    // before the next spectrum is formed.
    const int result = dw_channel_modulation(model, workspace, plan, k);
    if (result == DW_ERR_NO_MEMORY) return DW_ERR_NO_MEMORY;
    if (result == DW_ERR_NUMERICAL) numerically_failed = true;
  }
  return numerically_failed ? DW_ERR_NUMERICAL : 0;
}

int analyse_frame(dw_call *call, const double *samples, double *roughness) {
  dw_workspace &workspace = call->workspace;
  prepare_frame(call->model, samples, workspace.transform);
  int result = dw_frame_spectrum(call->model, workspace, call->plan);
  if (result != 0) return result;
  dw_component_slopes(call->model, workspace);
  result = analyse_channels(call->model, workspace, call->plan);
  if (result != 0) return result;
  return dw_frame_roughness(call->model, workspace, roughness);
}

}  // namespace

int dw_roughness_frames(const double *signal, int count, double *out, int *capacity) {
  if (count < DW_FRAME_LENGTH) return DW_ERR_TOO_SHORT;
  // Integer division drops a tail shorter than one hop: 14399 samples give 4799 / 4800 + 1 = 1
  // frame, 14400 give 2.
  const int frames = (count - DW_FRAME_LENGTH) / DW_HOP_LENGTH + 1;
  if (frames < 1) return DW_ERR_TOO_SHORT;
  if (frames > *capacity) return DW_ERR_CAPACITY;
  *capacity = frames;

  dw_call call;
  if (set_up(&call) != 0) {
    release(&call);
    return DW_ERR_NO_MEMORY;
  }
  for (int f = 0; f < frames; ++f) {
    // The last start, (frames - 1) * 4800, is at most count - 9600, so every frame lies wholly
    // inside the signal.
    const double *samples = signal + static_cast<std::size_t>(f) * DW_HOP_LENGTH;
    const int result = analyse_frame(&call, samples, &out[f]);
    if (result != 0) {
      release(&call);
      return result;
    }
  }
  release(&call);
  return frames;
}

}  // namespace pq
