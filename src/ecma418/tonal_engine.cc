// The tonality stream engine (see tonal_engine.h).
#include "ecma418/tonal_engine.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "core/checks.h"
#include "core/lanes.h"
#include "core/sorting.h"

namespace pq {
namespace {

// Room behind each band history for a batch, so that it is shifted back
// once per batch and still holds every block that ends within the batch.
constexpr std::size_t kHistorySlack = kEcmaTonalBatch;

std::size_t analysed_position(const ecma_tonal_group &group, std::size_t band) {
  return band - group.first_analysed_band;
}

// ACF row of analysed band `position` of the group at block `block`.
double *acf_row(ecma_tonal_group_stream &g, std::uint64_t block, std::size_t position) {
  const std::size_t slot = static_cast<std::size_t>(block % g.row_slots);
  return g.acf_rows.get() + (slot * g.analysed_count + position) * g.lags;
}

constexpr std::uint64_t kNoBlock = UINT64_MAX;

// Largest stored lag count of the groups.
std::size_t largest_lags() {
  std::size_t lags = 0;
  for (const ecma_tonal_group &group : kEcmaTonalGroups) {
    lags = std::max(lags, ecma_tonal_group_lags(group));
  }
  return lags;
}

// Scratch of one part: the transform buffer and the two energy arrays of
// four lanes, and the three averaged rows of a band (in an ACF run, the
// row of an idle lane); a whole number of lane
// vectors, so that every part's buffer stays aligned for the lane
// transforms.
std::size_t part_doubles() {
  const std::size_t doubles =
      kLanes * (kEcmaTonalSpectrumLength + 2 * kEcmaTonalEnergyLength) + 3 * largest_lags();
  return (doubles + kLanes - 1) / kLanes * kLanes;
}

double *part_base(ecma_tonal_engine &e, std::size_t part) {
  return e.part_scratch.get() + part * e.part_doubles;
}

// The part's scratch, sized for the lane stages (a one-band stage uses the
// start of each array).
ecma_tonal_scratch scratch_of(ecma_tonal_engine &e, std::size_t part) {
  double *base = part_base(e, part);
  double *prefix = base + kLanes * kEcmaTonalSpectrumLength;
  return {base, prefix, prefix + kLanes * kEcmaTonalEnergyLength};
}

double *averaged_rows_of(ecma_tonal_engine &e, std::size_t part) {
  return part_base(e, part) + kLanes * (kEcmaTonalSpectrumLength + 2 * kEcmaTonalEnergyLength);
}

// No ACF runs queued, and no open run of any group.
void clear_acf_runs(ecma_tonal_engine &e) {
  e.acf_run_count = 0;
  for (std::size_t &run : e.open_acf_run) run = kEcmaTonalBatchRuns;
}

// Appends a band block to the group's open run, opening a run at the end
// of the step's runs when there is none; a run of four is closed.
void join_open_run(ecma_tonal_engine &e, std::size_t group, const ecma_tonal_acf_lane &lane) {
  std::size_t &open = e.open_acf_run[group];
  if (open == kEcmaTonalBatchRuns) {
    open = e.acf_run_count++;
    e.acf_runs[open].group = group;
    e.acf_runs[open].lane_count = 0;
  }
  ecma_tonal_band_run &run = e.acf_runs[open];
  run.lanes[run.lane_count++] = lane;
  if (run.lane_count == kLanes) open = kEcmaTonalBatchRuns;
}

// Cuts the group's analysed bands at one block into runs of four,
// appended to the step's ACF runs, and puts the shorter tail into the
// group's open run.
void queue_acf_runs(ecma_tonal_engine &e, std::size_t group, std::uint64_t block,
                    std::size_t later) {
  const std::size_t first = e.groups[group].group->first_analysed_band;
  const std::size_t count = e.groups[group].analysed_count;
  std::size_t at = 0;
  for (; at + kLanes <= count; at += kLanes) {
    ecma_tonal_band_run &run = e.acf_runs[e.acf_run_count++];
    run.group = group;
    run.lane_count = kLanes;
    for (std::size_t l = 0; l < kLanes; ++l) run.lanes[l] = {first + at + l, block, later};
  }
  for (; at < count; ++at) join_open_run(e, group, {first + at, block, later});
}

void reset_group(ecma_tonal_group_stream &g) {
  for (auto &row : g.results) {
    for (ecma_tonal_block_result &r : row) r = {0.0, 0.0, 0.0};
  }
  for (ecma_tonal_track_state &t : g.tracks) t = ecma_tonal_track_state{};
  g.acf_blocks = 0;
  g.analysed_blocks = 0;
  g.frames = 0;
  g.block_total = 0;
}

pq_status prepare_group(const ecma_tonal_group &group, ecma_tonal_group_stream &g) {
  g.group = &group;
  g.hop = group.block_length / 4;
  g.frames_per_block = group.block_length / 1024;
  g.lags = ecma_tonal_group_lags(group);
  g.analysed_count = group.last_analysed_band - group.first_analysed_band + 1;
  // The blocks ending within a batch, and the two before them that the
  // analysis of the first of them reads.
  g.row_slots = kEcmaTonalBatch / g.hop + 2;
  g.block_plan.reset(make_rfft_pruned_plan(2 * group.block_length));
  g.block_forward_lanes_plan.reset(make_rfft_pruned_lanes_plan(2 * group.block_length));
  g.acf_rows = allocate_zeroed<double>(g.row_slots * g.analysed_count * g.lags);
  if (!g.block_plan || !g.block_forward_lanes_plan || !g.acf_rows) {
    return PQ_ERR_NO_MEMORY;
  }
  for (std::size_t j = group.first_own_band; j <= group.last_own_band; ++j) {
    g.windows[j] = ecma_tonal_band_lag_window(j);
    g.ratio_scales[j] = ecma_tonal_ratio_scale(group, j);
  }
  reset_group(g);
  return PQ_OK;
}

// The block of w samples of band `b` that ends `later` samples before its
// newest.
const double *block_of(const ecma_tonal_engine &e, std::size_t b, std::size_t w,
                       std::size_t later) {
  return e.history.get() + e.history_offset[b] + e.history_fill[b] - later - w;
}

// Autocorrelation rows of the run's band blocks. Two or more share the
// lanes of one call; an idle lane repeats the first block and writes its
// row, which nothing reads, into `idle_row` (lags values).
pq_status compute_acf_run(ecma_tonal_engine &e, const ecma_tonal_band_run &run,
                          ecma_tonal_scratch &scratch, double *idle_row) {
  ecma_tonal_group_stream &g = e.groups[run.group];
  const ecma_tonal_group &group = *g.group;
  const std::size_t w = group.block_length;
  if (run.lane_count == 1) {
    const ecma_tonal_acf_lane &lane = run.lanes[0];
    return ecma_tonal_block_acf(block_of(e, lane.band, w, lane.later), w, lane.band, g.lags,
                                g.block_plan.get(), scratch,
                                acf_row(g, lane.block, analysed_position(group, lane.band)));
  }
  const double *blocks[kLanes];
  std::size_t bands[kLanes];
  double *rows[kLanes];
  for (std::size_t l = 0; l < kLanes; ++l) {
    const bool used = l < run.lane_count;
    const ecma_tonal_acf_lane &lane = run.lanes[used ? l : 0];
    blocks[l] = block_of(e, lane.band, w, lane.later);
    bands[l] = lane.band;
    rows[l] = used ? acf_row(g, lane.block, analysed_position(group, lane.band)) : idle_row;
  }
  return ecma_tonal_block_acf_lanes(blocks, w, bands, g.lags, g.block_forward_lanes_plan.get(),
                                    scratch, rows);
}

// Averaged ACF row of own band `band` at block `block`, in slot `slot` of
// the group's averaging rows.
const double *averaged_row(ecma_tonal_group_stream &g, std::size_t band, std::uint64_t block,
                           double *averaged, std::size_t slot) {
  const ecma_tonal_neighbours neighbours = ecma_tonal_averaged_bands(band);
  const double *rows[5];
  for (std::size_t b = neighbours.first; b <= neighbours.last; ++b) {
    rows[b - neighbours.first] = acf_row(g, block, analysed_position(*g.group, b));
  }
  return ecma_tonal_average_rows(rows, neighbours, g.windows[band], averaged + slot * g.lags);
}

void produce_frames(ecma_tonal_engine &e, ecma_tonal_group_stream &g);

// The averaged rows that block `block` of own band `j` is analysed from
// (before and after null when it is not smoothed), in the part's averaging
// rows.
struct band_block_rows {
  const double *before;
  const double *now;
  const double *after;
};
band_block_rows rows_of_band_block(ecma_tonal_group_stream &g, std::size_t j, std::uint64_t block,
                                   bool has_next, double *averaged) {
  const bool smoothed = ecma_tonal_band_is_time_smoothed(j) && block >= 1 && has_next;
  const double *now = averaged_row(g, j, block, averaged, 1);
  const double *before = smoothed ? averaged_row(g, j, block - 1, averaged, 0) : nullptr;
  const double *after = smoothed ? averaged_row(g, j, block + 1, averaged, 2) : nullptr;
  return {before, now, after};
}

// Zeros in the lanes of `e` wherever the lag windows of the four lanes
// will not be written: the lags before the latest window start in every
// lane, and a lane's lags from its window's end to the longest window's
// end (the spectra read no further). Each window's lags are written next.
void clear_outside_windows(const ecma_tonal_lag_window *const windows[kLanes], double *e) {
  const std::size_t lags = ecma_tonal_spectra_lags(windows);
  std::size_t start = 0;
  for (std::size_t l = 0; l < kLanes; ++l) start = std::max(start, windows[l]->first_lag);
  std::memset(e, 0, kLanes * start * sizeof(double));
  for (std::size_t l = 0; l < kLanes; ++l) {
    for (std::size_t tau = windows[l]->end_lag; tau < lags; ++tau) e[kLanes * tau + l] = 0.0;
  }
}

// Zeros at the window's lags of one lane (lane_values: the lane's first).
void clear_window(const ecma_tonal_lag_window &window, double *lane_values) {
  for (std::size_t tau = window.first_lag; tau < window.end_lag; ++tau) {
    lane_values[kLanes * tau] = 0.0;
  }
}

// Analyses `count` queued band blocks from queue entry `first`; four share
// the lanes of the spectrum transform, their lag windows written into the
// lanes as they are formed.
pq_status analyse_run(ecma_tonal_engine &e, std::size_t first, std::size_t count,
                      std::size_t part) {
  ecma_tonal_scratch scratch = scratch_of(e, part);
  double *averaged = averaged_rows_of(e, part);
  if (count == kLanes) {
    const ecma_tonal_lag_window *windows[kLanes];
    for (std::size_t l = 0; l < kLanes; ++l) {
      const ecma_tonal_band_block &item = e.analyses[first + l];
      windows[l] = &e.groups[item.group].windows[item.band];
    }
    clear_outside_windows(windows, scratch.fft_buffer);
    double loudness[kLanes];
    ecma_tonal_block_result *results[kLanes];
    for (std::size_t l = 0; l < kLanes; ++l) {
      const ecma_tonal_band_block &item = e.analyses[first + l];
      ecma_tonal_group_stream &g = e.groups[item.group];
      const band_block_rows rows =
          rows_of_band_block(g, item.band, item.block, item.has_next, averaged);
      loudness[l] = ecma_tonal_window_lags(rows.before, rows.now, rows.after, g.windows[item.band],
                                           scratch.fft_buffer + l, kLanes);
      // A silent block writes no lags; its lane is cleared as well.
      if (loudness[l] == 0.0) clear_window(*windows[l], scratch.fft_buffer + l);
      results[l] = &g.results[item.block % kEcmaTonalResultSlots][item.band];
    }
    return ecma_tonal_spectra_lanes(loudness, windows, e.spectrum_lanes_plan.get(), scratch,
                                    results);
  }
  for (std::size_t i = first; i < first + count; ++i) {
    const ecma_tonal_band_block &item = e.analyses[i];
    ecma_tonal_group_stream &g = e.groups[item.group];
    const band_block_rows rows =
        rows_of_band_block(g, item.band, item.block, item.has_next, averaged);
    const pq_status status = ecma_tonal_analyse_block(
        rows.before, rows.now, rows.after, g.windows[item.band], e.spectrum_plan.get(), scratch,
        &g.results[item.block % kEcmaTonalResultSlots][item.band]);
    if (status != PQ_OK) return status;
  }
  return PQ_OK;
}

// Queues block `block` of every own band of group `index`, whose rows the
// first `acf_runs_read` ACF runs of the step complete.
void queue_analyses(ecma_tonal_engine &e, std::size_t index, std::uint64_t block, bool has_next,
                    std::size_t acf_runs_read) {
  const ecma_tonal_group &group = *e.groups[index].group;
  for (std::size_t j = group.first_own_band; j <= group.last_own_band; ++j) {
    e.analyses[e.analysis_count++] = {index, j, block, has_next, acf_runs_read};
  }
}

// Bands of run `r` of the queued band blocks (four, or the shorter tail).
std::size_t analysis_run_bands(const ecma_tonal_engine &e, std::size_t r) {
  return std::min(kLanes, e.analysis_count - kLanes * r);
}

std::size_t analysis_runs(const ecma_tonal_engine &e) {
  return (e.analysis_count + kLanes - 1) / kLanes;
}

// ACF runs of the step that hold every row the band blocks of run `r` read.
std::size_t acf_runs_read_by(const ecma_tonal_engine &e, std::size_t r) {
  std::size_t read = 0;
  for (std::size_t i = kLanes * r; i < kLanes * r + analysis_run_bands(e, r); ++i) {
    read = std::max(read, e.analyses[i].acf_runs_read);
  }
  return read;
}

// The runs of analyses in the order the parts take them: those that wait
// for fewer ACF runs first. The runs themselves, and so every value, stay
// as they are queued.
void order_analysis_runs(ecma_tonal_engine &e) {
  const std::size_t runs = analysis_runs(e);
  for (std::size_t r = 0; r < runs; ++r) e.analysis_order[r] = r;
  // The tie on the run index makes the order total (core/sorting.h).
  sort_total(e.analysis_order, runs, [&e](std::size_t a, std::size_t b) {
    const std::size_t read_a = acf_runs_read_by(e, a);
    const std::size_t read_b = acf_runs_read_by(e, b);
    return read_a != read_b ? read_a < read_b : a < b;
  });
}

// Marks the analysed band blocks of the step and gives the frames of their
// groups.
void complete_analyses(ecma_tonal_engine &e) {
  bool done[kEcmaTonalGroupCount] = {};
  for (std::size_t i = 0; i < e.analysis_count; ++i) {
    const ecma_tonal_band_block &item = e.analyses[i];
    e.groups[item.group].analysed_blocks = item.block + 1;
    done[item.group] = true;
  }
  e.analysis_count = 0;
  for (std::size_t g = 0; g < kEcmaTonalGroupCount; ++g) {
    if (done[g]) produce_frames(e, e.groups[g]);
  }
}

// Frames whose own bands the group can give now.
std::uint64_t group_frame_target(const ecma_tonal_engine &e, const ecma_tonal_group_stream &g) {
  std::uint64_t target = 0;
  if (e.finishing && g.analysed_blocks == g.block_total) {
    target = e.frame_total;
  } else if (g.analysed_blocks >= 2) {
    target = g.frames_per_block * (g.analysed_blocks - 1);
  }
  if (e.finishing) target = std::min(target, e.frame_total);
  return target;
}

// Interpolates, smooths and weights the own bands of the frames that have
// their two blocks analysed, into the frame ring.
void produce_frames(ecma_tonal_engine &e, ecma_tonal_group_stream &g) {
  const ecma_tonal_group &group = *g.group;
  const std::uint64_t target = group_frame_target(e, g);
  const std::uint64_t last_block = g.analysed_blocks - 1;
  for (std::uint64_t f = g.frames; f < target; ++f) {
    const std::uint64_t q = f / g.frames_per_block;
    const auto rho = static_cast<std::size_t>(f % g.frames_per_block);
    const std::uint64_t next = q + 1 <= last_block ? q + 1 : q;
    double *ring =
        e.frame_ring.get() + (f % kEcmaTonalFrameRing) * kEcmaTonalRingPlanes * kEcmaBands;
    for (std::size_t j = group.first_own_band; j <= group.last_own_band; ++j) {
      const ecma_tonal_band_frame frame = ecma_tonal_band_frame_step(
          g.results[q % kEcmaTonalResultSlots][j], g.results[next % kEcmaTonalResultSlots][j], rho,
          g.frames_per_block, g.ratio_scales[j], g.tracks[j]);
      ring[j] = frame.tonal_loudness;
      ring[kEcmaBands + j] = frame.noise_loudness;
      ring[2 * kEcmaBands + j] = frame.frequency_hz;
    }
  }
  g.frames = std::max(g.frames, target);
}

// Appends a batch of band samples behind the band's history.
double *history_slot(ecma_tonal_engine &e, std::size_t band, std::size_t count) {
  double *h = e.history.get() + e.history_offset[band];
  const std::size_t capacity = e.history_need[band] + kHistorySlack;
  if (e.history_fill[band] + count > capacity) {
    const std::size_t keep = e.history_need[band];
    std::memmove(h, h + (e.history_fill[band] - keep), keep * sizeof(double));
    e.history_fill[band] = keep;
  }
  double *slot = h + e.history_fill[band];
  e.history_fill[band] += count;
  return slot;
}

// Runs the batch through the band filters of filter run `r` into the band
// histories.
pq_status filter_run(ecma_tonal_engine &e, std::size_t r, const double *pre, std::size_t count) {
  const std::size_t first = kLanes * r;
  if (first + kLanes <= kEcmaBands) {
    ecma_band_filter *filters[kLanes];
    double *outputs[kLanes];
    for (std::size_t l = 0; l < kLanes; ++l) {
      filters[l] = &e.band_filters[first + l];
      outputs[l] = history_slot(e, first + l, count);
    }
    return ecma_band_filter_run_lanes(filters, pre, count, outputs);
  }
  for (std::size_t b = first; b < kEcmaBands; ++b) {
    double *out = history_slot(e, b, count);
    const pq_status status = ecma_band_filter_run(&e.band_filters[b], pre, count, out);
    if (status != PQ_OK) return status;
  }
  return PQ_OK;
}

std::size_t step_items(const ecma_tonal_engine &e) {
  return e.step_filter_runs + e.acf_run_count + analysis_runs(e);
}

// Items of the step that item `i` reads: always a prefix of the step.
std::size_t items_read_by(const ecma_tonal_engine &e, std::size_t i) {
  const std::size_t analyses_start = e.step_filter_runs + e.acf_run_count;
  if (i < e.step_filter_runs) return 0;
  if (i < analyses_start) return e.step_filter_runs;
  return e.step_filter_runs + acf_runs_read_by(e, e.analysis_order[i - analyses_start]);
}

pq_status run_item(ecma_tonal_engine &e, std::size_t i, std::size_t part) {
  if (i < e.step_filter_runs) return filter_run(e, i, e.step_samples, e.step_sample_count);
  i -= e.step_filter_runs;
  if (i < e.acf_run_count) {
    ecma_tonal_scratch scratch = scratch_of(e, part);
    return compute_acf_run(e, e.acf_runs[i], scratch, averaged_rows_of(e, part));
  }
  const std::size_t r = e.analysis_order[i - e.acf_run_count];
  return analyse_run(e, kLanes * r, analysis_run_bands(e, r), part);
}

// Polls of an unfinished item before a waiting part gives up its core.
constexpr int kPollsBeforeYield = 64;

// Waits until items [*seen, count) of the step are done, advancing *seen;
// returns the first failure among items [0, count) (the part's earlier
// waits saw those before *seen, in *failure).
pq_status wait_for_items(const ecma_tonal_engine &e, std::size_t count, std::size_t *seen,
                         pq_status *failure) {
  for (; *seen < count; ++*seen) {
    int polls = 0;
    while (!e.item_done[*seen].load(std::memory_order_acquire)) {
      if (++polls >= kPollsBeforeYield) {
        std::this_thread::yield();
        polls = 0;
      }
    }
    if (*failure == PQ_OK) *failure = e.item_status[*seen];
  }
  return *failure;
}

// Takes the next item of the step until none is left. An item whose reads
// include a failed item is not run and takes that failure, so the first
// failure in item order is the same whatever the parts.
void step_part(void *context, std::size_t part) {
  ecma_tonal_engine &e = *static_cast<ecma_tonal_engine *>(context);
  const std::size_t items = step_items(e);
  std::size_t seen = 0;
  pq_status failure = PQ_OK;
  for (;;) {
    const std::size_t i = e.next_item.fetch_add(1, std::memory_order_relaxed);
    if (i >= items) return;
    const pq_status read = wait_for_items(e, items_read_by(e, i), &seen, &failure);
    e.item_status[i] = read != PQ_OK ? read : run_item(e, i, part);
    e.item_done[i].store(true, std::memory_order_release);
  }
}

// Runs every item of the step and empties it of filter and ACF runs (the
// analyses stay queued for complete_analyses). Returns the first failure
// in item order.
pq_status run_step(ecma_tonal_engine &e) {
  const std::size_t items = step_items(e);
  order_analysis_runs(e);
  e.next_item.store(0, std::memory_order_relaxed);
  for (std::size_t i = 0; i < items; ++i) e.item_done[i].store(false, std::memory_order_relaxed);
  // More parts than items would only wait.
  if (items > 0) run_parts(e.pool.get(), std::min(e.part_count, items), step_part, &e);
  e.step_filter_runs = 0;
  clear_acf_runs(e);
  for (std::size_t i = 0; i < items; ++i) {
    if (e.item_status[i] != PQ_OK) return e.item_status[i];
  }
  return PQ_OK;
}

// Runs `slices` slices of pre-processed samples through the band filters
// and forms the ACF rows of every block that ends within them, then
// analyses the block before each (its neighbour bands and the block after
// it are there now).
pq_status process_batch(ecma_tonal_engine &e, const double *pre, std::size_t slices) {
  const std::size_t count = slices * kEcmaTonalSlice;
  std::uint64_t first_block[kEcmaTonalGroupCount];
  std::uint64_t block_end[kEcmaTonalGroupCount];
  // ACF runs of the step up to those of each block that ends in the batch,
  // by group and block - first_block.
  std::size_t acf_runs_to[kEcmaTonalGroupCount][kEcmaTonalBatchSlices];
  e.step_samples = pre;
  e.step_sample_count = count;
  e.step_filter_runs = kEcmaTonalFilterRuns;
  clear_acf_runs(e);
  for (std::size_t g = 0; g < kEcmaTonalGroupCount; ++g) {
    first_block[g] = kNoBlock;
    block_end[g] = kNoBlock;
  }
  for (std::size_t s = 1; s <= slices; ++s) {
    const std::uint64_t processed = e.processed + s * kEcmaTonalSlice;
    if (processed < kEcmaTonalLeadZeros) continue;
    const std::uint64_t position = processed - kEcmaTonalLeadZeros;
    for (std::size_t g = 0; g < kEcmaTonalGroupCount; ++g) {
      if (position % e.groups[g].hop != 0) continue;
      const std::uint64_t block = position / e.groups[g].hop;
      if (first_block[g] == kNoBlock) first_block[g] = block;
      block_end[g] = block + 1;
      queue_acf_runs(e, g, block, (slices - s) * kEcmaTonalSlice);
      acf_runs_to[g][block - first_block[g]] = e.acf_run_count;
    }
  }
  for (std::size_t g = 0; g < kEcmaTonalGroupCount; ++g) {
    if (first_block[g] == kNoBlock) continue;
    for (std::uint64_t block = std::max<std::uint64_t>(first_block[g], 1); block < block_end[g];
         ++block) {
      queue_analyses(e, g, block - 1, true, acf_runs_to[g][block - first_block[g]]);
    }
  }
  const pq_status status = run_step(e);
  if (status != PQ_OK) return status;
  e.processed += count;
  for (std::size_t g = 0; g < kEcmaTonalGroupCount; ++g) {
    if (first_block[g] != kNoBlock) e.groups[g].acf_blocks = block_end[g];
  }
  complete_analyses(e);
  return PQ_OK;
}

// The zeros in front of the signal, once per signal.
pq_status process_lead(ecma_tonal_engine &e) {
  static constexpr double zeros[kEcmaTonalBatch] = {};
  while (e.processed < kEcmaTonalLeadZeros) {
    const std::uint64_t owed = (kEcmaTonalLeadZeros - e.processed) / kEcmaTonalSlice;
    const auto slices =
        static_cast<std::size_t>(std::min<std::uint64_t>(owed, kEcmaTonalBatchSlices));
    const pq_status status = process_batch(e, zeros, slices);
    if (status != PQ_OK) return status;
  }
  return PQ_OK;
}

// Frames every group has given.
std::uint64_t final_frames(const ecma_tonal_engine &e) {
  std::uint64_t frames = e.groups[0].frames;
  for (const ecma_tonal_group_stream &g : e.groups) frames = std::min(frames, g.frames);
  return frames;
}

// Combines and writes the frames that every group has given; none before
// the shortest signal has arrived.
void emit_frames(ecma_tonal_engine &e, const ecma_tonal_frame_sink &sink,
                 std::uint64_t first_of_call) {
  if (!e.finishing && e.input_count < kEcmaTonalMinSamples) return;
  const std::uint64_t ready = final_frames(e);
  for (std::uint64_t f = e.frames_written; f < ready; ++f) {
    const double *ring =
        e.frame_ring.get() + (f % kEcmaTonalFrameRing) * kEcmaTonalRingPlanes * kEcmaBands;
    double *out = sink.base + static_cast<std::size_t>(f - first_of_call) * sink.frame_stride;
    double *plane[kEcmaTonalPlaneCount];
    for (std::size_t p = 0; p < kEcmaTonalPlaneCount; ++p) plane[p] = out + p * sink.plane_stride;
    std::memcpy(plane[0], ring, kEcmaBands * sizeof(double));
    std::memcpy(plane[1], ring + kEcmaBands, kEcmaBands * sizeof(double));
    std::memcpy(plane[2], ring + 2 * kEcmaBands, kEcmaBands * sizeof(double));
    ecma_tonal_combine_frame(ring, ring + kEcmaBands, plane[3], plane[4]);
    for (std::size_t p = 0; p < kEcmaTonalPlaneCount; ++p) {
      for (std::size_t k = 0; k < kEcmaBands; ++k) {
        if (!is_finite_double(plane[p][k])) e.output_non_finite = true;
      }
    }
  }
  e.frames_written = ready;
}

// Pre-processes the whole slices of the batch and processes them, keeping
// the samples of an unfinished slice for the next batch.
pq_status flush_batch(ecma_tonal_engine &e, const ecma_tonal_frame_sink &sink,
                      std::uint64_t first_of_call) {
  const std::size_t slices = e.batch_fill / kEcmaTonalSlice;
  if (slices == 0) return PQ_OK;
  pq_status status = process_lead(e);
  if (status != PQ_OK) return status;
  for (std::size_t s = 0; s < slices; ++s) {
    double *slice = e.batch + s * kEcmaTonalSlice;
    std::size_t consumed = 0, written = 0;
    status = ecma_preprocessor_run(&e.preprocessor, slice, kEcmaTonalSlice, slice, kEcmaTonalSlice,
                                   &consumed, &written);
    if (status != PQ_OK) return status;
  }
  status = process_batch(e, e.batch, slices);
  if (status != PQ_OK) return status;
  const std::size_t done = slices * kEcmaTonalSlice;
  std::memmove(e.batch, e.batch + done, (e.batch_fill - done) * sizeof(double));
  e.batch_fill -= done;
  emit_frames(e, sink, first_of_call);
  return PQ_OK;
}

// Takes signal samples (or the zero tail) into the batch, and processes
// every whole slice they complete before returning.
pq_status take_samples(ecma_tonal_engine &e, const double *samples, std::uint64_t count,
                       const ecma_tonal_frame_sink &sink, std::uint64_t first_of_call) {
  std::uint64_t taken = 0;
  while (taken < count) {
    const std::size_t room = kEcmaTonalBatch - e.batch_fill;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(room, count - taken));
    if (samples != nullptr) {
      std::memcpy(e.batch + e.batch_fill, samples + taken, n * sizeof(double));
    } else {
      std::memset(e.batch + e.batch_fill, 0, n * sizeof(double));
    }
    e.batch_fill += n;
    taken += n;
    if (!e.finishing) e.input_count += n;
    if (e.batch_fill < kEcmaTonalBatch) break;
    const pq_status status = flush_batch(e, sink, first_of_call);
    if (status != PQ_OK) return status;
  }
  return flush_batch(e, sink, first_of_call);
}

}  // namespace

