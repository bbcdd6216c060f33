// The streaming analyser of the Aures tonality.
#include "core/checks.h"
#include "core/owned.h"
#include "core/window_analyser.h"
#include "psyquant.h"
#include "tonality_aures/aures_analyser.h"

namespace {

// The family's stream functions, for the shared call rules.
struct aures_engine {
  static std::size_t push_frames(const pq::aures_stream &stream, std::size_t count) {
    return pq::aures_stream_push_frames(stream, count);
  }
  static pq_status push(pq::aures_stream &stream, const double *samples, std::size_t count,
                        double *out, std::size_t *written) {
    return pq::aures_stream_push(stream, samples, count, out, written);
  }
  static bool long_enough(const pq::aures_stream &stream) {
    return pq::aures_stream_is_long_enough(stream);
  }
  static void restart(pq::aures_stream &stream) { pq::aures_stream_restart(stream); }
};
using calls = pq::window_analyser_calls<pq_tonality_aures_analyser, aures_engine>;

}  // namespace

extern "C" {

pq_status pq_tonality_aures_analyser_create(const pq_stream_settings *settings,
                                            pq_tonality_aures_analyser **analyser) {
  if (analyser != nullptr) *analyser = nullptr;
  if (settings == nullptr || analyser == nullptr) return PQ_ERR_NULL_POINTER;
  if (settings->sample_rate != PQ_SAMPLE_RATE) return PQ_ERR_INVALID_SAMPLE_RATE;
  if (!pq::is_valid_sound_field(settings->sound_field)) return PQ_ERR_INVALID_SOUND_FIELD;
  if (settings->threads < 0) return PQ_ERR_INVALID_ARGUMENT;
  pq::owned_object<pq_tonality_aures_analyser> made =
      pq::allocate_object<pq_tonality_aures_analyser>();
  if (!made) return PQ_ERR_NO_MEMORY;
  const pq_status status =
      pq::aures_stream_build(made->stream, settings->sound_field, settings->threads);
  if (status != PQ_OK) return status;
  *analyser = made.release();
  return PQ_OK;
}

pq_status pq_tonality_aures_analyser_push_frames(const pq_tonality_aures_analyser *analyser,
                                                 size_t count, size_t *frames) {
  return calls::push_frames(analyser, count, frames);
}

pq_status pq_tonality_aures_analyser_finish_frames(const pq_tonality_aures_analyser *analyser,
                                                   size_t *frames) {
  return calls::finish_frames(analyser, frames);
}

pq_status pq_tonality_aures_analyser_push(pq_tonality_aures_analyser *analyser,
                                          const double *samples, size_t count, double *tonality,
                                          size_t tonality_capacity, size_t *frames) {
  return calls::push(analyser, samples, count, tonality, tonality_capacity, frames);
}

pq_status pq_tonality_aures_analyser_finish(pq_tonality_aures_analyser *analyser, double *tonality,
                                            size_t tonality_capacity, size_t *frames) {
  return calls::finish(analyser, tonality, tonality_capacity, frames);
}

pq_status pq_tonality_aures_analyser_reset(pq_tonality_aures_analyser *analyser) {
  return calls::reset(analyser);
}

pq_status pq_tonality_aures_analyser_destroy(pq_tonality_aures_analyser **analyser) {
  return calls::destroy(analyser);
}

}  // extern "C"
