#include "roughness_dw/dw_engine.h"

#include <cstring>

#include "core/checks.h"
#include "roughness_dw/dw_constants.h"
#include "roughness_dw/dw_excitation.h"
#include "roughness_dw/dw_modulation.h"

namespace pq {

namespace {

// The frame whose first hop is at `first` and whose second is at `second`,
// windowed and scaled, as complex values with zero imaginary parts.
void prepare_frame(const dw_model &model, const double *first, const double *second,
                   double *frame) {
  for (std::size_t j = 0; j < kDwFrameSamples; ++j) {
    const double sample = j < kDwHopSamples ? first[j] : second[j - kDwHopSamples];
    const double windowed = model.window[j] * sample;
    frame[2 * j] = windowed * model.scale;
    frame[2 * j + 1] = 0.0;
  }
}

constexpr std::size_t kLanePointDoubles = 2 * kLanes;
constexpr std::size_t kLaneBufferDoubles = kLanePointDoubles * kDwFrameSamples;

// The front of the frame after the one in hand, when its samples are in
// the push: the pending samples from the hop on, then the push's next hop.
struct next_front {
  const double *first = nullptr;  // null: the next frame is not in the push
  const double *second = nullptr;
  pq_status status = PQ_OK;
};

// The excited channels of a frame in groups of up to four, and how each
// group's analysis ended.
struct channel_groups {
  dw_engine *stream;
  std::size_t channels[kDwChannelGroups][kLanes];
  std::size_t filled[kDwChannelGroups];
  pq_status status[kDwChannelGroups];
  std::size_t count = 0;
  std::size_t parts = 1;        // the parts that analyse the groups
  next_front *front = nullptr;  // made by part `parts`, when not null
};

// A group of one channel runs the scalar transforms; it can only be the
// last group, so the workspace's one transform buffer serves it.
pq_status analyse_group(dw_engine &stream, const std::size_t *channels, std::size_t filled,
                        std::size_t part) {
  dw_workspace &workspace = stream.workspace;
  if (filled == 1) {
    double *spectrum = workspace.transform.get();
    std::memset(spectrum, 0, sizeof(double) * 2 * kDwFrameSamples);
    dw_channel_spectrum(workspace, channels[0], spectrum, 2, 1);
    const dw_modulation_plans plans{stream.plan.get(), stream.weighted.spectrum.get(),
                                    stream.weighted.inverse.get()};
    return dw_channel_modulation(stream.model, workspace, plans, channels[0]);
  }
  double *lanes = stream.part_lanes.get() + part * kLaneBufferDoubles;
  // A finished group leaves its buffer zero; only a failed one does not.
  if (stream.part_lanes_dirty[part]) {
    std::memset(lanes, 0, sizeof(double) * kLaneBufferDoubles);
    stream.part_lanes_dirty[part] = false;
  }
  for (std::size_t lane = 0; lane < filled; ++lane) {
    dw_channel_spectrum(workspace, channels[lane], lanes + lane, kLanePointDoubles, kLanes);
  }
  double *idle_row = stream.part_idle_rows.get() + part * kDwFrameSamples;
  const dw_modulation_lanes_plans plans{stream.lanes_plan.get(), stream.weighted.spectrum.get(),
                                        stream.weighted.inverse.get()};
  const pq_status status =
      dw_lane_modulation(stream.model, workspace, plans, lanes, channels, filled, idle_row);
  if (status == PQ_ERR_NO_MEMORY) stream.part_lanes_dirty[part] = true;
  return status;
}

pq_status analyse_frame_front(const dw_model &model, dw_workspace &workspace, cfft_plan plan,
                              const double *first, const double *second);

// Part p < parts takes groups p, p + parts, ...; the part after them, when
// there is one, makes the front of the next frame in engine.ahead, which no
// group reads. It is the last index handed out, so the first part to be
// done with its groups takes it.
void analyse_part(void *context, std::size_t part) {
  channel_groups &groups = *static_cast<channel_groups *>(context);
  if (part == groups.parts) {
    dw_engine &stream = *groups.stream;
    next_front &front = *groups.front;
    front.status = analyse_frame_front(stream.model, *stream.ahead, stream.plan.get(), front.first,
                                       front.second);
    return;
  }
  for (std::size_t g = part; g < groups.count; g += groups.parts) {
    groups.status[g] = analyse_group(*groups.stream, groups.channels[g], groups.filled[g], part);
  }
}

// Whether lines enter the channels of share `part`, consecutive channels.
void excited_part(void *context, std::size_t part) {
  dw_engine &stream = *static_cast<dw_engine *>(context);
  const std::size_t begin = kDwChannels * part / stream.parts;
  const std::size_t end = kDwChannels * (part + 1) / stream.parts;
  for (std::size_t k = begin; k < end; ++k)
    stream.channel_excited[k] = dw_channel_entered(stream.workspace, k) != 0;
}

// Envelopes and depths of all channels, and beside them the front of the
// next frame when `front` is not null (its status in front->status): PQ_OK,
// or the failure of the first group that failed (PQ_ERR_NO_MEMORY for a
// failed transform, PQ_ERR_NUMERICAL for a non-finite sum).
pq_status analyse_channels(dw_engine &stream, next_front *front) {
  run_parts(stream.pool.get(), stream.parts, excited_part, &stream);
  channel_groups groups;
  groups.stream = &stream;
  std::size_t filled = 0;
  for (std::size_t k = 0; k < kDwChannels; ++k) {
    if (!stream.channel_excited[k]) {
      dw_silent_channel(stream.workspace, k);
      continue;
    }
    groups.channels[groups.count][filled] = k;
    if (++filled == kLanes) {
      groups.filled[groups.count++] = filled;
      filled = 0;
    }
  }
  if (filled > 0) groups.filled[groups.count++] = filled;
  // One group is not worth the hand-over to the workers.
  groups.parts = groups.count > 1 || front != nullptr ? stream.parts : 1;
  groups.front = front;
  const std::size_t tasks = groups.parts + (front != nullptr ? 1 : 0);
  return run_parts(stream.pool.get(), tasks, analyse_part, &groups, groups.status, groups.count);
}

// The front of a frame into `workspace`: windowed and transformed, and its
// spectral lines.
pq_status analyse_frame_front(const dw_model &model, dw_workspace &workspace, cfft_plan plan,
                              const double *first, const double *second) {
  prepare_frame(model, first, second, workspace.transform.get());
  return dw_frame_spectrum(model, workspace, plan);
}

// The front of the frame of kDwFrameSamples samples at `samples`.
pq_status analyse_frame_front(dw_engine &stream, const double *samples) {
  return analyse_frame_front(stream.model, stream.workspace, stream.plan.get(), samples,
                             samples + kDwHopSamples);
}

void slopes_part(void *context, std::size_t part) {
  dw_engine &stream = *static_cast<dw_engine *>(context);
  dw_component_slopes(stream.model, stream.workspace, part, stream.parts);
}

// The excitation slopes of the frame's lines, shared out among the parts,
// then the lines each channel reads.
void analyse_slopes(dw_engine &stream) {
  run_parts(stream.pool.get(), stream.parts, slopes_part, &stream);
  dw_channel_ranges(stream.workspace);
}

// Roughness of the frame whose channels and pairs have been analysed:
// finite and not negative, or a failure.
pq_status frame_roughness(dw_engine &stream, double *roughness) {
  double value = 0.0;
  const pq_status status = dw_frame_roughness(stream.model, stream.workspace, &value);
  if (status != PQ_OK) return status;
  if (!is_finite_double(value) || value < 0.0) return PQ_ERR_NUMERICAL;
  *roughness = value;
  return PQ_OK;
}

void products_part(void *context, std::size_t part) {
  dw_engine &stream = *static_cast<dw_engine *>(context);
  dw_pair_products(stream.workspace, part, stream.parts);
}

// Between two frames, the pairs' cross sums of the one whose channels are
// analysed and the front of the next run side by side, the front as part 0
// and the pairs shared out among the other parts: the pairs read the
// channels' filtered envelopes, the front writes the transform buffer, the
// spectrum and the list of lines, so neither touches what the other does.
struct frame_handover {
  dw_engine *stream;
  const double *next_samples;  // of the frame ahead
  std::size_t pair_parts;
  pq_status front_status;
};

void handover_part(void *context, std::size_t part) {
  frame_handover &handover = *static_cast<frame_handover *>(context);
  if (part == 0) {
    handover.front_status = analyse_frame_front(*handover.stream, handover.next_samples);
  } else {
    dw_pair_products(handover.stream->workspace, part - 1, handover.pair_parts);
  }
}

// The parts that share out the channel groups: the caller's thread and the
// workers asked for, but no more parts than groups, which would idle.
std::size_t parts_for(const pq_stream_settings &settings) {
  const std::size_t wanted = static_cast<std::size_t>(settings.threads) + 1;
  return wanted < kDwChannelGroups ? wanted : kDwChannelGroups;
}

// The heap that the threads do not change: the model, the workspace, the
// pending samples and the two plans. pocketfft's plans are part of it, so
// the figure is counted rather than derived; the memory test of
// tests/reliability holds it to the allocations byte for byte.
constexpr std::size_t kDwSharedBytes = 7086016;

}  // namespace

memory_figures dw_engine_memory(const pq_stream_settings &settings) {
  const std::size_t parts = parts_for(settings);
  memory_figures figures;
  // With threads, the second front as well.
  const std::size_t ahead_bytes = parts > 1 ? sizeof(dw_workspace) + kDwFrontBytes : 0;
  figures.held = kDwSharedBytes + lanes_array_bytes(parts * kLaneBufferDoubles) +
                 parts * kDwFrameSamples * sizeof(double) + worker_pool_bytes(parts - 1) +
                 ahead_bytes;
  // Every part may run its lane transform at once; nothing else is
  // allocated during a push.
  figures.peak = figures.held + parts * fft_lanes_scratch_bytes(true, kDwFrameSamples);
  return figures;
}

pq_status dw_engine_create(dw_engine &stream, const pq_stream_settings &settings) {
  pq_status status = dw_model_build(stream.model);
  if (status != PQ_OK) return status;
  status = dw_workspace_allocate(stream.workspace);
  if (status != PQ_OK) return status;
  stream.parts = parts_for(settings);
  stream.plan.reset(make_cfft_plan(kDwFrameSamples));
  stream.lanes_plan.reset(make_cfft_lanes_plan(kDwFrameSamples));
  status = dw_make_weighted_plans(stream.model, stream.weighted);
  if (status != PQ_OK) return status;
  const bool window_allocated = stream.window.allocate();
  stream.part_lanes = allocate_lanes_array(stream.parts * kLaneBufferDoubles);
  stream.part_idle_rows = allocate_array<double>(stream.parts * kDwFrameSamples);
  if (!stream.plan || !stream.lanes_plan || !window_allocated || !stream.part_lanes ||
      !stream.part_idle_rows) {
    return PQ_ERR_NO_MEMORY;
  }
  for (std::size_t part = 0; part < stream.parts; ++part) stream.part_lanes_dirty[part] = true;
  status = start_workers(stream.parts - 1, &stream.pool);
  if (status != PQ_OK) return status;
  if (stream.parts > 1) {
    stream.ahead = allocate_object<dw_workspace>();
    if (!stream.ahead || dw_front_allocate(*stream.ahead) != PQ_OK) return PQ_ERR_NO_MEMORY;
  }
  stream.window.restart();
  return PQ_OK;
}

pq_status dw_engine_push(dw_engine &stream, const double *samples, std::size_t count, double *out,
                         std::size_t *written) {
  auto &window = stream.window;
  window.samples_seen += count;
  double *pending = window.pending.get();
  std::size_t used = 0;
  // Whether a frame's channels are analysed and its roughness is still to
  // come; every frame of the push has its roughness before the push returns.
  bool roughness_due = false;
  // Whether stream.ahead holds the front of the frame the loop completes
  // next, made beside the channels of the one before.
  bool front_ahead = false;
  next_front ahead;
  while (used < count) {
    const std::size_t missing = kDwFrameSamples - window.held;
    const std::size_t take = count - used < missing ? count - used : missing;
    std::memcpy(pending + window.held, samples + used, take * sizeof(double));
    window.held += take;
    used += take;
    if (window.held < kDwFrameSamples) break;
    if (roughness_due && front_ahead) {
      run_parts(stream.pool.get(), stream.parts, products_part, &stream);
      roughness_due = false;
      const pq_status status = frame_roughness(stream, out + *written);
      if (status != PQ_OK) return status;
      ++*written;
      if (ahead.status != PQ_OK) return ahead.status;
      dw_swap_fronts(stream.workspace, *stream.ahead);
    } else if (roughness_due) {
      const std::size_t pair_parts = stream.parts > 1 ? stream.parts - 1 : 1;
      frame_handover handover{&stream, pending, pair_parts, PQ_OK};
      run_parts(stream.pool.get(), 1 + pair_parts, handover_part, &handover);
      roughness_due = false;
      const pq_status status = frame_roughness(stream, out + *written);
      if (status != PQ_OK) return status;
      ++*written;
      if (handover.front_status != PQ_OK) return handover.front_status;
    } else {
      const pq_status status = analyse_frame_front(stream, pending);
      if (status != PQ_OK) return status;
    }
    analyse_slopes(stream);
    // With threads, and the next frame's hop in the push, its front is made
    // beside this frame's channels.
    front_ahead = stream.ahead != nullptr && count - used >= kDwHopSamples;
    ahead = next_front{pending + kDwHopSamples, samples + used, PQ_OK};
    const pq_status status = analyse_channels(stream, front_ahead ? &ahead : nullptr);
    if (status != PQ_OK) return status;
    roughness_due = true;
    std::memcpy(pending, pending + kDwHopSamples,
                (kDwFrameSamples - kDwHopSamples) * sizeof(double));
    window.held = kDwFrameSamples - kDwHopSamples;
  }
  if (roughness_due) {
    run_parts(stream.pool.get(), stream.parts, products_part, &stream);
    const pq_status status = frame_roughness(stream, out + *written);
    if (status != PQ_OK) return status;
    ++*written;
  }
  return PQ_OK;
}

}  // namespace pq