namespace {

// The workers asked for, at most kEcmaTonalMaxThreads.
std::size_t workers_for(const pq_stream_settings &settings) {
  const int threads = settings.threads;
  return std::min(static_cast<std::size_t>(threads > 0 ? threads : 0), kEcmaTonalMaxThreads);
}

// The heap that the threads do not change: the engine object, the band
// histories, the frame ring, the autocorrelation rows and the plans.
// pocketfft's plans are part of it, so the figure is counted rather than
// derived; the memory test of tests/reliability holds it to the
// allocations byte for byte.
constexpr std::size_t kEcmaTonalSharedBytes = 9752920;

// The largest scratch of one lane transform: the spectrum's or a group's
// block transform.
std::size_t largest_transform_scratch() {
  std::size_t largest = rfft_pruned_lanes_scratch_bytes(kEcmaTonalSpectrumLength);
  for (const ecma_tonal_group &group : kEcmaTonalGroups) {
    largest = std::max(largest, rfft_pruned_lanes_scratch_bytes(2 * group.block_length));
  }
  return largest;
}

}  // namespace

memory_figures ecma_tonal_engine_memory(const pq_stream_settings &settings) {
  const std::size_t parts = workers_for(settings) + 1;
  memory_figures figures;
  figures.held = kEcmaTonalSharedBytes + lanes_array_bytes(parts * part_doubles()) +
                 worker_pool_bytes(parts - 1);
  // Every part may run a lane transform at once; nothing else is allocated
  // during a push or finish.
  figures.peak = figures.held + parts * largest_transform_scratch();
  return figures;
}

