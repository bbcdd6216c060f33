// The one engine of the roughness after Daniel and Weber: frames of 9600
// samples every 4800 samples, analysed as the samples arrive. The analyser
// and the one-shot export both run on it. Frames are independent windows,
// so the state is the samples of the frame in progress besides the model,
// the workspace and the transform plan; nothing in it grows with the stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/analyser_checks.h"
#include "core/fft.h"
#include "core/frame_window.h"
#include "core/owned.h"
#include "core/workers.h"
#include "psyquant.h"
#include "roughness_dw/dw_constants.h"
#include "roughness_dw/dw_model.h"
#include "roughness_dw/dw_modulation.h"
#include "roughness_dw/dw_workspace.h"

namespace pq {

// The excited channels of a frame are analysed four at a time, in groups of
// consecutive ones; at most this many groups.
constexpr std::size_t kDwChannelGroups = (kDwChannels + kLanes - 1) / kLanes;

struct dw_engine {
  dw_model model;
  dw_workspace workspace;
  // With threads: the front of the frame after the one in hand, made while
  // the frame's channels are analysed (its own transform buffer, spectrum
  // and lines; dw_front_allocate); null without threads.
  owned_object<dw_workspace> ahead;
  // One complex plan of kDwFrameSamples points serves every full transform.
  owned_cfft_plan plan;
  // Four transforms of kDwFrameSamples points at once, for the channels.
  owned_cfft_lanes_plan lanes_plan;
  // The envelope spectra and their inverses at the weighted bins only.
  dw_weighted_plans weighted;
  // The channel groups are shared out among `parts` workers (the caller's
  // thread and the pool's), part p taking groups p, p + parts, ..., each in
  // the part's own lane buffer (8 * kDwFrameSamples doubles) with a row of
  // kDwFrameSamples doubles that takes the idle lanes' results. With many
  // parts there is a buffer and a row per group instead, and the groups are
  // analysed in half-group tasks (split mode, dw_engine.cc).
  std::size_t parts = 1;
  std::size_t lane_buffers = 1;
  owned_array<double> part_lanes;
  owned_array<double> part_idle_rows;
  // Whether any line enters channel k of the frame in hand.
  bool channel_excited[kDwChannels];
  // Whether a lane buffer may hold anything but zeros.
  bool part_lanes_dirty[kDwChannelGroups];
  owned_object<worker_pool> pool;  // null without threads
  frame_window<kDwFrameSamples, kDwHopSamples> window;
};

// Allocates the model, the workspace, the plans and the pending samples,
// fills the model and starts up to settings.threads worker threads (the
// one-shot export asks for none): PQ_OK or PQ_ERR_NO_MEMORY. The results do
// not depend on the threads; the sound field is not used.
pq_status dw_engine_create(dw_engine &engine, const pq_stream_settings &settings);

// The heap of an engine with these settings: what create allocates, held
// until the engine is destroyed, and the most held at once during a push.
memory_figures dw_engine_memory(const pq_stream_settings &settings);

// Adds `count` samples, all finite, and writes the roughness of every frame
// they complete to out[0 .. window.frames_completed_by(count) - 1], counting them
// in *written as they go. Returns PQ_OK, PQ_ERR_NO_MEMORY (a transform
// failed) or PQ_ERR_NUMERICAL (a value that must be finite is not); after a
// failure the engine is unusable until its window restarts.
pq_status dw_engine_push(dw_engine &engine, const double *samples, std::size_t count, double *out,
                         std::size_t *written);

}  // namespace pq
