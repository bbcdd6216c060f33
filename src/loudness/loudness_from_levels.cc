// Stationary loudness from 28 third-octave levels.
#include <cstring>

#include "core/checks.h"
#include "loudness/core_loudness.h"
#include "psyquant.h"

namespace {

// Tests the levels band by band: the lowest failing band decides.
pq_status check_levels(const double *levels) {
  for (std::size_t b = 0; b < pq::kThirdOctaveBands; ++b) {
    if (!pq::is_finite_double(levels[b])) return PQ_ERR_NON_FINITE_INPUT;
    // The non-finite test runs first, so plus infinity in a low band is reported as non-finite and
    // not as out of range. Exactly 120 dB still passes.
    if (b < pq::kLowFrequencyBands && levels[b] > pq::kMaxLowBandLevelDb) {
      return PQ_ERR_INVALID_ARGUMENT;
    }
  }
  return PQ_OK;
}

}  // namespace

extern "C" PQ_API pq_status pq_loudness_from_levels(const double *levels, size_t level_count,
                                                    pq_sound_field sound_field, double *loudness,
                                                    double *specific, size_t specific_capacity) {
  if (levels == nullptr || loudness == nullptr) return PQ_ERR_NULL_POINTER;
  if (level_count != pq::kThirdOctaveBands) return PQ_ERR_INVALID_ARGUMENT;
  if (!pq::is_valid_sound_field(sound_field)) return PQ_ERR_INVALID_SOUND_FIELD;
  if (specific != nullptr && specific_capacity < pq::kPatternPoints) {
    return PQ_ERR_OUTPUT_TOO_SMALL;
  }
  // A null pattern pointer means that only the total is wanted, and then the capacity has to be 0.
  if (specific == nullptr && specific_capacity != 0) return PQ_ERR_OUTPUT_TOO_SMALL;
  const pq_status level_status = check_levels(levels);
  if (level_status != PQ_OK) return level_status;

  double core[pq::kCriticalBands];
  pq::core_loudness_bands(levels, sound_field, core);
  // Bands 11 to 27 have no upper limit in check_levels, so finite levels alone do not ensure a
  // finite core loudness.
  for (double value : core) {
    if (!pq::is_finite_double(value)) return PQ_ERR_NUMERICAL;
  }
  // The pattern is built in a local array and copied at the end, so a failed call leaves both
  // caller buffers unwritten.
  double pattern[pq::kPatternPoints];
  const double total = pq::specific_loudness_slopes(core, pattern);
  if (!pq::is_finite_double(total)) return PQ_ERR_NUMERICAL;

  *loudness = total;
  if (specific != nullptr) std::memcpy(specific, pattern, sizeof pattern);
  return PQ_OK;
}