pq_status ecma_tonal_engine_create(owned_tonal_engine &engine, const pq_stream_settings &settings) {
  owned_tonal_engine e = allocate_object<ecma_tonal_engine>();
  if (!e) return PQ_ERR_NO_MEMORY;
  e->sound_field = settings.sound_field;
  const std::size_t workers = workers_for(settings);
  e->part_count = workers + 1;
  e->part_doubles = part_doubles();
  e->part_scratch = allocate_lanes_array(e->part_count * e->part_doubles);
  if (!e->part_scratch) return PQ_ERR_NO_MEMORY;
  std::memset(e->part_scratch.get(), 0, e->part_count * e->part_doubles * sizeof(double));
  e->step_filter_runs = 0;
  clear_acf_runs(*e);
  e->analysis_count = 0;
  std::size_t history_total = 0;
  for (std::size_t b = 0; b < kEcmaBands; ++b) {
    std::size_t need = 0;
    for (const ecma_tonal_group &group : kEcmaTonalGroups) {
      if (b >= group.first_analysed_band && b <= group.last_analysed_band) {
        need = std::max(need, group.block_length);
      }
    }
    e->history_need[b] = need;
    e->history_offset[b] = history_total;
    history_total += need + kHistorySlack;
  }
  e->history = allocate_zeroed<double>(history_total);
  e->spectrum_plan.reset(make_rfft_pruned_plan(kEcmaTonalSpectrumLength));
  e->spectrum_lanes_plan.reset(make_rfft_pruned_lanes_plan(kEcmaTonalSpectrumLength));
  e->frame_ring = allocate_zeroed<double>(kEcmaTonalFrameRing * kEcmaTonalRingPlanes * kEcmaBands);
  if (!e->history || !e->spectrum_plan || !e->spectrum_lanes_plan || !e->frame_ring) {
    return PQ_ERR_NO_MEMORY;
  }
  for (std::size_t g = 0; g < kEcmaTonalGroupCount; ++g) {
    const pq_status status = prepare_group(kEcmaTonalGroups[g], e->groups[g]);
    if (status != PQ_OK) return status;
  }
  for (std::size_t b = 0; b < kEcmaBands; ++b) ecma_band_filter_init(&e->band_filters[b], b);
  if (workers > 0) {
    const pq_status status = worker_pool::create(static_cast<int>(workers), &e->pool);
    if (status != PQ_OK) return status;
  }
  ecma_tonal_engine_reset(*e);
  engine = std::move(e);
  return PQ_OK;
}

