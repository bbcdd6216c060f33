// The time-varying loudness over a stream: the engine in an object that the
// caller owns, fed chunk by chunk, writing each frame as its instant is
// reached.
#include "core/analyser_shell.h"
#include "loudness/loudness_analysers.h"
#include "loudness/time_analyser.h"
#include "psyquant.h"

namespace {

using shell = pq::analyser_shell<pq::time_engine_traits>;

}  // namespace

namespace pq {

void skip_leading_silence(pq_loudness_time_analyser *analyser, std::uint64_t samples) {
  // A count of 0 must leave `started` false: the decimation point at sample 0 is then still to
  // come and has to run as the recording's first.
  if (analyser == nullptr || analyser->engine.samples != 0 || samples == 0) return;
  analyser->engine.samples = samples;
  // One or more samples from 0 on include the decimation point at sample 0, after which run_steps
  // sets this flag too. Left false, the next point would pass for the first, and
  // weight_total_loudness would skip the interpolated steps leading up to it.
  analyser->engine.started = true;
}

}  // namespace pq

extern "C" PQ_API pq_status pq_loudness_time_analyser_create(const pq_stream_settings *settings,
                                                             pq_loudness_time_analyser **analyser) {
  return shell::create(settings, analyser);
}

pq_status pq_loudness_time_analyser_memory(const pq_stream_settings *settings, size_t *held,
                                           size_t *peak) {
  return shell::memory(settings, held, peak);
}

// The number depends on the position as well as on count, as frames fall on multiples of
// kLoudnessFrameSamples, 0 included: from a fresh start a push of 1 sample gives one frame, and
// the next kLoudnessFrameSamples - 1 samples give none.
extern "C" PQ_API pq_status pq_loudness_time_analyser_push_frames(
    const pq_loudness_time_analyser *analyser, size_t count, size_t *frames) {
  return shell::push_frames(analyser, count, frames);
}

extern "C" PQ_API pq_status
pq_loudness_time_analyser_finish_frames(const pq_loudness_time_analyser *analyser, size_t *frames) {
  return shell::finish_frames(analyser, frames);
}

// The engine ends a successful push with no slice pending, so every frame instant inside the chunk
// is written by then, with kPatternPoints values in specific for each one in loudness.
extern "C" PQ_API pq_status pq_loudness_time_analyser_push(
    pq_loudness_time_analyser *analyser, const double *samples, size_t count, double *loudness,
    size_t loudness_capacity, double *specific, size_t specific_capacity, size_t *frames) {
  return shell::push(analyser, samples, count,
                     {loudness, loudness_capacity, specific, specific_capacity}, frames);
}

extern "C" PQ_API pq_status pq_loudness_time_analyser_finish(
    pq_loudness_time_analyser *analyser, double *loudness, size_t loudness_capacity,
    double *specific, size_t specific_capacity, size_t *frames) {
  return shell::finish(analyser, {loudness, loudness_capacity, specific, specific_capacity},
                       frames);
}

extern "C" PQ_API pq_status pq_loudness_time_analyser_reset(pq_loudness_time_analyser *analyser) {
  return shell::reset(analyser);
}

extern "C" PQ_API pq_status
pq_loudness_time_analyser_destroy(pq_loudness_time_analyser **analyser) {
  return shell::destroy(analyser);
}
