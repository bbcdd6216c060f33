#include "tonality_aures/aures_engine.h"

#include <cstring>

#include "core/checks.h"
#include "tonality_aures/aures_constants.h"
#include "tonality_aures/frame_pairs.h"
#include "tonality_aures/frame_spectrum.h"
#include "tonality_aures/narrow_components.h"
#include "tonality_aures/tonal_residual.h"
#include "tonality_aures/tonality_weighting.h"
#include "tonality_aures/wide_components.h"

namespace pq {

namespace {

// The first part of a frame's analysis, up to the inverse transform of its
// residual: the components, the residual's spectrum in frame_spectrum and
// its levels, and the tonal weight. A frame without components has no
// residual: `tonal` false, and its tonality is 0. With `transformed`, the
// workspace holds the frame's two spectra already (frame_pairs.h).
pq_status analyse_to_residual(aures_workspace *ws, const double *frame, bool transformed,
                              bool *tonal, double *tonal_weight) {
  *tonal = false;
  pq_status rc = transformed ? analyse_transformed_spectrum(ws) : analyse_frame_spectrum(ws, frame);
  if (rc != PQ_OK) return rc;

  wide_component wide[kAuresMaxPeakSearches];
  std::size_t wide_count = 0;
  rc = find_wide_components(ws, wide, &wide_count);
  if (rc != PQ_OK) return rc;
  rc = find_narrow_components(ws, wide, wide_count);
  if (rc != PQ_OK) return rc;
  if (wide_count == 0 && ws->components.count == 0) return PQ_OK;

  rc = complete_component_list(ws, wide, wide_count);
  if (rc != PQ_OK) return rc;
  if (!transformed) {
    rc = transform_frame(ws);
    if (rc != PQ_OK) return rc;
  }
  rc = form_residual_spectrum(ws, wide, wide_count);
  if (rc != PQ_OK) return rc;
  // The weight reads the residual's levels, not its samples.
  rc = compute_level_excess(ws);
  if (rc != PQ_OK) return rc;
  rc = compute_tonal_weight(ws->components, tonal_weight);
  if (rc != PQ_OK) return rc;
  *tonal = true;
  return PQ_OK;
}

// The tonality from the tonal weight and the loudness ratio, finite and
// not negative.
pq_status tonality_of_ratio(double tonal_weight, double loudness_ratio, double *tonality) {
  double value = 0.0;
  const pq_status rc = tonality_value(tonal_weight, loudness_ratio, &value);
  if (rc != PQ_OK) return rc;
  if (!is_finite_double(value) || value < 0.0) return PQ_ERR_NUMERICAL;
  *tonality = value;
  return PQ_OK;
}

// The rest, once residual_frame holds the residual and windowed_frame the
// frame: the loudness ratio and the tonality.
pq_status finish_frame(const aures_workspace &ws, pq_sound_field sound_field, double tonal_weight,
                       double *tonality) {
  double loudness_ratio = 0.0;
  const pq_status rc = compute_loudness_ratio(&ws, sound_field, &loudness_ratio);
  if (rc != PQ_OK) return rc;
  return tonality_of_ratio(tonal_weight, loudness_ratio, tonality);
}

// analyse_to_residual through the scalar transforms, and for a tonal frame
// the residual's samples in residual_frame.
pq_status analyse_to_residual_samples(aures_workspace &ws, const double *frame, bool *tonal,
                                      double *tonal_weight) {
  const pq_status rc = analyse_to_residual(&ws, frame, false, tonal, tonal_weight);
  if (rc != PQ_OK || !*tonal) return rc;
  return transform_residual(&ws);
}

// Tonality of the frame starting at `frame` through the scalar transforms.
pq_status analyse_frame(aures_workspace &ws, pq_sound_field sound_field, const double *frame,
                        double *tonality) {
  bool tonal = false;
  double tonal_weight = 0.0;
  const pq_status rc = analyse_to_residual_samples(ws, frame, &tonal, &tonal_weight);
  if (rc != PQ_OK) return rc;
  if (!tonal) {
    *tonality = 0.0;
    return PQ_OK;
  }
  return finish_frame(ws, sound_field, tonal_weight, tonality);
}

// The frames of one batch and how each one's analysis ended. The parts
// take the frames in lane groups of four or two (analyse_unit), or one by
// one through the scalar transforms when the batch has no more frames than
// there are parts (a pair would keep a part idle); all give the same bits.
// A frame alone in the lanes would take fewer instructions, but its lane
// buffer (768 KB) leaves a core's L2 where the scalar spectra (192 KB each)
// stay, and with every core busy the lanes were the slower.
//
// One by one, frame i runs in the workspace of part i, in three steps: each
// frame up to its residual's samples; the loudness filter bank of every
// tonal frame, group by group (over half of a frame's time, and the groups
// are independent), shared out among all parts; then each tonal frame's
// loudness ratio and tonality from its band sums. So a batch of frames
// that differ in their work (a frame without components has no residual
// and no loudness) still keeps every part busy.
struct frame_batch {
  aures_engine *stream;
  const double *frames[kAuresBatchFrames];
  double values[kAuresBatchFrames];
  pq_status status[kAuresBatchFrames];
  std::size_t count = 0;
  // One by one: each frame's tonal weight and band sums, and the frames
  // that are tonal, in order.
  bool tonal[kAuresMaxParts];
  double tonal_weight[kAuresMaxParts];
  aures_band_sums sums[kAuresMaxParts];
  std::size_t tonal_frames[kAuresMaxParts];
  std::size_t tonal_count = 0;
};

// Doubles of each part's lane buffers: two pairs' worth when a batch can
// hold four frames for every part (frames_per_unit below), else one pair's.
std::size_t lane_doubles_per_part(std::size_t parts) {
  return kAuresGroupFrames * parts <= kAuresBatchFrames ? kAuresGroupDoubles : kAuresPairDoubles;
}

// Frames first .. first + count - 1 of the batch (count 2 or 4) through the
// lane transforms: their spectra a pair to a lane call, and all their
// residuals back in one lane call (frame_pairs.h), so that four frames take
// three lane calls where two pairs would take four.
void analyse_lane_group(aures_engine &stream, frame_batch &batch, std::size_t first,
                        std::size_t count, std::size_t part) {
  aures_workspace &ws = stream.workspaces[part];
  double *lanes = stream.part_lanes.get() + part * lane_doubles_per_part(stream.parts);
  pq_status forward[kAuresGroupFrames / 2] = {PQ_OK, PQ_OK};
  for (std::size_t p = 0; p < count / 2; ++p) {
    forward[p] =
        transform_frame_pair(ws, stream.lanes_plan.get(), batch.frames[first + 2 * p],
                             batch.frames[first + 2 * p + 1], lanes + p * kAuresPairDoubles);
  }
  bool tonal[kAuresGroupFrames] = {};
  double tonal_weight[kAuresGroupFrames] = {};
  bool any_tonal = false;
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t i = first + k;
    batch.status[i] = forward[k / 2];
    if (batch.status[i] != PQ_OK) continue;
    take_frame_of_pair(ws, lanes + (k / 2) * kAuresPairDoubles, k % 2);
    batch.status[i] = analyse_to_residual(&ws, batch.frames[i], true, &tonal[k], &tonal_weight[k]);
    if (batch.status[i] != PQ_OK) continue;
    if (tonal[k]) {
      put_residual_in_group(ws, lanes, k);
      any_tonal = true;
    } else {
      batch.values[i] = 0.0;
    }
  }
  if (!any_tonal) return;
  const pq_status inverse = transform_residual_group(stream.lanes_plan.get(), lanes);
  for (std::size_t k = 0; k < count; ++k) {
    if (!tonal[k]) continue;
    const std::size_t i = first + k;
    batch.status[i] = inverse;
    if (inverse != PQ_OK) continue;
    take_residual_of_group(ws, batch.frames[i], lanes, k);
    batch.status[i] = finish_frame(ws, stream.sound_field, tonal_weight[k], &batch.values[i]);
  }
}

// Frames the parts take at a time: four, when the batch has enough of them
// to keep every part busy, else two.
std::size_t frames_per_unit(const aures_engine &stream, const frame_batch &batch) {
  return batch.count >= kAuresGroupFrames * stream.parts ? kAuresGroupFrames : 2;
}

// Unit u of the batch: a lane group, and a last frame without a partner
// through the scalar transforms.
void analyse_unit(aures_engine &stream, frame_batch &batch, std::size_t u, std::size_t part) {
  const std::size_t per_unit = frames_per_unit(stream, batch);
  const std::size_t first = u * per_unit;
  const std::size_t left = batch.count - first;
  const std::size_t count = left < per_unit ? left : per_unit;
  const std::size_t in_lanes = count == kAuresGroupFrames ? count : count / 2 * 2;
  if (in_lanes > 0) analyse_lane_group(stream, batch, first, in_lanes, part);
  if (in_lanes == count) return;
  const std::size_t last = first + count - 1;
  batch.status[last] = analyse_frame(stream.workspaces[part], stream.sound_field,
                                     batch.frames[last], &batch.values[last]);
}

// Units of the batch that the parts share out.
std::size_t batch_units(const aures_engine &stream, const frame_batch &batch) {
  const std::size_t per_unit = frames_per_unit(stream, batch);
  return (batch.count + per_unit - 1) / per_unit;
}

void analyse_part(void *context, std::size_t part) {
  frame_batch &batch = *static_cast<frame_batch *>(context);
  aures_engine &stream = *batch.stream;
  const std::size_t units = batch_units(stream, batch);
  for (std::size_t u = part; u < units; u += stream.parts) analyse_unit(stream, batch, u, part);
}

// One by one, step one: frame i up to its residual's samples, in the
// workspace of part i.
void residual_of_frame(void *context, std::size_t i) {
  frame_batch &batch = *static_cast<frame_batch *>(context);
  aures_workspace &ws = batch.stream->workspaces[i];
  batch.tonal[i] = false;
  batch.status[i] =
      analyse_to_residual_samples(ws, batch.frames[i], &batch.tonal[i], &batch.tonal_weight[i]);
  if (batch.status[i] == PQ_OK && !batch.tonal[i]) batch.values[i] = 0.0;
}

// Step two: task t is filter group t % kBandGroups of the (t / kBandGroups)-th
// tonal frame.
void loudness_group_of_frame(void *context, std::size_t t) {
  frame_batch &batch = *static_cast<frame_batch *>(context);
  const std::size_t i = batch.tonal_frames[t / kBandGroups];
  add_loudness_group(batch.stream->workspaces[i], t % kBandGroups, batch.sums[i]);
}

// Step three: the loudness ratio and the tonality of the k-th tonal frame
// from its band sums.
void tonality_of_frame(void *context, std::size_t k) {
  frame_batch &batch = *static_cast<frame_batch *>(context);
  const std::size_t i = batch.tonal_frames[k];
  double loudness_ratio = 0.0;
  batch.status[i] =
      loudness_ratio_of_sums(batch.sums[i], batch.stream->sound_field, &loudness_ratio);
  if (batch.status[i] != PQ_OK) return;
  batch.status[i] = tonality_of_ratio(batch.tonal_weight[i], loudness_ratio, &batch.values[i]);
}

// The batch one by one in the three steps.
void analyse_one_by_one(aures_engine &stream, frame_batch &batch) {
  run_parts(stream.pool.get(), batch.count, residual_of_frame, &batch);
  batch.tonal_count = 0;
  for (std::size_t i = 0; i < batch.count; ++i) {
    if (batch.status[i] == PQ_OK && batch.tonal[i]) batch.tonal_frames[batch.tonal_count++] = i;
  }
  run_parts(stream.pool.get(), batch.tonal_count * kBandGroups, loudness_group_of_frame, &batch);
  run_parts(stream.pool.get(), batch.tonal_count, tonality_of_frame, &batch);
}

// Analyses the batch and writes its values in order up to the first
// failure, whose status it returns.
pq_status run_batch(aures_engine &stream, frame_batch &batch, double *out, std::size_t *written) {
  if (stream.parts > 1 && batch.count <= stream.parts) {
    analyse_one_by_one(stream, batch);
  } else {
    const std::size_t units = batch_units(stream, batch);
    run_parts(stream.pool.get(), units < stream.parts ? units : stream.parts, analyse_part, &batch);
  }
  for (std::size_t i = 0; i < batch.count; ++i) {
    if (batch.status[i] != PQ_OK) return batch.status[i];
    out[(*written)++] = batch.values[i];
  }
  batch.count = 0;
  return PQ_OK;
}

// The `count` samples of the concatenation of a[0 .. a_count) and
// b[0 ..) from position `from` on, copied to `to`.
void copy_joined(const double *a, std::size_t a_count, const double *b, std::size_t from,
                 std::size_t count, double *to) {
  const std::size_t from_a = from < a_count ? (a_count - from < count ? a_count - from : count) : 0;
  if (from_a > 0) std::memmove(to, a + from, from_a * sizeof(double));
  if (count == from_a) return;
  const std::size_t b_from = from + from_a - a_count;
  std::memmove(to + from_a, b + b_from, (count - from_a) * sizeof(double));
}

// The parts that share out the frames: the caller's thread and the workers
// asked for, at most kAuresMaxParts.
std::size_t parts_for(const pq_stream_settings &settings) {
  const std::size_t wanted = static_cast<std::size_t>(settings.threads) + 1;
  return wanted < kAuresMaxParts ? wanted : kAuresMaxParts;
}

// The heap of one part's workspace (its frame arrays and its plan), and of
// what the parts share (the lane plan, the pending samples, the straddling
// frames). pocketfft's plans are part of both, so the figures are counted
// rather than derived; the memory test of tests/reliability holds them to
// the allocations byte for byte.
constexpr std::size_t kAuresWorkspaceBytes = 1449673;
constexpr std::size_t kAuresSharedBytes = 479952;

}  // namespace