void ecma_tonal_engine_reset(ecma_tonal_engine &e) {
  // The sound field was checked by the caller, and the engine writes the
  // lead zeros itself (they bypass the ear filter).
  ecma_preprocessor_init(&e.preprocessor, e.sound_field, 0);
  for (std::size_t b = 0; b < kEcmaBands; ++b) {
    ecma_band_filter_rest(&e.band_filters[b]);
    e.history_fill[b] = 0;
  }
  e.batch_fill = 0;
  e.step_filter_runs = 0;
  clear_acf_runs(e);
  e.analysis_count = 0;
  for (ecma_tonal_group_stream &g : e.groups) reset_group(g);
  e.input_count = 0;
  e.processed = 0;
  e.frames_written = 0;
  e.frame_total = 0;
  e.finishing = false;
  e.output_non_finite = false;
}

std::uint64_t ecma_tonal_engine_push_frames(const ecma_tonal_engine &e, std::uint64_t count) {
  if (e.finishing) return 0;
  const std::uint64_t total =
      count > UINT64_MAX - e.input_count ? UINT64_MAX : e.input_count + count;
  if (total < kEcmaTonalMinSamples) return 0;
  std::uint64_t ready = UINT64_MAX;
  for (const ecma_tonal_group_stream &g : e.groups) {
    const std::uint64_t analysed = total / g.hop;
    const std::uint64_t frames = analysed >= 1 ? g.frames_per_block * (analysed - 1) : 0;
    ready = std::min(ready, frames);
  }
  return ready - e.frames_written;
}

