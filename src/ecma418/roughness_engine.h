// The one engine of the ECMA-418-2 roughness, behind both the one-shot
// export and the streaming analyser. It takes the recording in chunks of
// any size and keeps a fixed state:
//
//   pre-processed signal  the zero lead, fade-in and ear filter
//                         (ecma_preprocessor), in pieces that end at the
//                         4096-sample block grid;
//   band signals          the last 16384 samples of every band, in rings;
//   block energies        four running sums per band, one for each block
//                         that the newest samples belong to;
//   block roughness       the last kEcmaRoughnessBlockRing blocks.
//
// A block of 16384 samples is analysed as soon as its last sample has
// passed the band filters. A frame is final when the two blocks around it
// and the slopes there no longer depend on what follows: the block after
// them must be one that is known not to be the last (the last block is
// anchored at the end of the recording and has an end slope). So frames
// follow the input 0.09 to 0.17 s behind; the finish call analyses the
// anchored block and writes the frames that remain.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/analyser_checks.h"
#include "core/fft.h"
#include "core/owned.h"
#include "core/workers.h"
#include "ecma418/front_end.h"
#include "ecma418/roughness.h"
#include "ecma418/roughness_frames.h"
#include "psyquant.h"

namespace pq {

// Blocks of roughness kept for the frames still to come; a frame needs the
// four blocks around its interval.
inline constexpr std::size_t kEcmaRoughnessBlockRing = 8;

// Position in the recording, as it stands at the start of one. 64-bit: no
// realistic stream reaches their end.
struct ecma_roughness_progress {
  std::uint64_t recorded = 0;      // recording samples taken
  std::uint64_t preprocessed = 0;  // samples of the pre-processed signal, lead included
  std::uint64_t blocks_done = 0;   // blocks analysed (block w ends at 4096 w recorded samples)
  std::uint64_t frames_done = 0;   // frames written
  std::uint64_t interval = 1;      // interval index g of the next frame
  std::uint64_t last_block = UINT64_MAX;  // index of the anchored last block, once known
};

struct ecma_roughness_engine {
  int sound_field = PQ_FIELD_FREE;
  ecma_roughness_smoothing smoothing{};

  ecma_roughness_progress progress;

  ecma_preprocessor preprocessor{};
  ecma_band_filter filters[kEcmaBands]{};
  // Running rectified energies per band of the four open blocks; block w
  // uses lane w % 4.
  double energy[kEcmaBands][4]{};
  double block_loudness[kEcmaBands]{};
  double previous_frame[kEcmaBands]{};  // transformed values of the last frame written
  double window[kEcmaEnvelopePoints]{};

  owned_array<double> piece;            // pre-processed samples up to the next block start
  owned_array<double> band_rings;       // 53 rings of 16384 band samples
  owned_array<double> spectra;          // the modulation spectra of one block
  owned_array<double> block_roughness;  // kEcmaRoughnessBlockRing blocks of 53 values
  owned_cfft_lanes_plan envelope_lanes_plan;
  owned_cfft_pruned_plan inverse_plan;  // the analytic signal at the envelope's points
  owned_cfft_pruned_plan forward_plan;  // the lane forward transform of the blocks
  // Samples of `piece` not yet filtered: a piece is filtered once it
  // reaches the block grid, or at the finish, so that a push that ends
  // between grid points costs no step of its own.
  std::size_t piece_filled = 0;

  // The work of a step is shared out in groups of four bands, bands 4 g to
  // 4 g + 3 in group g (the last holds band 52 alone): the calling thread
  // and the pool's workers are the participants, and each takes the next
  // group not taken until none is left. A group's step is the band filters
  // over the piece and, when a block ends there, the block's loudness and
  // modulation spectra of its bands. Each participant has its own lane work
  // array (kEcmaEnvelopeLanesWork doubles) and status.
  std::size_t participants = 1;
  owned_object<worker_pool> pool;      // null without threads
  owned_array<double> lane_work;       // participants lane work arrays
  owned_array<pq_status> task_status;  // one per participant
  std::atomic<std::size_t> groups_taken{0};
  std::size_t piece_at = 0;      // ring position of the piece being filtered
  std::size_t piece_length = 0;  // its length; 0: no piece in the step
  // The block analysed in the step, if one is: its oldest sample's ring
  // position and its rectified energies per band (stride energy_stride).
  bool block_in_step = false;
  std::size_t block_oldest = 0;
  const double *block_energies = nullptr;
  std::size_t energy_stride = 0;
  // The combination over the bands of the step's block, shared out after
  // the step in ranges of bins and then of bands: the loudest band's
  // loudness, the bins' sums over the bands, and where the block's
  // roughness goes.
  double block_loudest = 0.0;
  double band_sum[kEcmaModulationBins]{};
  double *block_slot = nullptr;
};

// Most threads that share the work of one engine, the calling thread
// counted: the groups of four bands of the 53.
inline constexpr std::size_t kEcmaRoughnessMostParticipants = (kEcmaBands + 3) / 4;

// Working memory held per worker thread: its lane work array.
inline constexpr std::size_t kEcmaRoughnessBytesPerThread = kEcmaEnvelopeLanesWork * sizeof(double);

// Obtains the working memory for settings.sound_field, starts
// settings.threads worker threads (0: none) and starts a recording. PQ_ERR_NO_MEMORY when any part
// cannot be had (what was had is released with the engine). The results do not depend on the number
// of threads.
pq_status ecma_roughness_engine_create(ecma_roughness_engine &engine,
                                       const pq_stream_settings &settings);

// The heap of an engine with these settings: what create allocates, held
// until the engine is destroyed, and the most held at once during a push or
// finish.
memory_figures ecma_roughness_engine_memory(const pq_stream_settings &settings);

// Forgets the recording; keeps the memory and the field.
void ecma_roughness_engine_reset(ecma_roughness_engine &engine);

// Frames that become final when `count` more samples arrive, and frames
// that the finish call writes.
std::uint64_t ecma_roughness_engine_push_frames(const ecma_roughness_engine &engine,
                                                std::uint64_t count);
std::uint64_t ecma_roughness_engine_finish_frames(const ecma_roughness_engine &engine);

// Takes `count` finite samples and writes every frame that became final,
// 53 values each, to `out` (room for ecma_roughness_engine_push_frames
// frames). *written receives the frames written. PQ_ERR_NUMERICAL when a
// value of the analysis is not finite; the frames written by this call up
// to then are in `out`.
pq_status ecma_roughness_engine_push(ecma_roughness_engine &engine, const double *samples,
                                     std::size_t count, double *out, std::size_t *written);

// Ends the recording (at least kEcmaRoughnessMinSamples samples): the
// anchored last block and the remaining frames (room for
// ecma_roughness_engine_finish_frames frames).
pq_status ecma_roughness_engine_finish(ecma_roughness_engine &engine, double *out,
                                       std::size_t *written);

// Test hook: puts a fresh engine where it would be after `blocks` blocks of
// silence, so that a test can run the counters far out (2^40 samples)
// without pushing them. Only for an engine with nothing pushed.
void ecma_roughness_engine_skip_silence(ecma_roughness_engine &engine, std::uint64_t blocks);

}  // namespace pq
