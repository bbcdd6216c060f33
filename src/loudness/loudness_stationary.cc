// Stationary loudness of a whole signal: the engine fed the signal at once.
#include "core/analyser_checks.h"
#include "core/checks.h"
#include "loudness/stationary_engine.h"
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

  pq::stationary_engine engine;
  pq::stationary_engine_create(engine, pq::one_shot_settings(sound_field));
  const pq_status status = pq::stationary_engine_push(engine, nullptr, signal, count);
  if (status != PQ_OK) return status;
  return pq::stationary_engine_finish(engine, loudness, specific, specific_capacity);
}
