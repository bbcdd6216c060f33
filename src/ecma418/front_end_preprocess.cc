// Fade-in, zero lead, optional zero tail and the outer and middle ear filter
// over a whole signal, into a new array: the resumable pre-processor run
// once over the signal and once over the tail.
#include <cstdlib>
#include <limits>

#include "core/checks.h"
#include "core/owned.h"
#include "ecma418/front_end.h"

namespace pq {
namespace {

constexpr std::size_t kMaxTotalSamples = PQ_MAX_SAMPLES;
constexpr std::size_t kSizeMax = std::numeric_limits<std::size_t>::max();

// Length of the pre-processed array, or a failure status.
pq_status preprocessed_length(std::size_t count, std::size_t lead_zeros, std::size_t hop,
                              int pad_to_hops, std::size_t *total) {
  if (count > kSizeMax - lead_zeros) return PQ_ERR_SIZE_OVERFLOW;
  std::size_t length = count + lead_zeros;
  if (pad_to_hops != 0) {
    if (length > kSizeMax - hop) return PQ_ERR_SIZE_OVERFLOW;
    // The lead is counted once more inside the rounded-up term, so the tail
    // is never shorter than the lead.
    const std::size_t padded = hop * ((length + hop - 1) / hop);
    if (padded > kSizeMax - lead_zeros) return PQ_ERR_SIZE_OVERFLOW;
    length = lead_zeros + padded;
  }
  if (length > kMaxTotalSamples) return PQ_ERR_SIZE_OVERFLOW;
  *total = length;
  return PQ_OK;
}

}  // namespace

pq_status ecma_preprocess(const double *signal, std::size_t count, std::size_t lead_zeros,
                          std::size_t hop, int pad_to_hops, int sound_field, double **out_signal,
                          std::size_t *out_count) {
  if (out_signal == nullptr || out_count == nullptr) return PQ_ERR_NULL_POINTER;
  *out_signal = nullptr;
  *out_count = 0;
  if (!is_valid_sound_field(sound_field)) return PQ_ERR_INVALID_ARGUMENT;
  if (lead_zeros < 2 || hop == 0) return PQ_ERR_INVALID_ARGUMENT;
  if (lead_zeros < hop) return PQ_ERR_INVALID_ARGUMENT;
  if (count < kEcmaFadeInSamples) return PQ_ERR_INPUT_TOO_SHORT;
  std::size_t total = 0;
  const pq_status length_status = preprocessed_length(count, lead_zeros, hop, pad_to_hops, &total);
  if (length_status != PQ_OK) return length_status;
  const pq_status signal_status = check_signal(signal, count, PQ_SAMPLE_RATE);
  if (signal_status != PQ_OK) return signal_status;

  owned_array<double> array = allocate_zeroed<double>(total);
  if (!array) return PQ_ERR_NO_MEMORY;
  ecma_preprocessor preprocessor;
  ecma_preprocessor_init(&preprocessor, sound_field, lead_zeros);
  std::size_t consumed = 0;
  std::size_t written = 0;
  pq_status status =
      ecma_preprocessor_run(&preprocessor, signal, count, array.get(), total, &consumed, &written);
  if (status == PQ_OK) {
    status = ecma_preprocessor_zeros(&preprocessor, total - written, array.get() + written);
  }
  if (status != PQ_OK) return status;
  *out_signal = array.release();
  *out_count = total;
  return PQ_OK;
}

}  // namespace pq
