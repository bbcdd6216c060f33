// The tonality stream engine: pre-processing, band filters, the block
// autocorrelation of the four band groups, the block analysis, the frame
// tracks and the frame combination, run slice by slice over a signal of any
// length in a fixed working memory. pq_ecma_tonal_analysis and the analyser
// both run on it.
//
// The engine keeps, per band, the last block length of its band signal; per
// group, the ACF rows of its analysed bands at the last three blocks (a
// block is analysed once the block after it exists, for the smoothing over
// three blocks) and the results of the last two analysed blocks (a frame
// interpolates between two); and a ring of frames whose bands are not all
// final yet. Frame f is final by the time the input reaches sample
// 256 f + 4096 (the slowest group, blocks of 8192 every 2048 samples, has
// then analysed the two blocks the frame lies between, smoothed with the
// block after them), and none is released before the shortest signal has
// arrived.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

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
inline constexpr std::size_t ECMA_TONAL_SLICE = 256;
// Frames whose bands are not all final yet. The slowest group (hop 2048,
// 8 frames per block) trails the fastest by at most 15 frames, and at most
// 56 frames are held before the shortest signal has arrived.
inline constexpr std::size_t ECMA_TONAL_FRAME_RING = 128;
inline constexpr std::size_t ECMA_TONAL_RING_PLANES = 3;  // tonal, noise, frequency

// One band group on the stream.
struct ecma_tonal_group_stream {
  const ecma_tonal_group *group;
  std::size_t hop;                                 // w / 4
  std::size_t frames_per_block;                    // r = w / 1024
  std::size_t lags;                                // stored lags per row
  std::size_t analysed_count;                      // analysed bands
  owned_rfft_plan block_plan;                      // length 2w
  owned_rfft_lanes_plan block_lanes_plan;          // length 2w, four blocks at once
  owned_array<double> acf_rows;                    // 3 blocks * analysed bands * lags
  ecma_tonal_block_result results[2][ECMA_BANDS];  // by block % 2, own band
  ecma_tonal_track_state tracks[ECMA_BANDS];       // by own band
  ecma_tonal_lag_window windows[ECMA_BANDS];       // by own band
  double ratio_scales[ECMA_BANDS];                 // by own band
  std::uint64_t acf_blocks;                        // blocks whose ACF rows are computed
  std::uint64_t analysed_blocks;                   // blocks analysed
  std::uint64_t frames;                            // frames whose own bands are final
  std::uint64_t block_total;                       // B, known once finishing
};

// A run of the ACF rows of a step: band_count consecutive analysed bands
// from first_band of a group at one block, four in the lanes of one call or
// fewer (the tail of the group) one by one.
struct ecma_tonal_band_run {
  std::size_t group;
  std::size_t first_band;
  std::size_t band_count;
  std::uint64_t block;
};

// Analysis of one own band of a group at one block. The queued band blocks
// of a step, whatever their group, are analysed four to a call (their
// spectra have one length), a shorter tail one by one.
struct ecma_tonal_band_block {
  std::size_t group;
  std::size_t band;
  std::uint64_t block;
  bool has_next;
};

// Most worker threads an engine starts.
inline constexpr std::size_t ECMA_TONAL_MAX_THREADS = ECMA_BANDS - 1;

struct ecma_tonal_engine {
  int sound_field;
  // The per-band work of a slice (band filters, then the ACF rows, then
  // the analyses) is cut into part_count parts of whole runs (one per worker
  // and one for the calling thread), each with its own scratch and status;
  // no value depends on the cut.
  owned_object<worker_pool> pool;  // null without threads
  std::size_t part_count;
  std::size_t part_doubles;          // scratch doubles of one part, lane-aligned
  owned_array<double> part_scratch;  // part_count * part_doubles
  owned_array<pq_status> part_status;
  // The step being run: groups whose block ends with the slice (block of
  // each, or UINT64_MAX), the runs of their ACF rows, and the band blocks
  // to analyse.
  std::uint64_t acf_block[ECMA_TONAL_GROUP_COUNT];
  ecma_tonal_band_run acf_runs[ECMA_BANDS];
  std::size_t acf_run_count;
  ecma_tonal_band_block analyses[ECMA_BANDS];
  std::size_t analysis_count;
  ecma_preprocessor preprocessor;  // fade-in and ear filter; the lead is the engine's
  ecma_band_filter band_filters[ECMA_BANDS];
  // Band signal history: the band's last samples, enough for its longest
  // block, in one array.
  owned_array<double> history;
  std::size_t history_offset[ECMA_BANDS];
  std::size_t history_need[ECMA_BANDS];
  std::size_t history_fill[ECMA_BANDS];
  double slice[ECMA_TONAL_SLICE];
  std::size_t slice_fill;
  ecma_tonal_group_stream groups[ECMA_TONAL_GROUP_COUNT];
  owned_rfft_plan spectrum_plan;  // length ECMA_TONAL_SPECTRUM_LENGTH
  owned_rfft_lanes_plan spectrum_lanes_plan;
  owned_array<double> frame_ring;  // ring slot * 3 planes * 53 bands
  std::uint64_t input_count;       // signal samples taken
  std::uint64_t processed;         // pre-processed samples through the band filters
  std::uint64_t frames_written;
  std::uint64_t frame_total;  // F, known once finishing
  bool finishing;
  bool output_non_finite;  // a written value was not finite
};

using owned_tonal_engine = owned_object<ecma_tonal_engine>;

// A ready engine for a signal in `sound_field` with `threads` worker threads
// (0: none, at most ECMA_TONAL_MAX_THREADS are started), or
// PQ_ERR_NO_MEMORY (also when a thread is refused).
pq_status ecma_tonal_engine_create(int sound_field, int threads, owned_tonal_engine *engine);
// Scratch bytes of one part (one per worker thread, one for the caller).
std::size_t ecma_tonal_part_bytes();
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
// frames. The signal must hold at least ECMA_TONAL_MIN_SAMPLES samples.
pq_status ecma_tonal_engine_finish(ecma_tonal_engine &engine, const ecma_tonal_frame_sink &sink);

}  // namespace pq
