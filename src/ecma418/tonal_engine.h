// The tonality stream engine: pre-processing, band filters, the block
// autocorrelation of the four band groups, the block analysis, the frame
// tracks and the frame combination, run batch by batch over a signal of any
// length in a fixed working memory. pq_ecma_tonal_analysis and the analyser
// both run on it.
//
// The engine takes the pre-processed signal in batches of up to
// kEcmaTonalBatchSlices slices: the band filters run over the whole batch,
// then the ACF rows of every block that ends within it are formed (each
// from the band samples up to its own end), then every block that has its
// next block is analysed. The three are one step over the worker threads,
// whose items wait only for the earlier items they read (see
// ecma_tonal_engine), so that a part which ends its share of one kind of
// work goes on to the next kind instead of waiting for the others. It
// keeps, per band, its longest block of band signal before the batch and
// the batch; per group, the ACF rows of its analysed bands at the blocks
// ending in a batch and the two before them (a block is analysed once the
// block after it exists, for the smoothing over three blocks) and the
// results of the blocks analysed in a batch and the one before them (a
// frame interpolates between two); and a ring of frames whose bands are not
// all final yet. Frame f is final by the time the input reaches sample
// 256 f + 4096 (the slowest group, blocks of 8192 every 2048 samples, has
// then analysed the two blocks the frame lies between, smoothed with the
// block after them), and none is released before the shortest signal has
// arrived. A push runs every whole slice it completes, so batching never
// holds a frame back past that push.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/analyser_checks.h"
#include "core/fft.h"
#include "core/owned.h"
#include "core/workers.h"
#include "ecma418/tonal.h"

