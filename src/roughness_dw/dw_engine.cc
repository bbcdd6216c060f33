#include "roughness_dw/dw_engine.h"

#include <atomic>
#include <cstring>
#include <thread>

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

// The first step of a group in split mode (see channel_groups): not yet
// taken, running, done.
constexpr int kStepUntaken = 0;
constexpr int kStepRunning = 1;
constexpr int kStepDone = 2;

// The excited channels of a frame in groups of up to four, and how each
// group's analysis ended.
//
// Without split, part p < parts takes groups p, p + parts, ... in the lane
// buffer of its own. In split mode (more lane buffers than parts: many
// threads, when whole groups would leave most of them idle in a second
// round) group g has lane buffer g, and its analysis is two tasks, the
// envelopes and then the rest, so that the threads share out half groups:
// tasks [0, count) are the first steps, [count + fronts, 2 count + fronts)
// the second ones. A second step waits for its first, or runs it itself
// when no thread has taken it yet, so no order of the tasks can wait for
// ever. Either way a task writes only its own group's channels.
struct channel_groups {
  dw_engine *stream;
  std::size_t channels[kDwChannelGroups][kLanes];
  std::size_t filled[kDwChannelGroups];
  pq_status status[kDwChannelGroups];
  std::size_t count = 0;
  std::size_t parts = 1;        // the parts that analyse the groups, without split
  next_front *front = nullptr;  // made by a task of its own, when not null
  bool split = false;
  lanes4 envelope_sums[kDwChannelGroups];         // of the first steps, in split mode
  std::atomic<int> first_step[kDwChannelGroups];  // kStepUntaken, kStepRunning, kStepDone
};

// The lane buffer `buffer`, all zero: a finished group leaves its buffer
// zero; only a failed one does not.
double *clean_lanes(dw_engine &stream, std::size_t buffer) {
  double *lanes = stream.part_lanes.get() + buffer * kLaneBufferDoubles;
  if (stream.part_lanes_dirty[buffer]) {
    std::memset(lanes, 0, sizeof(double) * kLaneBufferDoubles);
    stream.part_lanes_dirty[buffer] = false;
  }
  return lanes;
}

dw_modulation_lanes_plans lanes_plans(const dw_engine &stream) {
  return {stream.lanes_plan.get(), stream.weighted.spectrum.get(), stream.weighted.inverse.get()};
}

// A group of one channel runs the scalar transforms; it can only be the
// last group, so the workspace's one transform buffer serves it.
pq_status analyse_single_channel(dw_engine &stream, std::size_t k) {
  dw_workspace &workspace = stream.workspace;
  double *spectrum = workspace.transform.get();
  std::memset(spectrum, 0, sizeof(double) * 2 * kDwFrameSamples);
  dw_channel_spectrum(workspace, k, spectrum, 2, 1);
  const dw_modulation_plans plans{stream.plan.get(), stream.weighted.spectrum.get(),
                                  stream.weighted.inverse.get()};
  return dw_channel_modulation(stream.model, workspace, plans, k);
}

// The first step of a group of two or more channels in lane buffer
// `buffer`: their excitation spectra into the lanes and their envelopes.
pq_status group_envelopes(dw_engine &stream, const std::size_t *channels, std::size_t filled,
                          std::size_t buffer, lanes4 *envelope_sums) {
  double *lanes = clean_lanes(stream, buffer);
  for (std::size_t lane = 0; lane < filled; ++lane) {
    dw_channel_spectrum(stream.workspace, channels[lane], lanes + lane, kLanePointDoubles, kLanes);
  }
  const pq_status status = dw_lane_envelopes(stream.workspace, lanes_plans(stream), lanes, channels,
                                             filled, envelope_sums);
  if (status == PQ_ERR_NO_MEMORY) stream.part_lanes_dirty[buffer] = true;
  return status;
}

