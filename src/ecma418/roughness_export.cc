// The one-shot ECMA-418-2 roughness exports: the frame count, and the whole
// signal through the streaming engine, its frames written straight into the
// caller's buffer.
#include "core/checks.h"
#include "core/constants.h"
#include "ecma418/ecma_one_shot.h"
#include "ecma418/roughness.h"
#include "ecma418/roughness_analyser.h"
#include "ecma418/roughness_block.h"
#include "psyquant.h"

namespace {

// Besides the common checks, the length of the block spectra.
struct roughness_one_shot
    : pq::ecma_one_shot<pq::ecma_roughness_engine_traits, pq_ecma_roughness_frame_count,
                        pq::kEcmaRoughnessMinSamples> {
  // The engine keeps one block of spectra at a time, but the store of all
  // of them bounded the length that the analysis accepts, and still does.
  static pq_status check_limits(const pq::one_shot_call<pq::frame_buffer<pq::kEcmaBands>> &call) {
    std::size_t spectrum_values = 0;
    if (!pq::checked_size_mul(pq::ecma_roughness_block_count(call.count),
                              pq::kEcmaBlockSpectrumValues, &spectrum_values) ||
        spectrum_values > PQ_MAX_SAMPLES) {
      return PQ_ERR_SIZE_OVERFLOW;
    }
    return PQ_OK;
  }
};

}  // namespace

extern "C" {

pq_status pq_ecma_roughness_frame_count(size_t count, int sample_rate, size_t *frames) {
  if (frames == nullptr) return PQ_ERR_NULL_POINTER;
  *frames = 0;
  if (sample_rate != pq::kSampleRate) return PQ_ERR_INVALID_SAMPLE_RATE;
  if (count < pq::kEcmaRoughnessMinSamples) return PQ_ERR_INPUT_TOO_SHORT;
  if (count > pq::kEcmaRoughnessMaxSamples) return PQ_ERR_SIZE_OVERFLOW;
  *frames = pq::ecma_roughness_frame_total(count);
  return PQ_OK;
}

pq_status pq_roughness_ecma(const double *signal, size_t count, int sample_rate,
                            pq_sound_field sound_field, double *roughness,
                            size_t roughness_capacity, size_t *frames) {
  return pq::one_shot<roughness_one_shot>::run(pq::one_shot_call<pq::frame_buffer<pq::kEcmaBands>>{
      signal, count, sample_rate, sound_field, {roughness, roughness_capacity}, frames});
}

}  // extern "C"
