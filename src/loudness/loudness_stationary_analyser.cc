// The stationary loudness over a stream: the analyser shell over the
// engine, measuring every chunk, with the loudness of the whole recording
// from the finish call.
#include "core/analyser_shell.h"
#include "loudness/loudness_analysers.h"
#include "loudness/stationary_analyser.h"
#include "psyquant.h"

namespace {

using shell = pq::recording_shell<pq::stationary_engine_traits>;

}  // namespace

namespace pq {

void skip_leading_silence(pq_loudness_stationary_analyser *analyser, std::uint64_t samples) {
  // Null is ignored, and so is an analyser whose counter has already moved. A count of 0 needs no
  // test of its own here, since it would only store 0 over 0.
  if (analyser == nullptr || analyser->engine.samples != 0) return;
  analyser->engine.samples = samples;
}

}  // namespace pq

extern "C" PQ_API pq_status pq_loudness_stationary_analyser_create(
    const pq_stream_settings *settings, pq_loudness_stationary_analyser **analyser) {
  return shell::create(settings, analyser);
}

// Works from the settings alone, with no analyser passed in, so a caller can ask before creating
// one.
extern "C" PQ_API pq_status pq_loudness_stationary_analyser_memory(
    const pq_stream_settings *settings, size_t *held, size_t *peak) {
  return shell::memory(settings, held, peak);
}

// Hands back only a status, so a caller needs no output buffers while streaming, whatever the
// chunk size.
extern "C" PQ_API pq_status pq_loudness_stationary_analyser_push(
    pq_loudness_stationary_analyser *analyser, const double *samples, size_t count) {
  return shell::push(analyser, samples, count);
}

extern "C" PQ_API pq_status
pq_loudness_stationary_analyser_finish(pq_loudness_stationary_analyser *analyser, double *loudness,
                                       double *specific, size_t specific_capacity) {
  // The braces fill the result by position, in the same order as in pq_loudness_stationary. Both
  // loudness and specific are double pointers, so swapping them would still compile.
  return shell::finish(analyser, {loudness, specific, specific_capacity});
}

extern "C" PQ_API pq_status
pq_loudness_stationary_analyser_reset(pq_loudness_stationary_analyser *analyser) {
  return shell::reset(analyser);
}

extern "C" PQ_API pq_status
pq_loudness_stationary_analyser_destroy(pq_loudness_stationary_analyser **analyser) {
  return shell::destroy(analyser);
}
