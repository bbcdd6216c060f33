// Time-varying loudness of a whole signal: the engine fed the signal at
// once, its frames staged and copied out on success.
#include "core/checks.h"
#include "core/one_shot.h"
#include "loudness/loudness_time_engine.h"
#include "loudness/time_analyser.h"
#include "psyquant.h"

namespace {

// `frames` first, then the length, the sound field and the two buffers; the
// frames are staged.
struct time_one_shot
    : pq::one_shot_traits<pq::time_engine_traits, pq::frames_report::zeroed, true, 1> {
  static pq_status check_arguments(const pq::one_shot_call<pq::loudness_frames> &call,
                                   std::size_t *due) {
    const pq_status count_status = pq_loudness_time_frame_count(call.count, call.sample_rate, due);
    if (count_status != PQ_OK) return count_status;
    if (!pq::is_valid_sound_field(call.sound_field)) return PQ_ERR_INVALID_SOUND_FIELD;
    if (call.out.loudness == nullptr || call.out.specific == nullptr) return PQ_ERR_NULL_POINTER;
    return PQ_OK;
  }
};

}  // namespace

extern "C" PQ_API pq_status pq_loudness_time_frame_count(size_t count, int sample_rate,
                                                         size_t *frames) {
  if (frames == nullptr) return PQ_ERR_NULL_POINTER;
  if (sample_rate != PQ_SAMPLE_RATE) return PQ_ERR_INVALID_SAMPLE_RATE;
  if (count > PQ_MAX_SAMPLES) return PQ_ERR_SIZE_OVERFLOW;
  // An empty signal must be refused before the division, since count is unsigned and count - 1
  // would wrap. Frames start at sample 0, so 1 to kLoudnessFrameSamples samples give 1 frame, and
  // one sample more gives 2.
  if (count == 0) return PQ_ERR_INPUT_TOO_SHORT;
  *frames = (count - 1) / pq::kLoudnessFrameSamples + 1;
  return PQ_OK;
}

extern "C" PQ_API pq_status pq_loudness_time(const double *signal, size_t count, int sample_rate,
                                             pq_sound_field sound_field, double *loudness,
                                             size_t loudness_capacity, double *specific,
                                             size_t specific_capacity, size_t *frames) {
  return pq::one_shot<time_one_shot>::run(pq::one_shot_call<pq::loudness_frames>{
      signal,
      count,
      sample_rate,
      sound_field,
      {loudness, loudness_capacity, specific, specific_capacity},
      frames});
}
