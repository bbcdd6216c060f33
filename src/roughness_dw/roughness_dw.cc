// The one-shot exports of the roughness after Daniel and Weber: the frame
// count, and the whole signal through the stream engine.
#include "core/constants.h"
#include "core/one_shot.h"
#include "core/window_analyser.h"
#include "psyquant.h"
#include "roughness_dw/dw_analyser.h"
#include "roughness_dw/dw_constants.h"

namespace {

using dw_one_shot = pq::window_one_shot<pq::dw_engine_traits, pq_roughness_frame_count>;

}  // namespace

extern "C" {

pq_status pq_roughness_frame_count(size_t count, int sample_rate, size_t *frames) {
  if (frames == nullptr) return PQ_ERR_NULL_POINTER;
  if (sample_rate != PQ_SAMPLE_RATE) return PQ_ERR_INVALID_SAMPLE_RATE;
  if (count > pq::kLongestIntCountSignal) return PQ_ERR_SIZE_OVERFLOW;
  if (count < pq::kDwFrameSamples) return PQ_ERR_INPUT_TOO_SHORT;
  *frames = (count - pq::kDwFrameSamples) / pq::kDwHopSamples + 1;
  return PQ_OK;
}

pq_status pq_roughness_dw(const double *signal, size_t count, int sample_rate, double *roughness,
                          size_t roughness_capacity, size_t *frames) {
  return pq::one_shot<dw_one_shot>::run(pq::one_shot_call<pq::frame_buffer<1>>{
      signal, count, sample_rate, 0, {roughness, roughness_capacity}, frames});
}

}  // extern "C"
