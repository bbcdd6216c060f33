// The streaming ECMA-418-2 roughness analyser: the analyser shell over the
// engine.
#include "ecma418/roughness_analyser.h"

#include "core/analyser_shell.h"
#include "psyquant.h"

namespace {

using shell = pq::analyser_shell<pq::ecma_roughness_engine_traits>;

}  // namespace

extern "C" {

pq_status pq_ecma_roughness_analyser_create(const pq_stream_settings *settings,
                                            pq_ecma_roughness_analyser **analyser) {
  return shell::create(settings, analyser);
}

// Needs only the settings, so the figures can be had before an analyser exists; they come from the
// engine's own memory function by way of the traits.
pq_status pq_ecma_roughness_analyser_memory(const pq_stream_settings *settings, size_t *held,
                                            size_t *peak) {
  return shell::memory(settings, held, peak);
}

// The analyser is const here: asking how many frames a push of `count` samples gives does not
// advance the stream, so the answer can size the buffer for that push.
pq_status pq_ecma_roughness_analyser_push_frames(const pq_ecma_roughness_analyser *analyser,
                                                 size_t count, size_t *frames) {
  return shell::push_frames(analyser, count, frames);
}

pq_status pq_ecma_roughness_analyser_finish_frames(const pq_ecma_roughness_analyser *analyser,
                                                   size_t *frames) {
  return shell::finish_frames(analyser, frames);
}

pq_status pq_ecma_roughness_analyser_push(pq_ecma_roughness_analyser *analyser,
                                          const double *samples, size_t count, double *roughness,
                                          size_t roughness_capacity, size_t *frames) {
  // Pointer and capacity are joined into the traits' Output, a frame_buffer typed on kEcmaBands.
  return shell::push(analyser, samples, count, {roughness, roughness_capacity}, frames);
}

// Takes no samples: its frames come from what earlier pushes left in the engine.
pq_status pq_ecma_roughness_analyser_finish(pq_ecma_roughness_analyser *analyser, double *roughness,
                                            size_t roughness_capacity, size_t *frames) {
  return shell::finish(analyser, {roughness, roughness_capacity}, frames);
}

pq_status pq_ecma_roughness_analyser_reset(pq_ecma_roughness_analyser *analyser) {
  return shell::reset(analyser);
}

// Unlike reset, takes the address of the pointer, which lets the shell reach the caller's own
// variable.
pq_status pq_ecma_roughness_analyser_destroy(pq_ecma_roughness_analyser **analyser) {
  return shell::destroy(analyser);
}

}  // extern "C"
