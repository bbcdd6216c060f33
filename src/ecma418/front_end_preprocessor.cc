// The resumable pre-processor: zero lead, fade-in and the outer and middle
// ear filter, section states carried from one call to the next.
#include <algorithm>
#include <cmath>

#include "core/checks.h"
#include "core/constants.h"
#include "ecma418/front_end.h"

namespace pq {
namespace {

constexpr double kFadeInSamples = static_cast<double>(kEcmaFadeInSamples);

// Copies recording samples, raising those among the first 5 ms with a
// half-period raised cosine (so the recording's first sample becomes 0).
// `position` is the index of input[0] in the recording.
void copy_with_fade_in(const double *input, std::size_t count, std::uint64_t position,
                       double *out) {
  std::size_t i = 0;
  for (; i < count && position + i < kEcmaFadeInSamples; ++i) {
    const double n = static_cast<double>(position + i);
    const double weight = 0.5 - 0.5 * std::cos((n * kPi) / kFadeInSamples);
    out[i] = weight * input[i];
  }
  if (out != input) std::copy(input + i, input + count, out + i);
}

// One second-order section in transposed direct form II over x, in place,
// from the state (s1, s2) left by the previous call. Stops with
// PQ_ERR_NUMERICAL at the first output that is not finite.
pq_status run_section(const double (&section)[5], double &s1_state, double &s2_state, double *x,
                      std::size_t length) {
  const double b0 = section[0];
  const double b1 = section[1];
  const double b2 = section[2];
  const double a1 = section[3];
  const double a2 = section[4];
  double s1 = s1_state;
  double s2 = s2_state;
  pq_status status = PQ_OK;
  for (std::size_t i = 0; i < length; ++i) {
    const double in = x[i];
    const double y = b0 * in + s1;
    x[i] = y;
    s1 = (b1 * in - a1 * y) + s2;
    s2 = b2 * in - a2 * y;
    if (!is_finite_double(y)) {
      status = PQ_ERR_NUMERICAL;
      break;
    }
  }
  s1_state = s1;
  s2_state = s2;
  return status;
}

// The ear filter cascade over `length` samples in place. Each section runs
// over the whole piece before the next: the same arithmetic, sample for
// sample, as running each section over the whole recording.
pq_status run_cascade(ecma_preprocessor *p, double *x, std::size_t length) {
  for (std::size_t s = p->first_section; s < kEcmaOuterMiddleEarSectionCount; ++s) {
    const pq_status status =
        run_section(kEcmaOuterMiddleEarSections[s], p->s1[s], p->s2[s], x, length);
    if (status != PQ_OK) return status;
  }
  return PQ_OK;
}

// Writes the lead zeros still owed that fit in `room`; returns their number.
std::size_t write_lead(ecma_preprocessor *p, double *out, std::size_t room) {
  const std::size_t lead = p->lead_left < room ? static_cast<std::size_t>(p->lead_left) : room;
  std::fill(out, out + lead, 0.0);
  p->lead_left -= lead;
  return lead;
}

}  // namespace

pq_status ecma_preprocessor_init(ecma_preprocessor *p, int sound_field, std::uint64_t lead_zeros) {
  if (p == nullptr) return PQ_ERR_NULL_POINTER;
  if (!is_valid_sound_field(sound_field)) return PQ_ERR_INVALID_ARGUMENT;
  p->first_section = sound_field == PQ_FIELD_DIFFUSE ? kEcmaDiffuseFieldFirstSection : 0;
  p->lead_left = lead_zeros;
  p->faded_samples = 0;
  for (std::size_t s = 0; s < kEcmaOuterMiddleEarSectionCount; ++s) {
    p->s1[s] = 0.0;
    p->s2[s] = 0.0;
  }
  return PQ_OK;
}

pq_status ecma_preprocessor_run(ecma_preprocessor *p, const double *input, std::size_t count,
                                double *out, std::size_t room, std::size_t *consumed,
                                std::size_t *written) {
  const std::size_t lead = write_lead(p, out, room);
  *consumed = 0;
  *written = lead;
  if (p->lead_left != 0) return PQ_OK;
  const std::size_t taken = std::min(count, room - lead);
  double *filtered = out + lead;
  copy_with_fade_in(input, taken, p->faded_samples, filtered);
  const std::uint64_t fade_left = kEcmaFadeInSamples - p->faded_samples;
  p->faded_samples += taken < fade_left ? taken : fade_left;
  *consumed = taken;
  *written = lead + taken;
  return run_cascade(p, filtered, taken);
}

pq_status ecma_preprocessor_zeros(ecma_preprocessor *p, std::size_t count, double *out) {
  const std::size_t lead = write_lead(p, out, count);
  // The zeros are the ear filter's input; their fade weight would not
  // change them.
  std::fill(out + lead, out + count, 0.0);
  return run_cascade(p, out + lead, count - lead);
}

}  // namespace pq
