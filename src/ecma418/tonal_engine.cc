// The tonality stream engine (see tonal_engine.h).
#include "ecma418/tonal_engine.h"

#include <algorithm>
#include <cstring>

#include "core/checks.h"

namespace pq {
namespace {

// Slack behind each band history, so that it is shifted back once per
// 2048 samples rather than once per slice.
constexpr std::size_t kHistorySlack = 2048;

std::size_t analysed_position(const ecma_tonal_group &group, std::size_t band) {
  return band - group.first_analysed_band;
}

// ACF row of analysed band `position` of the group at block `block`.
double *acf_row(ecma_tonal_group_stream &g, std::uint64_t block, std::size_t position) {
  const std::size_t slot = static_cast<std::size_t>(block % 3);
  return g.acf_rows.get() + (slot * g.analysed_count + position) * g.lags;
}

ecma_tonal_scratch scratch_of(ecma_tonal_engine &e) {
  return {e.fft_buffer.get(), e.prefix_energy.get(), e.suffix_energy.get()};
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
  g.block_plan.reset(make_rfft_plan(2 * group.block_length));
  g.acf_rows = allocate_zeroed<double>(3 * g.analysed_count * g.lags);
  g.averaged = allocate_zeroed<double>(3 * g.lags);
  if (!g.block_plan || !g.acf_rows || !g.averaged) return PQ_ERR_NO_MEMORY;
  for (std::size_t j = group.first_own_band; j <= group.last_own_band; ++j) {
    g.windows[j] = ecma_tonal_band_lag_window(j);
    g.ratio_scales[j] = ecma_tonal_ratio_scale(group, j);
  }
  reset_group(g);
  return PQ_OK;
}

// Autocorrelation rows of every analysed band at block `block`, which ends
// with the newest band samples.
pq_status compute_acf(ecma_tonal_engine &e, ecma_tonal_group_stream &g, std::uint64_t block) {
  const ecma_tonal_group &group = *g.group;
  const std::size_t w = group.block_length;
  ecma_tonal_scratch scratch = scratch_of(e);
  for (std::size_t b = group.first_analysed_band; b <= group.last_analysed_band; ++b) {
    const double *band_end = e.history.get() + e.history_offset[b] + e.history_fill[b];
    const pq_status status =
        ecma_tonal_block_acf(band_end - w, w, b, g.lags, g.block_plan.get(), scratch,
                             acf_row(g, block, analysed_position(group, b)));
    if (status != PQ_OK) return status;
  }
  g.acf_blocks = block + 1;
  return PQ_OK;
}

// Averaged ACF row of own band `band` at block `block`, in slot `slot` of
// the group's averaging rows.
const double *averaged_row(ecma_tonal_group_stream &g, std::size_t band, std::uint64_t block,
                           std::size_t slot) {
  const ecma_tonal_neighbours neighbours = ecma_tonal_averaged_bands(band);
  const double *rows[5];
  for (std::size_t b = neighbours.first; b <= neighbours.last; ++b) {
    rows[b - neighbours.first] = acf_row(g, block, analysed_position(*g.group, b));
  }
  return ecma_tonal_average_rows(rows, neighbours, g.windows[band],
                                 g.averaged.get() + slot * g.lags);
}

// Analyses block `block` of every own band; `has_next` tells whether a
// block follows it (its ACF rows are then computed).
pq_status analyse_blocks(ecma_tonal_engine &e, ecma_tonal_group_stream &g, std::uint64_t block,
                         bool has_next) {
  const ecma_tonal_group &group = *g.group;
  ecma_tonal_scratch scratch = scratch_of(e);
  for (std::size_t j = group.first_own_band; j <= group.last_own_band; ++j) {
    const bool smoothed = ecma_tonal_band_is_time_smoothed(j) && block >= 1 && has_next;
    const double *now = averaged_row(g, j, block, 1);
    const double *before = smoothed ? averaged_row(g, j, block - 1, 0) : nullptr;
    const double *after = smoothed ? averaged_row(g, j, block + 1, 2) : nullptr;
    const pq_status status = ecma_tonal_analyse_block(
        before, now, after, g.windows[j], e.spectrum_plan.get(), scratch, &g.results[block % 2][j]);
    if (status != PQ_OK) return status;
  }
  g.analysed_blocks = block + 1;
  return PQ_OK;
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
        e.frame_ring.get() + (f % ECMA_TONAL_FRAME_RING) * ECMA_TONAL_RING_PLANES * ECMA_BANDS;
    for (std::size_t j = group.first_own_band; j <= group.last_own_band; ++j) {
      const ecma_tonal_band_frame frame =
          ecma_tonal_band_frame_step(g.results[q % 2][j], g.results[next % 2][j], rho,
                                     g.frames_per_block, g.ratio_scales[j], g.tracks[j]);
      ring[j] = frame.tonal_loudness;
      ring[ECMA_BANDS + j] = frame.noise_loudness;
      ring[2 * ECMA_BANDS + j] = frame.frequency_hz;
    }
  }
  g.frames = std::max(g.frames, target);
}

// New ACF rows at block `block`, then the block before it analysed and its
// frames given.
pq_status step_group(ecma_tonal_engine &e, ecma_tonal_group_stream &g, std::uint64_t block) {
  pq_status status = compute_acf(e, g, block);
  if (status != PQ_OK || block == 0) return status;
  status = analyse_blocks(e, g, block - 1, true);
  if (status == PQ_OK) produce_frames(e, g);
  return status;
}

// Appends a slice of band samples behind the band's history.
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

// Runs a slice of pre-processed samples through the band filters, then
// every block that ends with it.
pq_status process_slice(ecma_tonal_engine &e, const double *pre) {
  for (std::size_t b = 0; b < ECMA_BANDS; ++b) {
    double *out = history_slot(e, b, ECMA_TONAL_SLICE);
    const pq_status status = ecma_band_filter_run(&e.band_filters[b], pre, ECMA_TONAL_SLICE, out);
    if (status != PQ_OK) return status;
  }
  e.processed += ECMA_TONAL_SLICE;
  if (e.processed < ECMA_TONAL_LEAD_ZEROS) return PQ_OK;
  const std::uint64_t position = e.processed - ECMA_TONAL_LEAD_ZEROS;
  for (ecma_tonal_group_stream &g : e.groups) {
    if (position % g.hop != 0) continue;
    const pq_status status = step_group(e, g, position / g.hop);
    if (status != PQ_OK) return status;
  }
  return PQ_OK;
}

// The zeros in front of the signal, once per signal.
pq_status process_lead(ecma_tonal_engine &e) {
  static constexpr double zeros[ECMA_TONAL_SLICE] = {};
  while (e.processed < ECMA_TONAL_LEAD_ZEROS) {
    const pq_status status = process_slice(e, zeros);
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
  if (!e.finishing && e.input_count < ECMA_TONAL_MIN_SAMPLES) return;
  const std::uint64_t ready = final_frames(e);
  for (std::uint64_t f = e.frames_written; f < ready; ++f) {
    const double *ring =
        e.frame_ring.get() + (f % ECMA_TONAL_FRAME_RING) * ECMA_TONAL_RING_PLANES * ECMA_BANDS;
    double *out = sink.base + static_cast<std::size_t>(f - first_of_call) * sink.frame_stride;
    double *plane[ECMA_TONAL_PLANE_COUNT];
    for (std::size_t p = 0; p < ECMA_TONAL_PLANE_COUNT; ++p) plane[p] = out + p * sink.plane_stride;
    std::memcpy(plane[0], ring, ECMA_BANDS * sizeof(double));
    std::memcpy(plane[1], ring + ECMA_BANDS, ECMA_BANDS * sizeof(double));
    std::memcpy(plane[2], ring + 2 * ECMA_BANDS, ECMA_BANDS * sizeof(double));
    ecma_tonal_combine_frame(ring, ring + ECMA_BANDS, plane[3], plane[4]);
    for (std::size_t p = 0; p < ECMA_TONAL_PLANE_COUNT; ++p) {
      for (std::size_t k = 0; k < ECMA_BANDS; ++k) {
        if (!is_finite_double(plane[p][k])) e.output_non_finite = true;
      }
    }
  }
  e.frames_written = ready;
}

// Takes signal samples (or the zero tail) into the slice, and processes
// every slice they complete.
pq_status take_samples(ecma_tonal_engine &e, const double *samples, std::uint64_t count,
                       const ecma_tonal_frame_sink &sink, std::uint64_t first_of_call) {
  std::uint64_t taken = 0;
  while (taken < count) {
    const std::size_t room = ECMA_TONAL_SLICE - e.slice_fill;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(room, count - taken));
    if (samples != nullptr) {
      std::memcpy(e.slice + e.slice_fill, samples + taken, n * sizeof(double));
    } else {
      std::memset(e.slice + e.slice_fill, 0, n * sizeof(double));
    }
    e.slice_fill += n;
    taken += n;
    if (!e.finishing) e.input_count += n;
    if (e.slice_fill < ECMA_TONAL_SLICE) break;
    e.slice_fill = 0;
    pq_status status = process_lead(e);
    if (status != PQ_OK) return status;
    std::size_t consumed = 0, written = 0;
    status = ecma_preprocessor_run(&e.preprocessor, e.slice, ECMA_TONAL_SLICE, e.slice,
                                   ECMA_TONAL_SLICE, &consumed, &written);
    if (status != PQ_OK) return status;
    status = process_slice(e, e.slice);
    if (status != PQ_OK) return status;
    emit_frames(e, sink, first_of_call);
  }
  return PQ_OK;
}

}  // namespace

