// The sound level exports: the one-shot meter over a whole signal and the
// streaming analyser, both running the same meter over the samples.
#include <cstddef>

#include "core/analyser_checks.h"
#include "core/checks.h"
#include "core/constants.h"
#include "core/owned.h"
#include "level/meter.h"
#include "psyquant.h"

struct pq_sound_level_analyser : pq::analyser_state {
  pq::level::meter meter;
};

extern "C" {

PQ_API pq_status pq_level_limits(double *floor_db, double *lowest_model_lzeq_db,
                                 double *highest_model_lzeq_db, double *highest_model_lzpeak_db) {
  if (floor_db == nullptr || lowest_model_lzeq_db == nullptr || highest_model_lzeq_db == nullptr ||
      highest_model_lzpeak_db == nullptr) {
    return PQ_ERR_NULL_POINTER;
  }
  *floor_db = PQ_LEVEL_FLOOR_DB;
  *lowest_model_lzeq_db = PQ_MODEL_LOWEST_LZEQ_DB;
  *highest_model_lzeq_db = PQ_MODEL_HIGHEST_LZEQ_DB;
  *highest_model_lzpeak_db = PQ_MODEL_HIGHEST_LZPEAK_DB;
  return PQ_OK;
}

PQ_API pq_status pq_sound_level(const double *signal, size_t count, int sample_rate,
                                pq_sound_levels *levels) {
  if (signal == nullptr || levels == nullptr) return PQ_ERR_NULL_POINTER;
  if (sample_rate != pq::kSampleRate) return PQ_ERR_INVALID_SAMPLE_RATE;
  if (count == 0) return PQ_ERR_INPUT_TOO_SHORT;
  if (count > PQ_MAX_SAMPLES) return PQ_ERR_SIZE_OVERFLOW;
  if (!pq::all_finite(signal, count)) return PQ_ERR_NON_FINITE_INPUT;
  pq::level::meter meter;
  pq::level::meter_start(&meter);
  pq::level::meter_add(&meter, signal, count);
  return pq::level::meter_levels(meter, levels);
}

PQ_API pq_status pq_sound_level_analyser_create(const struct pq_stream_settings *settings,
                                                pq_sound_level_analyser **analyser) {
  return pq::create_analyser(settings, analyser, pq::sound_field_use::ignored,
                             [](pq_sound_level_analyser &made, const pq_stream_settings &) {
                               pq::level::meter_start(&made.meter);
                               return PQ_OK;
                             });
}

// The meter lives in the analyser object: nothing else is allocated.
PQ_API pq_status pq_sound_level_analyser_memory(const struct pq_stream_settings *settings,
                                                size_t *held, size_t *peak) {
  return pq::analyser_memory<pq_sound_level_analyser>(
      settings, pq::sound_field_use::ignored, held, peak,
      [](const pq_stream_settings &) { return pq::memory_figures{}; });
}

PQ_API pq_status pq_sound_level_analyser_push(pq_sound_level_analyser *analyser,
                                              const double *samples, size_t count) {
  const pq_status open = pq::open_push(analyser);
  if (open != PQ_OK) return open;
  if (samples == nullptr && count != 0) return PQ_ERR_NULL_POINTER;
  if (!pq::all_finite(samples, count)) {
    return pq::fail_analyser(*analyser, PQ_ERR_NON_FINITE_INPUT);
  }
  pq::level::meter_add(&analyser->meter, samples, count);
  return PQ_OK;
}

PQ_API pq_status pq_sound_level_analyser_finish(pq_sound_level_analyser *analyser,
                                                pq_sound_levels *levels) {
  if (analyser == nullptr || levels == nullptr) return PQ_ERR_NULL_POINTER;
  const pq_status open = pq::check_recording_open(*analyser);
  if (open != PQ_OK) return open;
  const pq_status status = pq::level::meter_levels(analyser->meter, levels);
  if (status != PQ_OK) return pq::fail_analyser(*analyser, status);
  analyser->finished = true;
  return PQ_OK;
}

PQ_API pq_status pq_sound_level_analyser_reset(pq_sound_level_analyser *analyser) {
  return pq::reset_analyser(analyser,
                            [](pq_sound_level_analyser &a) { pq::level::meter_start(&a.meter); });
}

PQ_API pq_status pq_sound_level_analyser_destroy(pq_sound_level_analyser **analyser) {
  return pq::destroy_analyser(analyser);
}

}  // extern "C"
