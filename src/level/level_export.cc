// The sound level exports: the one-shot meter over a whole signal and the
// streaming analyser, both running the same meter over the samples.
#include <cstddef>

#include "core/checks.h"
#include "core/constants.h"
#include "core/owned.h"
#include "level/meter.h"
#include "psyquant.h"

struct pq_sound_level_analyser {
  pq::level::meter meter;
  pq_status failure = PQ_OK;  // status of an earlier failure, until reset
  bool finished = false;
};

// The working memory the header states for the analyser (LP64).
static_assert(sizeof(void *) != 8 || sizeof(pq_sound_level_analyser) == 296);

namespace {

pq_status check_chunk(const double *samples, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (!pq::is_finite_double(samples[i])) return PQ_ERR_NON_FINITE_INPUT;
  }
  return PQ_OK;
}

}  // namespace

extern "C" {

PQ_API pq_status pq_sound_level(const double *signal, size_t count, int sample_rate,
                                pq_sound_levels *levels) {
  if (signal == nullptr || levels == nullptr) return PQ_ERR_NULL_POINTER;
  if (sample_rate != pq::kSampleRate) return PQ_ERR_INVALID_SAMPLE_RATE;
  if (count == 0) return PQ_ERR_INPUT_TOO_SHORT;
  if (count > PQ_MAX_SAMPLES) return PQ_ERR_SIZE_OVERFLOW;
  const pq_status samples_ok = check_chunk(signal, count);
  if (samples_ok != PQ_OK) return samples_ok;
  pq::level::meter meter;
  pq::level::meter_start(&meter);
  pq::level::meter_add(&meter, signal, count);
  return pq::level::meter_levels(meter, levels);
}

PQ_API pq_status pq_sound_level_analyser_create(const struct pq_stream_settings *settings,
                                                pq_sound_level_analyser **analyser) {
  if (analyser != nullptr) *analyser = nullptr;
  if (settings == nullptr || analyser == nullptr) return PQ_ERR_NULL_POINTER;
  if (settings->sample_rate != pq::kSampleRate) return PQ_ERR_INVALID_SAMPLE_RATE;
  if (settings->threads < 0) return PQ_ERR_INVALID_ARGUMENT;
  pq::owned_object<pq_sound_level_analyser> created =
      pq::allocate_object<pq_sound_level_analyser>();
  if (!created) return PQ_ERR_NO_MEMORY;
  pq::level::meter_start(&created->meter);
  *analyser = created.release();
  return PQ_OK;
}

PQ_API pq_status pq_sound_level_analyser_push(pq_sound_level_analyser *analyser,
                                              const double *samples, size_t count) {
  if (analyser == nullptr) return PQ_ERR_NULL_POINTER;
  if (analyser->failure != PQ_OK) return analyser->failure;
  if (analyser->finished) return PQ_ERR_INVALID_ARGUMENT;
  if (samples == nullptr && count != 0) return PQ_ERR_NULL_POINTER;
  const pq_status samples_ok = check_chunk(samples, count);
  if (samples_ok != PQ_OK) {
    analyser->failure = samples_ok;
    return samples_ok;
  }
  pq::level::meter_add(&analyser->meter, samples, count);
  return PQ_OK;
}

PQ_API pq_status pq_sound_level_analyser_finish(pq_sound_level_analyser *analyser,
                                                pq_sound_levels *levels) {
  if (analyser == nullptr || levels == nullptr) return PQ_ERR_NULL_POINTER;
  if (analyser->failure != PQ_OK) return analyser->failure;
  if (analyser->finished) return PQ_ERR_INVALID_ARGUMENT;
  const pq_status status = pq::level::meter_levels(analyser->meter, levels);
  if (status != PQ_OK) {
    analyser->failure = status;
    return status;
  }
  analyser->finished = true;
  return PQ_OK;
}

PQ_API pq_status pq_sound_level_analyser_reset(pq_sound_level_analyser *analyser) {
  if (analyser == nullptr) return PQ_ERR_NULL_POINTER;
  pq::level::meter_start(&analyser->meter);
  analyser->failure = PQ_OK;
  analyser->finished = false;
  return PQ_OK;
}

PQ_API pq_status pq_sound_level_analyser_destroy(pq_sound_level_analyser **analyser) {
  if (analyser == nullptr || *analyser == nullptr) return PQ_OK;
  pq::owned_object<pq_sound_level_analyser> released(*analyser);
  *analyser = nullptr;
  return PQ_OK;
}

}  // extern "C"
