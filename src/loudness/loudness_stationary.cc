// Stationary loudness of a whole signal.
#include "core/checks.h"
#include "loudness/third_octave_levels.h"
#include "psyquant.h"

extern "C" PQ_API pq_status pq_loudness_stationary(const double *signal, size_t count,
                                                   int sample_rate, pq_sound_field sound_field,
                                                   double *loudness, double *specific,
                                                   size_t specific_capacity) {
  if (loudness == nullptr) return PQ_ERR_NULL_POINTER;
  if (!pq::is_valid_sound_field(sound_field)) return PQ_ERR_INVALID_SOUND_FIELD;
  if ((specific != nullptr && specific_capacity < PQ_BARK_POINTS) ||
      (specific == nullptr && specific_capacity != 0)) {
    return PQ_ERR_OUTPUT_TOO_SMALL;
  }
  const pq_status signal_status = pq::check_signal(signal, count, sample_rate);
  if (signal_status != PQ_OK) return signal_status;
  if (count < pq::kMinLevelSamples) return PQ_ERR_INPUT_TOO_SHORT;

  double levels[PQ_THIRD_OCTAVE_BANDS];
  if (pq::third_octave_levels(signal, count, 0, levels) != PQ_OK) return PQ_ERR_NUMERICAL;
  return pq_loudness_from_levels(levels, PQ_THIRD_OCTAVE_BANDS, sound_field, loudness, specific,
                                 specific_capacity);
}
