/*
 * Turns a stream of samples into one tonality value per overlapping frame, however the input is
 * cut into pushes. Samples collect in a pending buffer; each time it fills, the frame passes
 * through spectrum, component search, residual and loudness ratio, and its second half stays as
 * the start of the next. The stream must be built before the first push, and a restart begins a
 * new recording in the same memory.
 */
#include "tonality_aures/aures_stream.h"

#include <cstring>

#include "core/checks.h"
#include "tonality_aures/aures_constants.h"
#include "tonality_aures/frame_spectrum.h"
#include "tonality_aures/narrow_components.h"
#include "tonality_aures/tonal_residual.h"
#include "tonality_aures/tonality_weighting.h"
#include "tonality_aures/wide_components.h"

namespace pq {
namespace {

// A frame's second half is the next frame's first half.
static_assert(2 * kAuresHopSamples == kAuresFrameSamples);

// Tonality of the frame starting at `frame`; 0 when it has no component.
pq_status analyse_frame(aures_workspace *ws, const double *frame, pq_sound_field sound_field,
                        double *tonality) {
  pq_status rc = analyse_frame_spectrum(ws, frame);
  if (rc != PQ_OK) return rc;

  wide_component wide[AURES_MAX_PEAK_SEARCHES];
  int wide_count = 0;
  rc = find_wide_components(ws, wide, &wide_count);
  if (rc != PQ_OK) return rc;
  rc = find_narrow_components(ws, wide, wide_count);
  if (rc != PQ_OK) return rc;
  // Without components the value is 0 by definition here, so the residual and loudness steps are
  // skipped.
  if (wide_count == 0 && ws->components.count == 0) {
    *tonality = 0.0;
    return PQ_OK;
  }

  rc = complete_component_list(ws, wide, wide_count);
  if (rc != PQ_OK) return rc;
  rc = form_tonal_residual(ws, wide, wide_count);
  if (rc != PQ_OK) return rc;
  double loudness_ratio = 0.0;
  rc = compute_loudness_ratio(ws, sound_field, &loudness_ratio);
  if (rc != PQ_OK) return rc;
  return frame_tonality(ws, loudness_ratio, tonality);
}

// The frame's value, finite and not negative, or a failure.
pq_status checked_frame(aures_stream &stream, const double *frame, double *tonality) {
  double value = 0.0;
  const pq_status rc = analyse_frame(&stream.workspace, frame, stream.sound_field, &value);
  if (rc != PQ_OK) return rc;
  // The comparison alone would let NaN through, hence the finite check; the output is written only
  // once both pass.
  if (!is_finite_double(value) || value < 0.0) return PQ_ERR_NUMERICAL;
  *tonality = value;
  return PQ_OK;
}

}  // namespace

pq_status aures_stream_build(aures_stream &stream, pq_sound_field sound_field) {
  stream.sound_field = sound_field;
  const pq_status rc = aures_workspace_create(stream.workspace);
  if (rc != PQ_OK) return rc;
  stream.pending = allocate_array<double>(kAuresFrameSamples);
  if (!stream.pending) return PQ_ERR_NO_MEMORY;
  aures_stream_restart(stream);
  return PQ_OK;
}

// Clearing the counters is enough: held marks how much of pending is valid, so old samples are
// overwritten before a frame is read.
void aures_stream_restart(aures_stream &stream) {
  stream.held = 0;
  stream.samples_seen = 0;
}

std::size_t aures_stream_push_frames(const aures_stream &stream, std::size_t count) {
  const std::size_t missing = kAuresFrameSamples - stream.held;
  // Also keeps the unsigned subtraction below from wrapping. From an empty buffer, 24000 samples
  // give (24000 - 12000) / 6000 + 1 = 3 frames.
  if (count < missing) return 0;
  return (count - missing) / kAuresHopSamples + 1;
}

pq_status aures_stream_push(aures_stream &stream, const double *samples, std::size_t count,
                            double *out, std::size_t *written) {
  stream.samples_seen += count;
  double *pending = stream.pending.get();
  std::size_t used = 0;
  while (used < count) {
    const std::size_t missing = kAuresFrameSamples - stream.held;
    // With 6000 held, a push of 7000 takes 6000, completes a frame, then takes the last 1000 and
    // leaves 7000 held.
    const std::size_t take = count - used < missing ? count - used : missing;
    std::memcpy(pending + stream.held, samples + used, take * sizeof(double));
    stream.held += take;
    used += take;
    if (stream.held < kAuresFrameSamples) break;
    // *written is not reset here, so values are appended after those already counted.
    const pq_status rc = checked_frame(stream, pending, out + *written);
    if (rc != PQ_OK) return rc;
    ++*written;
    // The halves do not overlap, as the assertion on hop and frame length guarantees, so memcpy is
    // allowed.
    std::memcpy(pending, pending + kAuresHopSamples,
                (kAuresFrameSamples - kAuresHopSamples) * sizeof(double));
    stream.held = kAuresFrameSamples - kAuresHopSamples;
  }
  return PQ_OK;
}

}  // namespace pq
