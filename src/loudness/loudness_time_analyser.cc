// The time-varying loudness over a stream: the engine in an object that the
// caller owns, fed chunk by chunk, writing each frame as its instant is
// reached.
#include "core/analyser_checks.h"
#include "core/checks.h"
#include "core/owned.h"
#include "core/workers.h"
#include "loudness/loudness_analysers.h"
#include "loudness/loudness_time_engine.h"
#include "psyquant.h"

// Computes the loudness over time of a stream and hands out each frame in the push that reaches
// its instant. A push first works out how many frames its chunk completes, checks the buffers
// against that number and only then runs the engine, which carries the filter, decay and weighting
// state to the next push. Finish therefore has no frames to write and only closes the recording.
// The slice is working memory for the engine run, and reset clears the engine for a new recording.
struct pq_loudness_time_analyser : pq::analyser_state {
  pq::time_loudness_engine engine;
  pq::time_loudness_slice slice;
  pq::owned_object<pq::worker_pool> pool;  // null without threads
};

// The working memory that the header documents, on x86-64.
#if defined(__x86_64__)
static_assert(sizeof(pq_loudness_time_analyser) == 81800,
              "update the working memory in psyquant.h");
#endif

namespace {

using analyser_t = pq_loudness_time_analyser;

// The checks before anything is run, in the order every push and finish
// makes them after the state tests. `required` frames are due; `frames`
// is already 0.
pq_status check_output(std::size_t required, const double *loudness, std::size_t loudness_capacity,
                       const double *specific, std::size_t specific_capacity, std::size_t *frames) {
  // A null buffer is allowed only with capacity 0. If frames are due, such a buffer then fails the
  // capacity test below, so the engine never writes a frame through a null pointer.
  if ((loudness == nullptr && loudness_capacity != 0) ||
      (specific == nullptr && specific_capacity != 0)) {
    return PQ_ERR_NULL_POINTER;
  }
  std::size_t pattern_values = 0;
  // The order matters: the product is formed before the last comparison uses it, and an overflow
  // counts as too small. For 3 frames the buffers need 3 and 720 values.
  if (loudness_capacity < required ||
      !pq::checked_size_mul(required, pq::kPatternPoints, &pattern_values) ||
      specific_capacity < pattern_values) {
    *frames = required;
    return PQ_ERR_OUTPUT_TOO_SMALL;
  }
  return PQ_OK;
}

}  // namespace

namespace pq {

void skip_leading_silence(pq_loudness_time_analyser *analyser, std::uint64_t samples) {
  // Zero samples must leave the engine unstarted, because the decimation point at sample 0 has
  // then not been passed.
  if (analyser == nullptr || analyser->engine.samples != 0 || samples == 0) return;
  analyser->engine.samples = samples;
  // Any skipped length includes the point at sample 0, so the next point has to continue the decay
  // and the weighting instead of being treated as the first.
  analyser->engine.started = true;
}

}  // namespace pq

extern "C" PQ_API pq_status pq_loudness_time_analyser_create(const pq_stream_settings *settings,
                                                             pq_loudness_time_analyser **analyser) {
  return pq::create_analyser(settings, analyser, pq::sound_field_use::checked,
                             [](analyser_t &made, const pq_stream_settings &valid) {
                               // Starting the threads can fail, so it comes before the engine's
                               // tables and state are set up.
                               const pq_status pool_status = pq::start_workers(
                                   static_cast<std::size_t>(valid.threads), &made.pool);
                               if (pool_status != PQ_OK) return pool_status;
                               pq::start_time_loudness_engine(made.engine, valid.sound_field);
                               return PQ_OK;
                             });
}

extern "C" PQ_API pq_status pq_loudness_time_analyser_push_frames(
    const pq_loudness_time_analyser *analyser, size_t count, size_t *frames) {
  const pq_status open = pq::open_frames_call(analyser, frames);
  if (open != PQ_OK) return open;
  *frames = pq::time_loudness_frames_of(analyser->engine, count);
  return PQ_OK;
}

extern "C" PQ_API pq_status
pq_loudness_time_analyser_finish_frames(const pq_loudness_time_analyser *analyser, size_t *frames) {
  // Every frame has been written by the push that reached it.
  return pq::open_frames_call(analyser, frames);
}

extern "C" PQ_API pq_status pq_loudness_time_analyser_push(
    pq_loudness_time_analyser *analyser, const double *samples, size_t count, double *loudness,
    size_t loudness_capacity, double *specific, size_t specific_capacity, size_t *frames) {
  const pq_status open = pq::open_frames_push(analyser, frames);
  if (open != PQ_OK) return open;
  analyser_t &a = *analyser;
  if (samples == nullptr && count != 0) return PQ_ERR_NULL_POINTER;
  // The count depends on the position in the stream as well as on the chunk. After 1 sample, a
  // chunk of kLoudnessFrameSamples - 1 samples reaches no frame instant, and one sample more
  // reaches the next.
  const std::size_t required = pq::time_loudness_frames_of(a.engine, count);
  const pq_status output_status =
      check_output(required, loudness, loudness_capacity, specific, specific_capacity, frames);
  // Nothing has been fed to the engine yet, so the caller can push the same chunk again with
  // larger buffers.
  if (output_status != PQ_OK) return output_status;
  if (!pq::all_finite(samples, count)) return pq::fail_analyser(a, PQ_ERR_NON_FINITE_INPUT);

  // The frames go straight into the caller's buffers, slice by slice. If a later slice fails,
  // earlier frames may already be there, but the reported count remains 0.
  const pq_status status =
      pq::run_time_loudness(a.engine, a.slice, a.pool.get(), samples, count, loudness, specific);
  if (status != PQ_OK) return pq::fail_analyser(a, status);
  *frames = required;
  return PQ_OK;
}

extern "C" PQ_API pq_status pq_loudness_time_analyser_finish(
    pq_loudness_time_analyser *analyser, double *loudness, size_t loudness_capacity,
    double *specific, size_t specific_capacity, size_t *frames) {
  const pq_status open = pq::open_frames_push(analyser, frames);
  if (open != PQ_OK) return open;
  analyser_t &a = *analyser;
  // With 0 frames due no capacity is too small, so only a null buffer with a nonzero capacity is
  // refused here.
  const pq_status output_status =
      check_output(0, loudness, loudness_capacity, specific, specific_capacity, frames);
  if (output_status != PQ_OK) return output_status;
  // One sample is enough for a result, because the first frame lies at sample 0.
  if (a.engine.samples == 0) return pq::fail_analyser(a, PQ_ERR_INPUT_TOO_SHORT);
  a.finished = true;
  return PQ_OK;
}

extern "C" PQ_API pq_status pq_loudness_time_analyser_reset(pq_loudness_time_analyser *analyser) {
  // Restarting keeps the smoothing poles, threshold factors and sound field, which do not depend
  // on the signal, and clears the filters, temporal state and sample counter.
  return pq::reset_analyser(analyser,
                            [](analyser_t &a) { pq::restart_time_loudness_engine(a.engine); });
}

extern "C" PQ_API pq_status
pq_loudness_time_analyser_destroy(pq_loudness_time_analyser **analyser) {
  return pq::destroy_analyser(analyser);
}