pq_status ecma_tonal_engine_create(int sound_field, owned_tonal_engine *engine) {
  owned_tonal_engine e = allocate_object<ecma_tonal_engine>();
  if (!e) return PQ_ERR_NO_MEMORY;
  e->sound_field = sound_field;
  std::size_t history_total = 0;
  for (std::size_t b = 0; b < ECMA_BANDS; ++b) {
    std::size_t need = 0;
    for (const ecma_tonal_group &group : ECMA_TONAL_GROUPS) {
      if (b >= group.first_analysed_band && b <= group.last_analysed_band) {
        need = std::max(need, group.block_length);
      }
    }
    e->history_need[b] = need;
    e->history_offset[b] = history_total;
    history_total += need + kHistorySlack;
  }
  e->history = allocate_zeroed<double>(history_total);
  e->spectrum_plan.reset(make_rfft_plan(ECMA_TONAL_SPECTRUM_LENGTH));
  e->fft_buffer = allocate_zeroed<double>(ECMA_TONAL_SPECTRUM_LENGTH);
  e->prefix_energy = allocate_zeroed<double>(ECMA_TONAL_ENERGY_LENGTH);
  e->suffix_energy = allocate_zeroed<double>(ECMA_TONAL_ENERGY_LENGTH);
  e->frame_ring =
      allocate_zeroed<double>(ECMA_TONAL_FRAME_RING * ECMA_TONAL_RING_PLANES * ECMA_BANDS);
  if (!e->history || !e->spectrum_plan || !e->fft_buffer || !e->prefix_energy ||
      !e->suffix_energy || !e->frame_ring) {
    return PQ_ERR_NO_MEMORY;
  }
  for (std::size_t g = 0; g < ECMA_TONAL_GROUP_COUNT; ++g) {
    const pq_status status = prepare_group(ECMA_TONAL_GROUPS[g], e->groups[g]);
    if (status != PQ_OK) return status;
  }
  for (std::size_t b = 0; b < ECMA_BANDS; ++b) ecma_band_filter_init(&e->band_filters[b], b);
  ecma_tonal_engine_reset(*e);
  *engine = std::move(e);
  return PQ_OK;
}

