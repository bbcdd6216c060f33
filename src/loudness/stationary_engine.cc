#include "loudness/stationary_engine.h"

#include "core/checks.h"
#include "loudness/third_octave_levels.h"

namespace pq {

void start_stationary_engine(StationaryEngine &engine) { engine = StationaryEngine{}; }

bool add_stationary_samples(StationaryEngine &engine, const double *x, std::size_t n) {
  add_band_powers(engine.bank, x, n);
  engine.samples += n;
  for (double sum : engine.bank.sums) {
    if (!is_finite_double(sum)) return false;
  }
  return true;
}

pq_status stationary_loudness(const StationaryEngine &engine, pq_sound_field sound_field,
                              double *loudness, double *specific, std::size_t specific_capacity) {
  double levels[PQ_THIRD_OCTAVE_BANDS];
  if (band_power_levels(engine.bank, engine.samples, levels) != PQ_OK) return PQ_ERR_NUMERICAL;
  return pq_loudness_from_levels(levels, PQ_THIRD_OCTAVE_BANDS, sound_field, loudness, specific,
                                 specific_capacity);
}

}  // namespace pq
