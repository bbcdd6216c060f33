/*
 * Adds up each band's squared filter output push by push, and turns the sums into levels and then
 * loudness only at the finish. Filter states, sums and the sample count carry over between pushes,
 * so chunks must come in signal order.
 */
#include "loudness/stationary_engine.h"

#include "core/checks.h"
#include "core/workers.h"
#include "loudness/third_octave_levels.h"

namespace pq {

void stationary_engine_create(stationary_engine &engine, const pq_stream_settings &settings) {
  engine = stationary_engine{};
  engine.sound_field = settings.sound_field;
}

void stationary_engine_reset(stationary_engine &engine) {
  // Kept aside because the assignment below zeroes the sound field too.
  const int sound_field = engine.sound_field;
  engine = stationary_engine{};
  engine.sound_field = sound_field;
}

namespace {

// Below this many samples the band groups run on the calling thread: the
// hand-over to the workers would cost more than it saves.
constexpr std::size_t kShortestSharedStretch = 2048;

struct stretch_job {
  band_power_bank *bank;
  const double *x;
  std::size_t n;
};

// A task changes only its own group's filter states and sums, so the tasks share one bank without
// a lock.
void add_group_task(void *context, std::size_t group) {
  stretch_job &job = *static_cast<stretch_job *>(context);
  add_group_powers(*job.bank, group, job.x, job.n);
}

}  // namespace

pq_status stationary_engine_push(stationary_engine &engine, worker_pool *pool, const double *x,
                                 std::size_t n) {
  if (pool != nullptr && n >= kShortestSharedStretch) {
    stretch_job job{&engine.bank, x, n};
    pool->run(kBandGroups, add_group_task, &job);
  } else {
    add_band_powers(engine.bank, x, n);
  }
  engine.samples += n;
  // One check after the stretch is enough: adding squares never makes an infinite or NaN sum
  // finite again.
  for (double sum : engine.bank.sums) {
    if (!is_finite_double(sum)) return PQ_ERR_NUMERICAL;
  }
  return PQ_OK;
}

pq_status stationary_engine_finish(const stationary_engine &engine, double *loudness,
                                   double *specific, std::size_t specific_capacity) {
  double levels[PQ_THIRD_OCTAVE_BANDS];
  // A failure here returns before the output pointers are used.
  if (band_power_levels(engine.bank, engine.samples, levels) != PQ_OK) return PQ_ERR_NUMERICAL;
  return pq_loudness_from_levels(levels, PQ_THIRD_OCTAVE_BANDS, engine.sound_field, loudness,
                                 specific, specific_capacity);
}

}  // namespace pq
