// Whole-array forms of the front end stages. The pre-processing: fade-in,
// zero lead, optional zero tail and the outer and middle ear filter over a
// whole signal, into a new array, the resumable pre-processor run once over
// the signal and once over the tail. One band filter from rest, and the
// block loudness of a whole band signal.
#include "ecma418/front_end_whole.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/checks.h"
#include "core/owned.h"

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

pq_status ecma_auditory_filter(const double *input, std::size_t count, std::size_t band,
                               double *output) {
  if (input == nullptr || output == nullptr) return PQ_ERR_NULL_POINTER;
  ecma_band_filter filter;
  const pq_status made = ecma_band_filter_init(&filter, band);
  if (made != PQ_OK) return made;
  return ecma_band_filter_run(&filter, input, count, output);
}

pq_status ecma_block_loudness(const double *band_signal, std::size_t count, std::size_t first_start,
                              std::size_t block_length, std::size_t hop, std::size_t block_count,
                              std::size_t band, double *out) {
  if (band_signal == nullptr || out == nullptr) return PQ_ERR_NULL_POINTER;
  if (block_length < 2 || hop == 0 || block_count == 0 || band >= kEcmaBands) {
    return PQ_ERR_INVALID_ARGUMENT;
  }
  std::size_t last_offset = 0;
  if (!checked_size_mul(block_count - 1, hop, &last_offset)) return PQ_ERR_SIZE_OVERFLOW;
  if (first_start > std::numeric_limits<std::size_t>::max() - last_offset) {
    return PQ_ERR_SIZE_OVERFLOW;
  }
  const std::size_t last = first_start + last_offset;
  if (last >= count || count - last < block_length) return PQ_ERR_INPUT_TOO_SHORT;

  const double length = static_cast<double>(block_length);
  for (std::size_t k = 0; k < block_count; ++k) {
    const double *block = band_signal + first_start + k * hop;
    double sum = 0.0;
    for (std::size_t i = 0; i < block_length; ++i) {
      const double x = block[i];
      if (x > 0.0) sum = sum + x * x;
    }
    if (!is_finite_double(sum)) return PQ_ERR_NUMERICAL;
    const double rms = std::sqrt((sum + sum) / length);
    out[k] = ecma_specific_loudness(band, rms);
    if (!is_finite_double(out[k])) return PQ_ERR_NUMERICAL;
  }
  return PQ_OK;
}

}  // namespace pq
