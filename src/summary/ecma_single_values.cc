// Time-dependent and representative values of the ECMA-418-2 tonality and
// roughness, from the frames the analyses write.
#include <cstddef>

#include "core/checks.h"
#include "core/owned.h"
#include "psyquant.h"
#include "summary/ecma_frames.h"
#include "summary/percentile.h"

namespace {

using pq::summary::frames_addressable;
using pq::summary::frames_finite;
using pq::summary::kFirstSettledRoughnessFrame;
using pq::summary::kFirstSettledTonalFrame;

// Only frames whose tonality exceeds this count towards the representative
// value.
constexpr double kTonalityFloorTu = 0.02;
constexpr double kRoughnessPercentile = 90.0;

}  // namespace

extern "C" {

// Tonality of a frame is its largest band value, and the frequency reported is the one of that
// same band. The frequency output may be null, but the frequency input is still required and
// checked for finite values.
PQ_API pq_status pq_ecma_tonality_per_frame(const double *specific_tonality,
                                            const double *tonal_frequency_hz, size_t frame_stride,
                                            size_t frames, double *tonality, double *frequency_hz,
                                            size_t capacity) {
  if (specific_tonality == nullptr || tonal_frequency_hz == nullptr || tonality == nullptr) {
    return PQ_ERR_NULL_POINTER;
  }
  if (frame_stride < PQ_ECMA_BANDS) return PQ_ERR_INVALID_ARGUMENT;
  if (capacity < frames) return PQ_ERR_OUTPUT_TOO_SMALL;
  // Has to come before the finite checks, which step through the input by f * frame_stride.
  if (!frames_addressable(frame_stride, frames)) return PQ_ERR_SIZE_OVERFLOW;
  if (!frames_finite(specific_tonality, frame_stride, frames) ||
      !frames_finite(tonal_frequency_hz, frame_stride, frames)) {
    return PQ_ERR_NON_FINITE_INPUT;
  }
  for (std::size_t f = 0; f < frames; ++f) {
    const double *specific = specific_tonality + f * frame_stride;
    const double *frequency = tonal_frequency_hz + f * frame_stride;
    // The largest value, the lowest band on ties.
    std::size_t strongest = 0;
    // Band 0 is the starting candidate and only a strictly larger value replaces it, so a frame of
    // equal values, such as all zeros, reports the frequency of band 0.
    for (std::size_t band = 1; band < PQ_ECMA_BANDS; ++band) {
      if (specific[band] > specific[strongest]) strongest = band;
    }
    tonality[f] = specific[strongest];
    if (frequency_hz != nullptr) frequency_hz[f] = frequency[strongest];
  }
  return PQ_OK;
}

// Mean over the settled frames above the floor; the others add neither to the sum nor to the
// divisor. Settled values 0.01, 0.02, 0.05 and 0.07 give (0.05 + 0.07) / 2 = 0.06, as 0.02 itself
// does not exceed the floor.
PQ_API pq_status pq_ecma_tonality_representative(const double *tonality, size_t frames,
                                                 double *representative) {
  if (tonality == nullptr || representative == nullptr) return PQ_ERR_NULL_POINTER;
  // Only an empty input is too short here. With 1 to 57 frames the loop below never runs and the
  // result is 0, whereas the roughness counterpart refuses a signal without settled frames.
  if (frames == 0) return PQ_ERR_INPUT_TOO_SHORT;
  if (!pq::all_finite(tonality, frames)) return PQ_ERR_NON_FINITE_INPUT;
  double sum = 0.0;
  std::size_t counted = 0;
  for (std::size_t f = kFirstSettledTonalFrame; f < frames; ++f) {
    if (!(tonality[f] > kTonalityFloorTu)) continue;
    sum += tonality[f];
    ++counted;
  }
  *representative = counted == 0 ? 0.0 : sum / static_cast<double>(counted);
  return PQ_OK;
}

// The frames lie without gaps, so the stride is the band count itself and no stride argument needs
// checking.
PQ_API pq_status pq_ecma_roughness_per_frame(const double *specific, size_t frames,
                                             double *roughness, size_t capacity) {
  if (specific == nullptr || roughness == nullptr) return PQ_ERR_NULL_POINTER;
  if (capacity < frames) return PQ_ERR_OUTPUT_TOO_SMALL;
  if (!frames_addressable(PQ_ECMA_BANDS, frames)) return PQ_ERR_SIZE_OVERFLOW;
  if (!frames_finite(specific, PQ_ECMA_BANDS, frames)) return PQ_ERR_NON_FINITE_INPUT;
  for (std::size_t f = 0; f < frames; ++f) {
    roughness[f] = pq::summary::half_band_sum(specific + f * PQ_ECMA_BANDS);
  }
  return PQ_OK;
}

PQ_API pq_status pq_ecma_roughness_representative(const double *roughness, size_t frames,
                                                  double *representative) {
  if (roughness == nullptr || representative == nullptr) return PQ_ERR_NULL_POINTER;
  // Frame 15 is the first that counts, so 15 frames are refused and 16 leave one value to sort.
  if (frames <= kFirstSettledRoughnessFrame) return PQ_ERR_INPUT_TOO_SHORT;
  if (!pq::all_finite(roughness, frames)) return PQ_ERR_NON_FINITE_INPUT;
  const std::size_t settled = frames - kFirstSettledRoughnessFrame;
  double *sorted_values = nullptr;
  // The percentile needs ascending values. Sorting a copy leaves the caller's frames in time
  // order.
  const pq_status copied =
      pq::summary::sorted_copy(roughness + kFirstSettledRoughnessFrame, settled, &sorted_values);
  if (copied != PQ_OK) return copied;
  // Takes ownership of the copy, which is then released on return, after the percentile has been
  // read from it.
  const pq::owned_array<double> sorted(sorted_values);
  *representative = pq::summary::percentile_of_sorted(sorted.get(), settled, kRoughnessPercentile);
  return PQ_OK;
}

}  // extern "C"
