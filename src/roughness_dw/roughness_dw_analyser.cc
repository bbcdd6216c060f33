// The streaming analyser of the roughness after Daniel and Weber.
#include "core/analyser_checks.h"
#include "core/window_analyser.h"
#include "psyquant.h"
#include "roughness_dw/dw_analyser.h"

namespace {

using calls = pq::window_analyser_calls<pq_roughness_dw_analyser, pq::dw_stream_push>;

}  // namespace

extern "C" {

// Sets up the stream through pq::dw_stream_build, as the one-shot export does, so both run on one
// engine.
pq_status pq_roughness_dw_analyser_create(const pq_stream_settings *settings,
                                          pq_roughness_dw_analyser **analyser) {
  // The stream build has no sound field parameter, so that setting is declared as ignored here; it
  // cannot change a roughness value.
  return pq::create_analyser(settings, analyser, pq::sound_field_use::ignored,
                             [](pq_roughness_dw_analyser &made, const pq_stream_settings &valid) {
                               // The thread count is read from the settings handed to this
                               // callback, not from the caller's pointer; the one-shot export
                               // passes 0 here.
                               return pq::dw_stream_build(made.stream, valid.threads);
                             });
}

pq_status pq_roughness_dw_analyser_push_frames(const pq_roughness_dw_analyser *analyser,
                                               size_t count, size_t *frames) {
  return calls::push_frames(analyser, count, frames);
}

// Takes no sample count, unlike the query for a push, because finishing adds no samples.
pq_status pq_roughness_dw_analyser_finish_frames(const pq_roughness_dw_analyser *analyser,
                                                 size_t *frames) {
  return calls::finish_frames(analyser, frames);
}

// The calls alias binds pq::dw_stream_push, the same push function the one-shot export uses.
pq_status pq_roughness_dw_analyser_push(pq_roughness_dw_analyser *analyser, const double *samples,
                                        size_t count, double *roughness, size_t roughness_capacity,
                                        size_t *frames) {
  return calls::push(analyser, samples, count, roughness, roughness_capacity, frames);
}

pq_status pq_roughness_dw_analyser_finish(pq_roughness_dw_analyser *analyser, double *roughness,
                                          size_t roughness_capacity, size_t *frames) {
  return calls::finish(analyser, roughness, roughness_capacity, frames);
}

pq_status pq_roughness_dw_analyser_reset(pq_roughness_dw_analyser *analyser) {
  return calls::reset(analyser);
}

// Takes the address of the handle, as create does, and bypasses the calls alias.
pq_status pq_roughness_dw_analyser_destroy(pq_roughness_dw_analyser **analyser) {
  return pq::destroy_analyser(analyser);
}

}  // extern "C"
