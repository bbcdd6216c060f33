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
  static_assert(kStepsPerDecimation == kDecimationSamples, "one step per sample");
  if (!first) {
    for (std::size_t j = 1; j < kDecimationSamples; ++j) {
      const double v = kDecimationShares[j] * (total - p) + p;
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

// The slices of a push run through three steps each, the first slice's
// stages beside the last slice's: step 1 the bank of the entering slice
// (some of its groups) and the decay of the leaving one, step 2 the
// entering slice's other band groups and the leaving slice's total
// loudness, step 3 the entering slice's core loudness and the leaving
// slice's weighting. Each stage touches its own data (the bank the band powers,
// the decay and the total loudness the core loudness rows, the weighting
// the totals), and the stages of one slice keep their order, so the bits
// are those of one slice after the other. A push ends with no slice left.
struct slice_pass {
  std::uint64_t start;      // sample index of the slice's first sample
  std::size_t first_point;  // index in the slice of its first decimation point
  std::size_t points;       // its decimation points
  bool first;               // its first point is the recording's first
};

struct slice_job {
  time_loudness_engine *engine;
  time_loudness_slice *slice;
  worker_pool *pool;
  // The entering slice: its samples for the bank, its points for the core
  // loudness.
  const double *x;
  std::size_t n;
  slice_pass entering;
  std::size_t early_groups;     // band groups in step 1 when a slice enters
  std::size_t bank_parts;       // band groups in step 1: early_groups, or 0
  std::size_t late_bank_parts;  // band groups in step 2, after them, or 0
  // The leaving slice: decay, total loudness, weighting.
  slice_pass leaving;
  std::size_t decay_parts;  // 0 when no slice leaves
  std::size_t core_parts;   // runs of points of the entering slice
  double *totals;
  std::size_t *written;
  pq_status weighting_status;
};

// Runs the weighting over the leaving slice's total loudness, point after
// point, and writes the weighted total of every frame instant.
pq_status weigh_slice(slice_job &job) {
  time_loudness_engine &e = *job.engine;
  const time_loudness_slice &slice = *job.slice;
  for (std::size_t k = 0; k < job.leaving.points; ++k) {
    const double total = slice.totals[k];
    weight_total_loudness(total, k == 0 && job.leaving.first, e.temporal);
    if (!is_finite_double(total) || !is_finite_double(e.temporal.weighting.fast) ||
        !is_finite_double(e.temporal.weighting.slow)) {
      return PQ_ERR_NUMERICAL;
    }
    if (slice.patterns[k] != nullptr)
      job.totals[(*job.written)++] = weighted_loudness(e.temporal.weighting);
  }
  return PQ_OK;
}

// The decay of one band group over the leaving slice, on a copy of its four
// bands: the rows of the slice's core loudness share cache lines between
// groups, which threads writing them point by point would pass to and fro.
// One group alone takes under a third of the time of all five side by side.
void decay_group(slice_job &job, std::size_t group) {
  const std::size_t points = job.leaving.points;
  const std::size_t offset = group * kLanes;
  double values[kSlicePoints * kLanes];
  for (std::size_t k = 0; k < points; ++k) {
    std::memcpy(values + k * kLanes, &job.slice->core[k][offset], kLanes * sizeof(double));
  }
  decay_core_loudness(job.engine->temporal.decay, group, group + 1, values, kLanes, points,
                      job.leaving.first);
  for (std::size_t k = 0; k < points; ++k) {
    std::memcpy(&job.slice->core[k][offset], values + k * kLanes, kLanes * sizeof(double));
  }
}

// The band groups of the entering slice are split between steps 1 and 2.
// A group's run over a slice, and the decay of a group of critical bands,
// take about as long each (some 20 us for a full slice) and run on one
// thread from the first sample to the last; steps 1 and 2 run the core
// loudness of neither slice, so the bank may run in either. Step 1 takes
// the five decay groups and as many band groups as the threads left run
// in the same round (four with eight workers and the caller); step 2 the
// other groups, first, beside the many short runs of the total loudness.
// All seven in step 1 would take two rounds there, while step 2 ends
// within one. Without threads all run in step 1.
std::size_t early_band_groups(const worker_pool *pool) {
  if (pool == nullptr) return kBandGroups;
  const std::size_t threads = pool->threads() + 1;  // the workers and the caller
  if (threads <= kLiveDecayGroups) return 0;
  return std::min(kBandGroups, threads - kLiveDecayGroups);
}

// Band group `group` of the entering slice.
void bank_group(slice_job &job, std::size_t group) {
  job.slice->group_finite[group] =
      run_smoothed_group(job.engine->poles, job.engine->bank, group, job.x, job.n,
                         job.entering.first_point, &job.slice->powers[0][0]);
}

// Step 1: one of the early band groups of the entering slice, or the decay
// of the leaving one, which runs from point to point, each band on its own,
// in place. Without threads the five groups run side by side in one part.
void bank_and_decay_task(void *context, std::size_t part) {
  slice_job &job = *static_cast<slice_job *>(context);
  if (part < job.bank_parts) {
    bank_group(job, part);
  } else if (job.pool != nullptr) {
    decay_group(job, part - job.bank_parts);
  } else {
    decay_core_loudness(job.engine->temporal.decay, 0, kLiveDecayGroups, &job.slice->core[0][0],
                        kCriticalBands, job.leaving.points, job.leaving.first);
  }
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
  const std::size_t count = std::min(job.entering.points, first + kPointsPerTask) - first;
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

// Step 3: the weighting of the leaving slice (part 0 when a slice leaves),
// then the runs of points of the entering slice. The weighting goes first:
// it runs point after point on one thread and takes as long as several
// runs, so that handed out last it would end the step well after them.
void core_and_weighting_task(void *context, std::size_t part) {
  slice_job &job = *static_cast<slice_job *>(context);
  const std::size_t weighting_parts = job.leaving.points != 0 ? 1 : 0;
  if (part < weighting_parts) {
    job.weighting_status = weigh_slice(job);
  } else {
    core_loudness_task(context, part - weighting_parts);
  }
}

// Step 2: one of the late band groups of the entering slice (the first
// parts, the longest), or the total loudness (and the pattern at frame
// instants) of a run of the leaving slice's decayed core loudness.
void bank_and_total_task(void *context, std::size_t part) {
  slice_job &job = *static_cast<slice_job *>(context);
  if (part < job.late_bank_parts) {
    bank_group(job, job.early_groups + part);
    return;
  }
  const std::size_t task = part - job.late_bank_parts;
  time_loudness_slice &slice = *job.slice;
  const std::size_t end = std::min(job.leaving.points, (task + 1) * kPointsPerTask);
  for (std::size_t k = task * kPointsPerTask; k < end; ++k) {
    slice.totals[k] = slice.patterns[k] != nullptr
                          ? specific_loudness_slopes(slice.core[k], slice.patterns[k])
                          : specific_loudness_total(slice.core[k]);
  }
}

std::size_t runs_of_points(std::size_t points) {
  return (points + kPointsPerTask - 1) / kPointsPerTask;
}

// The three steps with x[0 .. n-1] entering (n <= kSliceSamples; n = 0:
// none) and job.leaving leaving (no points: none); the entering slice
// leaves next.
pq_status run_steps(slice_job &job, const double *x, std::size_t n, double *patterns) {
  time_loudness_engine &e = *job.engine;
  time_loudness_slice &slice = *job.slice;
  const std::uint64_t start = e.samples;
  const std::size_t first_point = static_cast<std::size_t>(
      (kDecimationSamples - start % kDecimationSamples) % kDecimationSamples);
  const std::size_t points = first_point < n ? 1 + (n - 1 - first_point) / kDecimationSamples : 0;
  job.x = x;
  job.n = n;
  job.entering = {start, first_point, points, !e.started};
  job.bank_parts = n != 0 ? job.early_groups : 0;
  job.late_bank_parts = n != 0 ? kBandGroups - job.early_groups : 0;
  const std::size_t leaving = job.leaving.points;
  job.decay_parts = leaving == 0 ? 0 : job.pool != nullptr ? kLiveDecayGroups : 1;
  job.core_parts = runs_of_points(points);

  run_parts(job.pool, job.bank_parts + job.decay_parts, bank_and_decay_task, &job);
  e.samples += n;
  if (leaving != 0) {
    // The last band's core loudness is always 0 and does not decay.
    for (std::size_t k = 0; k < leaving; ++k) slice.core[k][kCriticalBands - 1] = 0.0;
    std::size_t frames = *job.written;
    for (std::size_t k = 0; k < leaving; ++k) {
      const std::uint64_t point =
          job.leaving.start + job.leaving.first_point + k * kDecimationSamples;
      slice.patterns[k] =
          point % kLoudnessFrameSamples == 0 ? patterns + frames++ * kPatternPoints : nullptr;
    }
  }
  run_parts(job.pool, job.late_bank_parts + runs_of_points(leaving), bank_and_total_task, &job);
  if (n != 0) {
    for (bool finite : slice.group_finite) {
      if (!finite) return PQ_ERR_NUMERICAL;
    }
  }
  job.weighting_status = PQ_OK;
  run_parts(job.pool, job.core_parts + (leaving != 0 ? 1 : 0), core_and_weighting_task, &job);
  if (job.weighting_status != PQ_OK) return job.weighting_status;
  for (std::size_t k = 0; k < points; ++k) {
    if (!slice.core_finite[k]) return PQ_ERR_NUMERICAL;
  }
  job.leaving = job.entering;
  if (points != 0) e.started = true;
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
  slice_job job{};
  job.engine = &e;
  job.slice = &slice;
  job.pool = pool;
  job.early_groups = early_band_groups(pool);
  job.totals = totals;
  job.written = &written;
  for (std::size_t done = 0; done < n;) {
    const std::size_t count = std::min(n - done, kSliceSamples);
    const pq_status status = run_steps(job, x + done, count, patterns);
    if (status != PQ_OK) return status;
    done += count;
  }
  if (job.leaving.points == 0) return PQ_OK;
  return run_steps(job, nullptr, 0, patterns);
}

}  // namespace pq
