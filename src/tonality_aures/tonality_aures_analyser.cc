// The streaming analyser of the Aures tonality: the analyser shell over
// the aures engine.
#include "core/analyser_shell.h"
#include "psyquant.h"
#include "tonality_aures/aures_analyser.h"

namespace {

using shell = pq::analyser_shell<pq::aures_engine_traits>;

}  // namespace

extern "C" {

// The engine enters only through the traits type in the shell alias, so this function and those
// below add no state or checks of their own and return the shell's status unchanged.
pq_status pq_tonality_aures_analyser_create(const pq_stream_settings *settings,
                                            pq_tonality_aures_analyser **analyser) {
  return shell::create(settings, analyser);
}

// Works from the settings alone, so the sizes can be asked for without creating an analyser.
pq_status pq_tonality_aures_analyser_memory(const pq_stream_settings *settings, size_t *held,
                                            size_t *peak) {
  return shell::memory(settings, held, peak);
}

// Takes a sample count but no samples, and a const analyser, so it can be called ahead of the
// matching push.
pq_status pq_tonality_aures_analyser_push_frames(const pq_tonality_aures_analyser *analyser,
                                                 size_t count, size_t *frames) {
  return shell::push_frames(analyser, count, frames);
}

pq_status pq_tonality_aures_analyser_finish_frames(const pq_tonality_aures_analyser *analyser,
                                                   size_t *frames) {
  return shell::finish_frames(analyser, frames);
}

pq_status pq_tonality_aures_analyser_push(pq_tonality_aures_analyser *analyser,
                                          const double *samples, size_t count, double *tonality,
                                          size_t tonality_capacity, size_t *frames) {
  // The output pointer and its capacity travel as one braced value, pointer first.
  return shell::push(analyser, samples, count, {tonality, tonality_capacity}, frames);
}

// No samples come in here, so the shell has only the analyser's own state to work from.
pq_status pq_tonality_aures_analyser_finish(pq_tonality_aures_analyser *analyser, double *tonality,
                                            size_t tonality_capacity, size_t *frames) {
  return shell::finish(analyser, {tonality, tonality_capacity}, frames);
}

pq_status pq_tonality_aures_analyser_reset(pq_tonality_aures_analyser *analyser) {
  return shell::reset(analyser);
}

// Takes the address of the handle, unlike reset, which lets the shell change the caller's pointer
// itself.
pq_status pq_tonality_aures_analyser_destroy(pq_tonality_aures_analyser **analyser) {
  return shell::destroy(analyser);
}

}  // extern "C"
