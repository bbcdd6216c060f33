#include "loudness/loudness_time_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/checks.h"
#include "core/constants.h"
#include "core/elementary_log10_lanes.h"
#include "core/workers.h"
#include "loudness/third_octave_filter.h"

namespace pq {
namespace {

// Bands from 1 kHz up smooth their power with the time constant of 1 kHz.
constexpr std::size_t kSmoothingReferenceBand = 16;
constexpr double kSmoothingMaxFrequencyHz = 1000.0;

// The smoothing of band b follows three first-order stages of time
// constant 2 / (3 f_b), f_b = min(1000 Hz * 10^((b - 16) / 10), 1000 Hz).
double smoothing_pole(std::size_t band) {
  const double exponent =
      (static_cast<double>(band) - static_cast<double>(kSmoothingReferenceBand)) / 10.0;
  const double frequency_hz =
      std::fmin(kSmoothingMaxFrequencyHz * std::pow(10.0, exponent), kSmoothingMaxFrequencyHz);
  const double tau_s = 2.0 / (3.0 * frequency_hz);
  return std::exp(-1.0 / (tau_s * kSampleRateHz));
}

// Runs the weighting over the same 24 samples, its input moving linearly
// from the previous total loudness to `total`.
void weight_total_loudness(double total, bool first, temporal_state &t) {
  weighting_state &w = t.weighting;
  const double p = t.previous_total;
  if (!first) {
    for (std::size_t j = 1; j < kDecimationSamples; ++j) {
      const double v =
          static_cast<double>(j) / static_cast<double>(kDecimationSamples) * (total - p) + p;
      // state * pole + input * gain between the points, gain * input +
      // pole * state at the point itself: the two orders fix the last bits.
      w.fast = w.fast * kFastWeightingPole + v * kFastWeightingGain;
      w.slow = w.slow * kSlowWeightingPole + v * kSlowWeightingGain;
    }
  }
  w.fast = kFastWeightingGain * total + kFastWeightingPole * w.fast;
  w.slow = kSlowWeightingGain * total + kSlowWeightingPole * w.slow;
  t.previous_total = total;
}

// The decimation points of a slice go to the threads in runs of this many:
// 48 runs of a few microseconds per full slice, so that eight or nine
// threads end a step within one short run of each other.
constexpr std::size_t kPointsPerTask = kCorePointsAtOnce;

// The weighting of the slice before, which waits for the next slice's
// bank (or the end of the push): its points, whether they begin the
// recording, and where its frame totals go.
struct pending_weighting {
  std::size_t points;
  bool first;
  double *totals;
  std::size_t *written;
  pq_status status;
};

struct slice_job {
  time_loudness_engine *engine;
  time_loudness_slice *slice;
  const double *x;
  std::size_t n;
  std::size_t first_point;  // index in x of the first decimation point
  std::size_t points;
  pending_weighting *weighting;
};

// Runs the weighting over the slice's total loudness, point after point,
// and writes the weighted total of every frame instant.
pq_status weigh_slice(time_loudness_engine &e, const time_loudness_slice &slice,
                      const pending_weighting &pending) {
  for (std::size_t k = 0; k < pending.points; ++k) {
    const double total = slice.totals[k];
    weight_total_loudness(total, k == 0 && pending.first, e.temporal);
    if (!is_finite_double(total) || !is_finite_double(e.temporal.weighting.fast) ||
        !is_finite_double(e.temporal.weighting.slow)) {
      return PQ_ERR_NUMERICAL;
    }
    if (slice.patterns[k] != nullptr)
      pending.totals[(*pending.written)++] = weighted_loudness(e.temporal.weighting);
  }
  return PQ_OK;
}

// One band group over the whole slice, or (the part after the groups) the
// weighting of the slice before: it reads only that slice's totals and
// patterns and the weighting state, which the bank does not touch.
void run_group_task(void *context, std::size_t group) {
  slice_job &job = *static_cast<slice_job *>(context);
  if (group == kBandGroups) {
    job.weighting->status = weigh_slice(*job.engine, *job.slice, *job.weighting);
    job.weighting->points = 0;
    return;
  }
  job.slice->group_finite[group] =
      run_smoothed_group(job.engine->poles, job.engine->bank, group, job.x, job.n, job.first_point,
                         &job.slice->powers[0][0]);
}

// mean_square_to_level_db of count (a multiple of 4) band powers in a row,
// the logarithms inline four at a time (the same bits as cr_log10_lanes).
PQ_VECTOR_CLONES void points_levels_db(const double *mean_square, std::size_t count,
                                       double *level_db) {
  for (std::size_t b = 0; b < count; b += kLanes) {
    double floored[kLanes];
    for (std::size_t j = 0; j < kLanes; ++j) floored[j] = kLevelFloorPa2 + mean_square[b + j];
    log10_of_lanes(floored, level_db + b);
    for (std::size_t j = b; j < b + kLanes; ++j) {
      level_db[j] = (level_db[j] + kMinusLog10ReferencePower) * 10.0;
    }
  }
}

static_assert(kFilterBands % kLanes == 0, "a point's powers fill whole vectors");

// Levels and core loudness of a run of decimation points, whose
// elementary functions share their lanes.
void core_loudness_task(void *context, std::size_t task) {
  slice_job &job = *static_cast<slice_job *>(context);
  time_loudness_slice &slice = *job.slice;
  const std::size_t first = task * kPointsPerTask;
  const std::size_t count = std::min(job.points, first + kPointsPerTask) - first;
  double levels[kPointsPerTask][kFilterBands];
  points_levels_db(slice.powers[first], count * kFilterBands, levels[0]);
  core_loudness_points(levels, count, job.engine->sound_field, job.engine->threshold_factors,
                       slice.core + first);
  for (std::size_t k = first; k < first + count; ++k) {
    bool finite = true;
    for (std::size_t c = 0; c < kCriticalBands; ++c) {
      finite = finite && is_finite_double(slice.core[k][c]);
    }
    slice.core_finite[k] = finite;
  }
}

// The decay of one band group over the slice, on a copy of its four bands:
// the rows of the slice's core loudness share cache lines between groups,
// which threads writing them point by point would pass to and fro. One
// group alone takes under a third of the time of all five side by side.
void decay_group_task(void *context, std::size_t group) {
  slice_job &job = *static_cast<slice_job *>(context);
  const std::size_t offset = group * kLanes;
  double values[kSlicePoints * kLanes];
  for (std::size_t k = 0; k < job.points; ++k) {
    std::memcpy(values + k * kLanes, &job.slice->core[k][offset], kLanes * sizeof(double));
  }
  decay_core_loudness(job.engine->temporal.decay, group, group + 1, values, kLanes, job.points,
                      !job.engine->started);
  for (std::size_t k = 0; k < job.points; ++k) {
    std::memcpy(&job.slice->core[k][offset], values + k * kLanes, kLanes * sizeof(double));
  }
}

// Total loudness (and the pattern at frame instants) of a run of decayed
// core loudness.
void total_loudness_task(void *context, std::size_t task) {
  slice_job &job = *static_cast<slice_job *>(context);
  time_loudness_slice &slice = *job.slice;
  const std::size_t end = std::min(job.points, (task + 1) * kPointsPerTask);
  for (std::size_t k = task * kPointsPerTask; k < end; ++k) {
    slice.totals[k] = slice.patterns[k] != nullptr
                          ? specific_loudness_slopes(slice.core[k], slice.patterns[k])
                          : specific_loudness_total(slice.core[k]);
  }
}

// Runs one slice (n <= kSliceSamples) up to its total loudness and leaves
// its weighting pending; the bank's step first runs the weighting of the
// slice before, when one is pending.
pq_status run_slice(time_loudness_engine &e, time_loudness_slice &slice, worker_pool *pool,
                    const double *x, std::size_t n, double *patterns,
                    pending_weighting &weighting) {
  const std::uint64_t start = e.samples;
  const std::size_t first_point = static_cast<std::size_t>(
      (kDecimationSamples - start % kDecimationSamples) % kDecimationSamples);
  const std::size_t points = first_point < n ? 1 + (n - 1 - first_point) / kDecimationSamples : 0;
  slice_job job{&e, &slice, x, n, first_point, points, &weighting};

  run_parts(pool, kBandGroups + (weighting.points != 0 ? 1 : 0), run_group_task, &job);
  e.samples += n;
  if (weighting.status != PQ_OK) return weighting.status;
  for (bool finite : slice.group_finite) {
    if (!finite) return PQ_ERR_NUMERICAL;
  }
  if (points == 0) return PQ_OK;

  std::size_t frames = *weighting.written;
  for (std::size_t k = 0; k < points; ++k) {
    const std::uint64_t point = start + first_point + k * kDecimationSamples;
    slice.patterns[k] =
        point % kLoudnessFrameSamples == 0 ? patterns + frames++ * kPatternPoints : nullptr;
  }
  const std::size_t tasks = (points + kPointsPerTask - 1) / kPointsPerTask;
  run_parts(pool, tasks, core_loudness_task, &job);
  for (std::size_t k = 0; k < points; ++k) {
    if (!slice.core_finite[k]) return PQ_ERR_NUMERICAL;
  }
  // The decay runs from point to point, each band on its own; it decays in
  // place. The last band's core loudness is always 0 and does not decay.
  if (pool != nullptr) {
    run_parts(pool, kLiveDecayGroups, decay_group_task, &job);
  } else {
    decay_core_loudness(e.temporal.decay, 0, kLiveDecayGroups, &slice.core[0][0], kCriticalBands,
                        points, !e.started);
  }
  for (std::size_t k = 0; k < points; ++k) slice.core[k][kCriticalBands - 1] = 0.0;
  run_parts(pool, tasks, total_loudness_task, &job);
  weighting.points = points;
  weighting.first = !e.started;
  e.started = true;
  return PQ_OK;
}

}  // namespace

void time_loudness_engine_create(time_loudness_engine &engine, const pq_stream_settings &settings) {
  for (std::size_t b = 0; b < kFilterBands; ++b) {
    const double pole = smoothing_pole(b);
    engine.poles.pole[b] = pole;
    engine.poles.complement[b] = 1.0 - pole;
  }
  make_threshold_factors(engine.threshold_factors);
  engine.sound_field = settings.sound_field;
  time_loudness_engine_reset(engine);
}

void time_loudness_engine_reset(time_loudness_engine &engine) {
  engine.bank = smoothed_bank_state{};
  engine.temporal = temporal_state{};
  engine.samples = 0;
  engine.started = false;
}

std::size_t time_loudness_engine_push_frames(const time_loudness_engine &engine,
                                             std::size_t count) {
  if (count == 0) return 0;
  // The first frame instant at or after the next sample.
  const std::uint64_t next = engine.samples;
  const std::uint64_t first_instant =
      (next + kLoudnessFrameSamples - 1) / kLoudnessFrameSamples * kLoudnessFrameSamples;
  const std::uint64_t wait = first_instant - next;
  if (wait >= count) return 0;
  return static_cast<std::size_t>(1 + (count - 1 - wait) / kLoudnessFrameSamples);
}

pq_status time_loudness_engine_push(time_loudness_engine &e, time_loudness_slice &slice,
                                    worker_pool *pool, const double *x, std::size_t n,
                                    double *totals, double *patterns) {
  std::size_t written = 0;
  pending_weighting weighting{0, false, totals, &written, PQ_OK};
  for (std::size_t done = 0; done < n;) {
    const std::size_t count = std::min(n - done, kSliceSamples);
    const pq_status status = run_slice(e, slice, pool, x + done, count, patterns, weighting);
    if (status != PQ_OK) return status;
    done += count;
  }
  if (weighting.points == 0) return PQ_OK;
  return weigh_slice(e, slice, weighting);
}

}  // namespace pq