void ecma_tonal_engine_reset(ecma_tonal_engine &e) {
  // The sound field was checked by the caller, and the engine writes the
  // lead zeros itself (they bypass the ear filter).
  ecma_preprocessor_init(&e.preprocessor, e.sound_field, 0);
  for (std::size_t b = 0; b < ECMA_BANDS; ++b) {
    ecma_band_filter_rest(&e.band_filters[b]);
    e.history_fill[b] = 0;
  }
  e.slice_fill = 0;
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
  if (total < ECMA_TONAL_MIN_SAMPLES) return 0;
  std::uint64_t ready = UINT64_MAX;
  for (const ecma_tonal_group_stream &g : e.groups) {
    const std::uint64_t analysed = total / g.hop;
    const std::uint64_t frames = analysed >= 1 ? g.frames_per_block * (analysed - 1) : 0;
    ready = std::min(ready, frames);
  }
  return ready - e.frames_written;
}

std::uint64_t ecma_tonal_engine_finish_frames(const ecma_tonal_engine &e) {
  if (e.finishing || e.input_count < ECMA_TONAL_MIN_SAMPLES) return 0;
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
  const std::uint64_t hops = (e.input_count + ECMA_TONAL_PAD_HOP - 1) / ECMA_TONAL_PAD_HOP;
  const std::uint64_t filtered = ECMA_TONAL_LEAD_ZEROS + ECMA_TONAL_PAD_HOP * hops;
  e.finishing = true;
  e.frame_total = ecma_tonal_frame_total(e.input_count);
  for (ecma_tonal_group_stream &g : e.groups) g.block_total = filtered / g.hop + 1;
  pq_status status = process_lead(e);
  if (status == PQ_OK)
    status = take_samples(e, nullptr, filtered - e.input_count, sink, first_of_call);
  if (status != PQ_OK) return status;
  // The last block of each group has no block after it.
  for (ecma_tonal_group_stream &g : e.groups) {
    status = analyse_blocks(e, g, g.block_total - 1, false);
    if (status != PQ_OK) return status;
    produce_frames(e, g);
  }
  emit_frames(e, sink, first_of_call);
  return PQ_OK;
}

}  // namespace pq