memory_figures aures_engine_memory(const pq_stream_settings &settings) {
  const std::size_t parts = parts_for(settings);
  memory_figures figures;
  figures.held = kAuresSharedBytes + parts * kAuresWorkspaceBytes +
                 lanes_array_bytes(parts * lane_doubles_per_part(parts)) +
                 worker_pool_bytes(parts - 1);
  // Every part may run a lane transform at once, the largest scratch of a
  // push; nothing else is allocated.
  figures.peak = figures.held + parts * fft_lanes_scratch_bytes(true, kAuresFrameSamples);
  return figures;
}

pq_status aures_engine_create(aures_engine &stream, const pq_stream_settings &settings) {
  stream.sound_field = settings.sound_field;
  stream.parts = parts_for(settings);
  for (std::size_t part = 0; part < stream.parts; ++part) {
    const pq_status rc = aures_workspace_create(stream.workspaces[part]);
    if (rc != PQ_OK) return rc;
  }
  stream.lanes_plan.reset(make_cfft_lanes_plan(kAuresFrameSamples));
  stream.part_lanes = allocate_lanes_array(stream.parts * lane_doubles_per_part(stream.parts));
  const bool window_allocated = stream.window.allocate();
  stream.straddling = allocate_array<double>(2 * kAuresFrameSamples);
  if (!stream.lanes_plan || !stream.part_lanes || !window_allocated || !stream.straddling) {
    return PQ_ERR_NO_MEMORY;
  }
  const pq_status rc = start_workers(stream.parts - 1, &stream.pool);
  if (rc != PQ_OK) return rc;
  stream.window.restart();
  return PQ_OK;
}

