/*
 * Accumulates each band's sum of squares and the sample count across calls, then turns them into
 * levels and a loudness on request. Reading the loudness leaves the engine unchanged, so more
 * samples can follow.
 */
#include "loudness/stationary_engine.h"

#include "core/checks.h"
#include "core/workers.h"
#include "loudness/third_octave_levels.h"

namespace pq {

void start_stationary_engine(stationary_engine &engine) { engine = stationary_engine{}; }

namespace {

// Below this many samples the band groups run on the calling thread: the
// hand-over to the workers would cost more than it saves.
constexpr std::size_t kShortestSharedStretch = 2048;

struct stretch_job {
  band_power_bank *bank;
  const double *x;
  std::size_t n;
};

// Each task touches only the filter states and sums of its own group, so tasks sharing one job
// need no lock.
void add_group_task(void *context, std::size_t group) {
  stretch_job &job = *static_cast<stretch_job *>(context);
  add_group_powers(*job.bank, group, job.x, job.n);
}

}  // namespace

pq_status add_stationary_samples(stationary_engine &engine, worker_pool *pool, const double *x,
                                 std::size_t n) {
  if (pool != nullptr && n >= kShortestSharedStretch) {
    // The job lives on this stack and the sums are read below, so the run has to be complete when
    // it returns.
    stretch_job job{&engine.bank, x, n};
    pool->run(kBandGroups, add_group_task, &job);
  } else {
    add_band_powers(engine.bank, x, n);
  }
  // Counted even if the check below fails; the non-finite sum keeps later results failing too.
  engine.samples += n;
  for (double sum : engine.bank.sums) {
    if (!is_finite_double(sum)) return PQ_ERR_NUMERICAL;
  }
  return PQ_OK;
}

pq_status stationary_loudness(const stationary_engine &engine, pq_sound_field sound_field,
                              double *loudness, double *specific, std::size_t specific_capacity) {
  double levels[PQ_THIRD_OCTAVE_BANDS];
  if (band_power_levels(engine.bank, engine.samples, levels) != PQ_OK) return PQ_ERR_NUMERICAL;
  return pq_loudness_from_levels(levels, PQ_THIRD_OCTAVE_BANDS, sound_field, loudness, specific,
                                 specific_capacity);
}

}  // namespace pq
