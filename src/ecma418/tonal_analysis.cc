// The one-shot ECMA-418-2 tonality exports: the frame count, and the whole
// signal through the stream engine, its frames written straight into the
// caller's planes.
#include "ecma418/ecma_one_shot.h"
#include "ecma418/tonal.h"
#include "ecma418/tonal_analyser.h"

namespace {

using tonal_one_shot = pq::ecma_one_shot<pq::ecma_tonal_engine_traits, pq_ecma_tonal_frame_count,
                                         pq::kEcmaTonalMinSamples>;

}  // namespace

// Applies the same length limits as ecma_tonal_compute, so a count accepted here is not refused
// there for its length.
pq_status pq_ecma_tonal_frame_count(size_t count, int sample_rate, size_t *frames) {
  if (frames == nullptr) return PQ_ERR_NULL_POINTER;
  *frames = 0;
  if (sample_rate != PQ_SAMPLE_RATE) return PQ_ERR_INVALID_SAMPLE_RATE;
  if (count < pq::kEcmaTonalMinSamples) return PQ_ERR_INPUT_TOO_SHORT;
  if (count > pq::kEcmaTonalMaxSamples) return PQ_ERR_SIZE_OVERFLOW;
  const std::size_t frame_count = pq::ecma_tonal_frame_total(count);
  if (frame_count > pq::kEcmaTonalMaxFrames) return PQ_ERR_SIZE_OVERFLOW;
  *frames = frame_count;
  return PQ_OK;
}

// Plane p of frame f at p * 53 * F + 53 * f. The plane stride is read only
// once the length is accepted, so F is then the frame count.
pq_status pq_ecma_tonal_analysis(const double *signal, size_t count, int sample_rate,
                                 pq_sound_field sound_field, double *planes, size_t planes_capacity,
                                 size_t *frames) {
  const std::size_t plane_stride = pq::kEcmaBands * pq::ecma_tonal_frame_total(count);
  return pq::one_shot<tonal_one_shot>::run(
      pq::one_shot_call<pq::tonal_frames>{signal,
                                          count,
                                          sample_rate,
                                          sound_field,
                                          {planes, planes_capacity, pq::kEcmaBands, plane_stride},
                                          frames});
}
