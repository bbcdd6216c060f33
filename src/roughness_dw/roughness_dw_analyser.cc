// The streaming analyser of the roughness after Daniel and Weber: the analyser shell over
// the dw engine.
#include "core/analyser_shell.h"
#include "psyquant.h"
#include "roughness_dw/dw_analyser.h"

namespace {

using shell = pq::analyser_shell<pq::dw_engine_traits>;

}  // namespace

extern "C" {

pq_status pq_roughness_dw_analyser_create(const pq_stream_settings *settings,
                                          pq_roughness_dw_analyser **analyser) {
  return shell::create(settings, analyser);
}

// Needs only the settings, so the sizes can be asked for before an analyser exists.
pq_status pq_roughness_dw_analyser_memory(const pq_stream_settings *settings, size_t *held,
                                          size_t *peak) {
  return shell::memory(settings, held, peak);
}

// The dw stream completes its first frame once the missing samples arrive and another for each
// further hop. With half a frame held, a push of one whole frame therefore gives two frames.
pq_status pq_roughness_dw_analyser_push_frames(const pq_roughness_dw_analyser *analyser,
                                               size_t count, size_t *frames) {
  return shell::push_frames(analyser, count, frames);
}

pq_status pq_roughness_dw_analyser_finish_frames(const pq_roughness_dw_analyser *analyser,
                                                 size_t *frames) {
  return shell::finish_frames(analyser, frames);
}

pq_status pq_roughness_dw_analyser_push(pq_roughness_dw_analyser *analyser, const double *samples,
                                        size_t count, double *roughness, size_t roughness_capacity,
                                        size_t *frames) {
  // The braces join the pointer and its capacity into one output argument.
  return shell::push(analyser, samples, count, {roughness, roughness_capacity}, frames);
}

pq_status pq_roughness_dw_analyser_finish(pq_roughness_dw_analyser *analyser, double *roughness,
                                          size_t roughness_capacity, size_t *frames) {
  return shell::finish(analyser, {roughness, roughness_capacity}, frames);
}

pq_status pq_roughness_dw_analyser_reset(pq_roughness_dw_analyser *analyser) {
  // Restarting the dw stream only sets its counters to 0. Old pending samples may remain, since
  // new ones overwrite them before a frame is analysed.
  return shell::reset(analyser);
}

// Takes the address of the handle, as create does, where the other calls take the handle itself.
pq_status pq_roughness_dw_analyser_destroy(pq_roughness_dw_analyser **analyser) {
  return shell::destroy(analyser);
}

}  // extern "C"