// The second step, on what the first left in lane buffer `buffer`.
pq_status group_filtered(dw_engine &stream, const std::size_t *channels, std::size_t filled,
                         std::size_t buffer, const lanes4 *envelope_sums) {
  double *lanes = stream.part_lanes.get() + buffer * kLaneBufferDoubles;
  double *idle_row = stream.part_idle_rows.get() + buffer * kDwFrameSamples;
  const pq_status status = dw_lane_filtered(stream.model, stream.workspace, lanes_plans(stream),
                                            lanes, channels, filled, idle_row, envelope_sums);
  if (status == PQ_ERR_NO_MEMORY) stream.part_lanes_dirty[buffer] = true;
  return status;
}

pq_status analyse_group(dw_engine &stream, const std::size_t *channels, std::size_t filled,
                        std::size_t buffer) {
  if (filled == 1) return analyse_single_channel(stream, channels[0]);
  lanes4 envelope_sums;
  const pq_status status = group_envelopes(stream, channels, filled, buffer, &envelope_sums);
  if (status != PQ_OK) return status;
  return group_filtered(stream, channels, filled, buffer, &envelope_sums);
}

pq_status analyse_frame_front(const dw_model &model, dw_workspace &workspace, cfft_plan plan,
                              const double *first, const double *second);

void make_next_front(dw_engine &stream, next_front &front) {
  front.status = analyse_frame_front(stream.model, *stream.ahead, stream.plan.get(), front.first,
                                     front.second);
}

// Runs the first step of group g unless a thread has taken it; a single
// channel is analysed whole in it.
void run_first_step(channel_groups &groups, std::size_t g) {
  int untaken = kStepUntaken;
  if (!groups.first_step[g].compare_exchange_strong(untaken, kStepRunning,
                                                    std::memory_order_acq_rel)) {
    return;
  }
  dw_engine &stream = *groups.stream;
  if (groups.filled[g] == 1) {
    groups.status[g] = analyse_single_channel(stream, groups.channels[g][0]);
  } else {
    groups.status[g] =
        group_envelopes(stream, groups.channels[g], groups.filled[g], g, &groups.envelope_sums[g]);
  }
  groups.first_step[g].store(kStepDone, std::memory_order_release);
}

void run_second_step(channel_groups &groups, std::size_t g) {
  run_first_step(groups, g);
  // The first step's results, the group's status among them, are read only
  // after its release.
  while (groups.first_step[g].load(std::memory_order_acquire) != kStepDone)
    std::this_thread::yield();
  if (groups.filled[g] == 1 || groups.status[g] != PQ_OK) return;
  groups.status[g] = group_filtered(*groups.stream, groups.channels[g], groups.filled[g], g,
                                    &groups.envelope_sums[g]);
}

// The tasks of split mode: first steps, the next front, second steps.
void analyse_split_task(void *context, std::size_t task) {
  channel_groups &groups = *static_cast<channel_groups *>(context);
  if (task < groups.count) return run_first_step(groups, task);
  const std::size_t fronts = groups.front != nullptr ? 1 : 0;
  if (task < groups.count + fronts) return make_next_front(*groups.stream, *groups.front);
  run_second_step(groups, task - groups.count - fronts);
}