namespace pq {

// Where frames go: value (plane p, band k) of the n-th frame of a call at
// base[n * frame_stride + p * plane_stride + k].
struct ecma_tonal_frame_sink {
  double *base;
  std::size_t frame_stride;
  std::size_t plane_stride;
};

// Pre-processed samples handled at a time: the smallest block hop, so that
// every block ends at the end of a slice.
inline constexpr std::size_t kEcmaTonalSlice = 256;
// Slices filtered in one step: two hops of the slowest group, so that a
// batch holds 4096 / hop block ends of each group.
inline constexpr std::size_t kEcmaTonalBatchSlices = 16;
inline constexpr std::size_t kEcmaTonalBatch = kEcmaTonalBatchSlices * kEcmaTonalSlice;
// Blocks of a group whose results a batch keeps: those analysed in it and
// the one before them.
inline constexpr std::size_t kEcmaTonalResultSlots = kEcmaTonalBatchSlices + 1;
// Frames whose bands are not all final yet. The slowest group (hop 2048,
// 8 frames per block) trails the fastest by at most 15 frames, a batch
// adds at most 16 before its frames are written, and at most 71 frames are
// held until the batch that completes the shortest signal is written.
inline constexpr std::size_t kEcmaTonalFrameRing = 128;
inline constexpr std::size_t kEcmaTonalRingPlanes = 3;  // tonal, noise, frequency

// One band group on the stream.
struct ecma_tonal_group_stream {
  const ecma_tonal_group *group;
  std::size_t hop;                                        // w / 4
  std::size_t frames_per_block;                           // r = w / 1024
  std::size_t lags;                                       // stored lags per row
  std::size_t analysed_count;                             // analysed bands
  std::size_t row_slots;                                  // blocks of ACF rows kept
  owned_rfft_pruned_plan block_plan;                      // length 2w
  owned_rfft_pruned_lanes_plan block_forward_lanes_plan;  // length 2w, four blocks at once
  owned_array<double> acf_rows;  // row_slots blocks * analysed bands * lags
  // By block % kEcmaTonalResultSlots, own band.
  ecma_tonal_block_result results[kEcmaTonalResultSlots][kEcmaBands];
  ecma_tonal_track_state tracks[kEcmaBands];  // by own band
  ecma_tonal_lag_window windows[kEcmaBands];  // by own band
  double ratio_scales[kEcmaBands];            // by own band
  std::uint64_t acf_blocks;                   // blocks whose ACF rows are computed
  std::uint64_t analysed_blocks;              // blocks analysed
  std::uint64_t frames;                       // frames whose own bands are final
  std::uint64_t block_total;                  // B, known once finishing
};

// One block of one analysed band whose ACF row a step forms: the block
// ends `later` band samples before the newest.
struct ecma_tonal_acf_lane {
  std::size_t band;
  std::uint64_t block;
  std::size_t later;
};

// A run of the ACF rows of a step: lane_count band blocks of one group,
// four in the lanes of one call (two or three with the other lanes idle),
// a single one alone. Each block end of a group fills runs of four
// consecutive analysed bands; the bands left over (fewer than four) join
// the group's open run, which gathers them across the block ends of the
// step (so that they too share the lanes) and is closed once full.
struct ecma_tonal_band_run {
  std::size_t group;
  std::size_t lane_count;
  ecma_tonal_acf_lane lanes[kLanes];
};

// Runs of the ACF rows of a batch at most: 30 block ends (16 + 8 + 4 + 2),
// each of a group's analysed bands in runs of four (with the open runs
// that gather the leftovers, never more).
inline constexpr std::size_t kEcmaTonalBatchRuns =
    (2 * kEcmaTonalBatchSlices - 1) * (kEcmaBands / 4 + 1);

// Analysis of one own band of a group at one block. The queued band blocks
// of a step, whatever their group, are analysed four to a call (their
// spectra have one length), a shorter tail one by one.
struct ecma_tonal_band_block {
  std::size_t group;
  std::size_t band;
  std::uint64_t block;
  bool has_next;
  std::size_t acf_runs_read;  // the ACF runs of the step before it hold every row it reads
};

// Runs of analyses in a step at most: the band blocks of a batch, four to a
// run; and the items of a step: the filter runs (four bands each), the ACF
// runs and the runs of analyses.
inline constexpr std::size_t kEcmaTonalFilterRuns = (kEcmaBands + kLanes - 1) / kLanes;
inline constexpr std::size_t kEcmaTonalAnalysisRuns =
    (kEcmaTonalBatchSlices * kEcmaBands + kLanes - 1) / kLanes;
inline constexpr std::size_t kEcmaTonalStepItems =
    kEcmaTonalFilterRuns + kEcmaTonalBatchRuns + kEcmaTonalAnalysisRuns;

// Most worker threads an engine starts.
inline constexpr std::size_t kEcmaTonalMaxThreads = kEcmaBands - 1;

struct ecma_tonal_engine {
  int sound_field;
  // The per-band work of a batch runs on part_count parts (one per worker
  // and one for the calling thread), each with its own scratch. The parts
  // take the items of the step in order, whichever part is free: the
  // filter runs, the ACF runs, then the runs of analyses. An ACF run waits
  // until every filter run is done, a run of analyses until the ACF runs
  // before its acf_runs_read are; each item writes only its own values and
  // status, so none depends on which part ran it nor on the part count.
  owned_object<worker_pool> pool;  // null without threads
  std::size_t part_count;
  std::size_t part_doubles;          // scratch doubles of one part, lane-aligned
  owned_array<double> part_scratch;  // part_count * part_doubles
  // The step being run: the batch to filter (none when the step only
  // analyses), the runs of the ACF rows of the blocks that end within the
  // batch, the band blocks to analyse, and the order in which their runs
  // are taken (those that wait for fewer ACF runs first).
  const double *step_samples;
  std::size_t step_sample_count;
  std::size_t step_filter_runs;
  ecma_tonal_band_run acf_runs[kEcmaTonalBatchRuns];
  std::size_t acf_run_count;
  std::size_t open_acf_run[kEcmaTonalGroupCount];  // in acf_runs; kEcmaTonalBatchRuns: none
  ecma_tonal_band_block analyses[kEcmaTonalBatchSlices * kEcmaBands];
  std::size_t analysis_count;
  std::size_t analysis_order[kEcmaTonalAnalysisRuns];
  std::atomic<std::size_t> next_item;
  std::atomic<bool> item_done[kEcmaTonalStepItems];
  pq_status item_status[kEcmaTonalStepItems];
  ecma_preprocessor preprocessor;  // fade-in and ear filter; the lead is the engine's
  ecma_band_filter band_filters[kEcmaBands];
  // Band signal history: the band's last samples, enough for its longest
  // block before a batch and the batch, in one array.
  owned_array<double> history;
  std::size_t history_offset[kEcmaBands];
  std::size_t history_need[kEcmaBands];
  std::size_t history_fill[kEcmaBands];
  double batch[kEcmaTonalBatch];  // signal samples, then pre-processed
  std::size_t batch_fill;         // signal samples taken into the batch
  ecma_tonal_group_stream groups[kEcmaTonalGroupCount];
  owned_rfft_pruned_plan spectrum_plan;  // length kEcmaTonalSpectrumLength
  owned_rfft_pruned_lanes_plan spectrum_lanes_plan;
  owned_array<double> frame_ring;  // ring slot * 3 planes * 53 bands
  std::uint64_t input_count;       // signal samples taken
  std::uint64_t processed;         // pre-processed samples through the band filters
  std::uint64_t frames_written;
  std::uint64_t frame_total;  // F, known once finishing
  bool finishing;
  bool output_non_finite;  // a written value was not finite
};

using owned_tonal_engine = owned_object<ecma_tonal_engine>;

// A ready engine in `engine` for a signal in settings.sound_field with
// settings.threads worker threads (0: none, at most kEcmaTonalMaxThreads
// are started), or PQ_ERR_NO_MEMORY (also when a thread is refused).
pq_status ecma_tonal_engine_create(owned_tonal_engine &engine, const pq_stream_settings &settings);
// The heap of an engine with these settings: what create allocates, held
// until the engine is destroyed, and the most held at once during a push or
// finish.
memory_figures ecma_tonal_engine_memory(const pq_stream_settings &settings);
// Back to the start of a signal, keeping the memory.
void ecma_tonal_engine_reset(ecma_tonal_engine &engine);

// Frames that taking `count` more samples writes, and that finishing writes.
std::uint64_t ecma_tonal_engine_push_frames(const ecma_tonal_engine &engine, std::uint64_t count);
std::uint64_t ecma_tonal_engine_finish_frames(const ecma_tonal_engine &engine);

// Takes `count` finite samples and writes the frames that became final
// (ecma_tonal_engine_push_frames(count) of them). PQ_ERR_NUMERICAL when a
// filter, a transform or a block failed. A written value that is not finite
// is no failure here: it sets output_non_finite, and every frame of the call
// is still written.
pq_status ecma_tonal_engine_push(ecma_tonal_engine &engine, const double *samples,
                                 std::size_t count, const ecma_tonal_frame_sink &sink);
// Pads the signal, analyses the last blocks and writes the remaining
// frames. The signal must hold at least kEcmaTonalMinSamples samples.
pq_status ecma_tonal_engine_finish(ecma_tonal_engine &engine, const ecma_tonal_frame_sink &sink);

}  // namespace pq
