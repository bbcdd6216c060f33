// The one-shot exports of the roughness after Daniel and Weber: the frame
// count, and the whole signal through the stream engine.
#include "core/analyser_checks.h"
#include "core/checks.h"
#include "core/constants.h"
#include "core/window_one_shot.h"
#include "psyquant.h"
#include "roughness_dw/dw_constants.h"
#include "roughness_dw/dw_engine.h"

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
  if (roughness == nullptr || frames == nullptr || signal == nullptr) return PQ_ERR_NULL_POINTER;
  std::size_t n = 0;
  pq_status status = pq_roughness_frame_count(count, sample_rate, &n);
  if (status != PQ_OK) return status;
  if (roughness_capacity < n) {
    *frames = n;
    return PQ_ERR_OUTPUT_TOO_SMALL;
  }
  status = pq::check_signal(signal, count, sample_rate);
  if (status != PQ_OK) return status;
  return pq::run_window_stream_once<pq::dw_engine, pq::dw_engine_push>(
      signal, count, n,
      [](pq::dw_engine &engine) { return pq::dw_engine_create(engine, pq::one_shot_settings(0)); },
      roughness, frames);
}

}  // extern "C"