std::uint64_t ecma_tonal_engine_finish_frames(const ecma_tonal_engine &e) {
  if (e.finishing || e.input_count < kEcmaTonalMinSamples) return 0;
  return ecma_tonal_frame_total(e.input_count) - e.frames_written;
}

pq_status ecma_tonal_engine_push(ecma_tonal_engine &e, const double *samples, std::size_t count,
                                 const ecma_tonal_frame_sink &sink) {
  const std::uint64_t first_of_call = e.frames_written;
  e.output_non_finite = false;
  const pq_status status = take_samples(e, samples, count, sink, first_of_call);
  if (status != PQ_OK) return status;
  emit_frames(e, sink, first_of_call);
  return PQ_OK;
}

pq_status ecma_tonal_engine_finish(ecma_tonal_engine &e, const ecma_tonal_frame_sink &sink) {
  const std::uint64_t first_of_call = e.frames_written;
  e.output_non_finite = false;
  // The signal is padded with zeros to a whole number of 2048-sample hops
  // past a second lead's worth of zeros, as the one-shot pre-processor does.
  const std::uint64_t hops = (e.input_count + kEcmaTonalPadHop - 1) / kEcmaTonalPadHop;
  const std::uint64_t filtered = kEcmaTonalLeadZeros + kEcmaTonalPadHop * hops;
  e.finishing = true;
  e.frame_total = ecma_tonal_frame_total(e.input_count);
  for (ecma_tonal_group_stream &g : e.groups) g.block_total = filtered / g.hop + 1;
  pq_status status = process_lead(e);
  if (status == PQ_OK)
    status = take_samples(e, nullptr, filtered - e.input_count, sink, first_of_call);
  if (status != PQ_OK) return status;
  // The last block of each group has no block after it.
  for (std::size_t g = 0; g < kEcmaTonalGroupCount; ++g) {
    queue_analyses(e, g, e.groups[g].block_total - 1, false, 0);
  }
  status = run_step(e);
  if (status != PQ_OK) return status;
  complete_analyses(e);
  emit_frames(e, sink, first_of_call);
  return PQ_OK;
}

}  // namespace pq
