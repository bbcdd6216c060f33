// The streaming analyser of the Aures tonality.
#include "core/analyser_checks.h"
#include "core/window_analyser.h"
#include "psyquant.h"
#include "tonality_aures/aures_analyser.h"

namespace {

using calls = pq::window_analyser_calls<pq_tonality_aures_analyser, pq::aures_stream_push>;

}  // namespace

extern "C" {

// The lambda runs on the `valid` settings that create_analyser passes it, not on the raw
// `settings` pointer, so the stream is built from the sound field and thread count found there.
// Its status is the build's own result.
pq_status pq_tonality_aures_analyser_create(const pq_stream_settings *settings,
                                            pq_tonality_aures_analyser **analyser) {
  return pq::create_analyser(settings, analyser, pq::sound_field_use::checked,
                             [](pq_tonality_aures_analyser &made, const pq_stream_settings &valid) {
                               return pq::aures_stream_build(made.stream, valid.sound_field,
                                                             valid.threads);
                             });
}

// Needs only a sample count, so a caller can ask for the frame number before having samples and
// size the `tonality` array of a push from it. The const analyser keeps the query apart from push,
// which takes it mutable.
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

// Takes the address of the caller's handle, where reset takes the handle itself: reset keeps the
// analyser for further use, while here the helper can reach the caller's own variable.
pq_status pq_tonality_aures_analyser_destroy(pq_tonality_aures_analyser **analyser) {
  return pq::destroy_analyser(analyser);
}

}  // extern "C"