// Part p < parts takes groups p, p + parts, ...; the part after them, when
// there is one, makes the front of the next frame in engine.ahead, which no
// group reads. It is the last index handed out, so the first part to be
// done with its groups takes it.
void analyse_part(void *context, std::size_t part) {
  channel_groups &groups = *static_cast<channel_groups *>(context);
  if (part == groups.parts) return make_next_front(*groups.stream, *groups.front);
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
    stream.channel_excited[k] = dw_channel_excited(stream.workspace, k);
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
  groups.front = front;
  const std::size_t fronts = front != nullptr ? 1 : 0;
  if (stream.lane_buffers > stream.parts && groups.count > 1) {
    groups.split = true;
    for (std::size_t g = 0; g < groups.count; ++g)
      groups.first_step[g].store(kStepUntaken, std::memory_order_relaxed);
    return run_parts(stream.pool.get(), 2 * groups.count + fronts, analyse_split_task, &groups,
                     groups.status, groups.count);
  }
  // One group is not worth the hand-over to the workers.
  groups.parts = groups.count > 1 || front != nullptr ? stream.parts : 1;
  return run_parts(stream.pool.get(), groups.parts + fronts, analyse_part, &groups, groups.status,
                   groups.count);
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

// With the front of the next frame made ahead and traded in: the pairs'
// cross sums of the frame whose channels are analysed (tasks below parts)
// beside the slopes of the next frame's lines (the others) in one step.
// The pairs read the filtered envelopes; the slopes read the front and
// write the lines' slopes and amplitudes; neither touches what the other
// does.
void products_and_slopes_part(void *context, std::size_t task) {
  dw_engine &stream = *static_cast<dw_engine *>(context);
  if (task < stream.parts) return dw_pair_products(stream.workspace, task, stream.parts);
  dw_component_slopes(stream.model, stream.workspace, task - stream.parts, stream.parts);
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

// A lane buffer per part; a buffer per group (split mode) from the parts at
// which whole groups would take two rounds with most parts idle in the
// second: 7 to 11 parts for 12 groups.
std::size_t lane_buffers_for(std::size_t parts) {
  return 2 * parts > kDwChannelGroups ? kDwChannelGroups : parts;
}

// The heap that the threads do not change: the model, the workspace, the
// pending samples and the two plans. pocketfft's plans are part of it, so
// the figure is counted rather than derived; the memory test of
// tests/reliability holds it to the allocations byte for byte.
constexpr std::size_t kDwSharedBytes = 7086016;

}  // namespace

memory_figures dw_engine_memory(const pq_stream_settings &settings) {
  const std::size_t parts = parts_for(settings);
  const std::size_t buffers = lane_buffers_for(parts);
  memory_figures figures;
  // With threads, the second front as well.
  const std::size_t ahead_bytes = parts > 1 ? sizeof(dw_workspace) + kDwFrontBytes : 0;
  figures.held = kDwSharedBytes + lanes_array_bytes(buffers * kLaneBufferDoubles) +
                 buffers * kDwFrameSamples * sizeof(double) + worker_pool_bytes(parts - 1) +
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
  stream.lane_buffers = lane_buffers_for(stream.parts);
  stream.part_lanes = allocate_lanes_array(stream.lane_buffers * kLaneBufferDoubles);
  stream.part_idle_rows = allocate_array<double>(stream.lane_buffers * kDwFrameSamples);
  if (!stream.plan || !stream.lanes_plan || !window_allocated || !stream.part_lanes ||
      !stream.part_idle_rows) {
    return PQ_ERR_NO_MEMORY;
  }
  for (std::size_t buffer = 0; buffer < stream.lane_buffers; ++buffer)
    stream.part_lanes_dirty[buffer] = true;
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
    bool slopes_made = false;
    if (roughness_due && front_ahead) {
      // A failed front is not traded in; the frame before still gets its
      // roughness, then the push fails.
      slopes_made = ahead.status == PQ_OK;
      if (slopes_made) {
        dw_swap_fronts(stream.workspace, *stream.ahead);
        run_parts(stream.pool.get(), 2 * stream.parts, products_and_slopes_part, &stream);
      } else {
        run_parts(stream.pool.get(), stream.parts, products_part, &stream);
      }
      roughness_due = false;
      const pq_status status = frame_roughness(stream, out + *written);
      if (status != PQ_OK) return status;
      ++*written;
      if (ahead.status != PQ_OK) return ahead.status;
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
    if (slopes_made) {
      dw_channel_ranges(stream.workspace);
    } else {
      analyse_slopes(stream);
    }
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