// Frame i of the push begins i hops after the pending samples begin: in the
// pending samples for at most the first two (fewer than a frame are
// pending), which are copied whole; the others are read where they lie.
pq_status aures_engine_push(aures_engine &stream, const double *samples, std::size_t count,
                            double *out, std::size_t *written) {
  auto &window = stream.window;
  window.samples_seen += count;
  double *pending = window.pending.get();
  const std::size_t held = window.held;
  const std::size_t frames = window.frames_completed_by(count);
  frame_batch batch;
  batch.stream = &stream;
  for (std::size_t i = 0; i < frames; ++i) {
    const std::size_t start = i * kAuresHopSamples;
    if (start < held) {
      double *copy = stream.straddling.get() + i * kAuresFrameSamples;
      copy_joined(pending, held, samples, start, kAuresFrameSamples, copy);
      batch.frames[batch.count++] = copy;
    } else {
      batch.frames[batch.count++] = samples + (start - held);
    }
    if (batch.count == kAuresBatchFrames) {
      const pq_status rc = run_batch(stream, batch, out, written);
      if (rc != PQ_OK) return rc;
    }
  }
  if (batch.count > 0) {
    const pq_status rc = run_batch(stream, batch, out, written);
    if (rc != PQ_OK) return rc;
  }
  // The samples from the start of the next frame on stay pending.
  const std::size_t next = frames * kAuresHopSamples;
  const std::size_t remaining = held + count - next;
  copy_joined(pending, held, samples, next, remaining, pending);
  window.held = remaining;
  return PQ_OK;
}

}  // namespace pq
