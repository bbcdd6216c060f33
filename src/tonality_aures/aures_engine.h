// The one engine of the Aures tonality: frames of 12000 samples every 6000
// samples, analysed as the samples arrive. The analyser and the one-shot
// export both run on it. Frames are independent windows, so the state is
// the samples of the frame in progress besides the working memory; nothing
// in it grows with the stream.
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
#include "tonality_aures/aures_constants.h"
#include "tonality_aures/aures_workspace.h"

namespace pq {

// Most workers (the caller's thread and the pool's) that share out the
// frames of a push, each with its own working memory.
constexpr std::size_t kAuresMaxParts = 16;
// Frames analysed together before their values are written.
constexpr std::size_t kAuresBatchFrames = 2 * kAuresMaxParts;

struct aures_engine {
  // Working memory of each part; parts of them are built.
  aures_workspace workspaces[kAuresMaxParts];
  std::size_t parts = 1;
  owned_object<worker_pool> pool;  // null without threads
  // Frames go through their forward transforms in pairs and their
  // residuals' inverse transforms in groups of up to two pairs, four lanes
  // per call (frame_pairs.h); each part has its own lane buffers.
  owned_cfft_lanes_plan lanes_plan;
  owned_array<double> part_lanes;
  pq_sound_field sound_field = PQ_FIELD_FREE;  // reaches only the loudness ratio
  // Copies of the (at most two) frames of a push that begin in the pending
  // samples, 2 * kAuresFrameSamples.
  owned_array<double> straddling;
  frame_window<kAuresFrameSamples, kAuresHopSamples> window;
};

// Makes the plans and the working memory for frames in settings.sound_field
// (0 or 1) and starts up to settings.threads worker threads (the one-shot
// export asks for none): PQ_OK or PQ_ERR_NO_MEMORY. The results do not
// depend on the threads.
pq_status aures_engine_create(aures_engine &engine, const pq_stream_settings &settings);

// The heap of an engine with these settings: what create allocates, held
// until the engine is destroyed, and the most held at once during a push.
memory_figures aures_engine_memory(const pq_stream_settings &settings);

// Adds `count` samples, all finite, and writes the tonality of every frame
// they complete to out[0 .. window.frames_completed_by(count) - 1], counting
// them in *written as they go. Returns PQ_OK, PQ_ERR_NO_MEMORY (a
// transform failed) or PQ_ERR_NUMERICAL (a value that must be finite is
// not, or the loudness model refused a frame); after a failure the engine
// is unusable until its window restarts.
pq_status aures_engine_push(aures_engine &engine, const double *samples, std::size_t count,
                            double *out, std::size_t *written);

}  // namespace pq
