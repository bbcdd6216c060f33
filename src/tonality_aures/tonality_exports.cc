// The one-shot exports of the Aures tonality: the frame count, and the whole
// signal through the stream engine.
#include "core/checks.h"
#include "core/constants.h"
#include "core/one_shot.h"
#include "core/window_analyser.h"
#include "psyquant.h"
#include "tonality_aures/aures_analyser.h"
#include "tonality_aures/aures_constants.h"

namespace {

using aures_one_shot = pq::window_one_shot<pq::aures_engine_traits, pq_tonality_frame_count>;

}  // namespace

extern "C" {

PQ_API pq_status pq_tonality_frame_count(size_t count, int sample_rate, size_t *frames) {
  // The checks run in a fixed order that decides which error wins when several apply, and *frames
  // is written only after all have passed.
  if (frames == nullptr) return PQ_ERR_NULL_POINTER;
  if (sample_rate != PQ_SAMPLE_RATE) return PQ_ERR_INVALID_SAMPLE_RATE;
  if (count > pq::kLongestIntCountSignal) return PQ_ERR_SIZE_OVERFLOW;
  // Keeps the unsigned subtraction below from wrapping; a count of exactly kAuresFrameSamples
  // gives 0 / hop + 1 = 1 frame, and a trailing partial hop adds none.
  if (count < pq::kAuresFrameSamples) return PQ_ERR_INPUT_TOO_SHORT;
  *frames = (count - pq::kAuresFrameSamples) / pq::kAuresHopSamples + 1;
  return PQ_OK;
}

PQ_API pq_status pq_tonality_aures(const double *signal, size_t count, int sample_rate,
                                   pq_sound_field sound_field, double *tonality,
                                   size_t tonality_capacity, size_t *frames) {
  // The alias carries pq_tonality_frame_count as a template argument, so that function's signature
  // must keep fitting the template.
  return pq::one_shot<aures_one_shot>::run(pq::one_shot_call<pq::frame_buffer<1>>{
      signal, count, sample_rate, sound_field, {tonality, tonality_capacity}, frames});
}

}  // extern "C"
