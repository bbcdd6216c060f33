// Fade-in, zero lead, optional zero tail and the outer and middle ear filter.
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/checks.h"
#include "ecma418/front_end.h"

namespace pq {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kFadeInSamples = 240.0;
constexpr std::size_t kMaxTotalSamples = PQ_MAX_SAMPLES;
constexpr std::size_t kSizeMax = std::numeric_limits<std::size_t>::max();

// Length of the pre-processed array, or a failure status.
pq_status preprocessed_length(std::size_t count, std::size_t lead_zeros, std::size_t hop,
                              int pad_to_hops, std::size_t *total) {
  if (count > kSizeMax - lead_zeros) return PQ_ERR_SIZE_OVERFLOW;
  std::size_t length = count + lead_zeros;
  if (pad_to_hops != 0) {
    if (length > kSizeMax - hop) return PQ_ERR_SIZE_OVERFLOW;
    const std::size_t padded = hop * ((length + hop - 1) / hop);
    if (padded > kSizeMax - lead_zeros) return PQ_ERR_SIZE_OVERFLOW;
    length = lead_zeros + padded;
  }
  if (length > kMaxTotalSamples) return PQ_ERR_SIZE_OVERFLOW;
  *total = length;
  return PQ_OK;
}

// Copies the signal behind the lead, raising the first 5 ms with a
// half-period raised cosine (so the first sample becomes 0).
void copy_with_fade_in(const double *signal, std::size_t count, double *r) {
  for (std::size_t i = 0; i < ECMA_FADE_IN_SAMPLES; ++i) {
    const double weight = 0.5 - 0.5 * std::cos((static_cast<double>(i) * kPi) / kFadeInSamples);
    r[i] = weight * signal[i];
  }
  for (std::size_t i = ECMA_FADE_IN_SAMPLES; i < count; ++i) r[i] = signal[i];
}

// One second-order section in transposed direct form II, from rest, in place.
bool run_section(const double (&section)[5], double *x, std::size_t length) {
  const double b0 = section[0];
  const double b1 = section[1];
  const double b2 = section[2];
  const double a1 = section[3];
  const double a2 = section[4];
  double s1 = 0.0;
  double s2 = 0.0;
  for (std::size_t i = 0; i < length; ++i) {
    const double in = x[i];
    const double y = b0 * in + s1;
    x[i] = y;
    s1 = (b1 * in - a1 * y) + s2;
    s2 = b2 * in - a2 * y;
    if (!is_finite_double(y)) return false;
  }
  return true;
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
  if (count < ECMA_FADE_IN_SAMPLES) return PQ_ERR_INPUT_TOO_SHORT;
  std::size_t total = 0;
  const pq_status length_status = preprocessed_length(count, lead_zeros, hop, pad_to_hops, &total);
  if (length_status != PQ_OK) return length_status;
  const pq_status signal_status = check_signal(signal, count, PQ_SAMPLE_RATE);
  if (signal_status != PQ_OK) return signal_status;

  double *array = static_cast<double *>(std::calloc(total, sizeof(double)));
  if (array == nullptr) return PQ_ERR_NO_MEMORY;
  double *r = array + lead_zeros;
  const std::size_t filtered_length = total - lead_zeros;
  copy_with_fade_in(signal, count, r);

  const std::size_t first_section =
      sound_field == PQ_FIELD_DIFFUSE ? ECMA_DIFFUSE_FIELD_FIRST_SECTION : 0;
  for (std::size_t s = first_section; s < ECMA_OUTER_MIDDLE_EAR_SECTION_COUNT; ++s) {
    if (!run_section(ECMA_OUTER_MIDDLE_EAR_SECTIONS[s], r, filtered_length)) {
      std::free(array);
      return PQ_ERR_NUMERICAL;
    }
  }
  *out_signal = array;
  *out_count = total;
  return PQ_OK;
}

}  // namespace pq
