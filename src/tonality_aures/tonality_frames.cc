/*
 * Computes one tonality value per hop of a signal, running the frames in order through a single
 * workspace. For each frame the spectrum is formed first, then wide components are searched before
 * narrow ones, and the completed list drives the residual, its loudness ratio and the final
 * weighting. The steps communicate through the workspace, so their order matters. The first
 * non-zero step result ends the whole run.
 */
#include "tonality_aures/tonality_frames.h"

#include "tonality_aures/aures_constants.h"
#include "tonality_aures/aures_workspace.h"
#include "tonality_aures/frame_spectrum.h"
#include "tonality_aures/narrow_components.h"
#include "tonality_aures/tonal_residual.h"
#include "tonality_aures/tonality_weighting.h"
#include "tonality_aures/wide_components.h"

namespace pq {
namespace {

// The two resource failures differ only in bit 2 of their codes.
constexpr int kResourceCodeBit = 4;
// aures_status_of_result clears this bit to catch both failures with one comparison, which holds
// only while the codes keep this relation.
static_assert((AURES_ERR_MEMORY & ~kResourceCodeBit) == AURES_ERR_PLAN);

// Tonality of the frame starting at `frame`; 0 when it has no component.
int analyse_frame(aures_workspace *ws, const double *frame, pq_sound_field sound_field,
                  double *tonality) {
  int rc = analyse_frame_spectrum(ws, frame);
  if (rc != 0) return rc;

  wide_component wide[AURES_MAX_PEAK_SEARCHES];
  int wide_count = 0;
  rc = find_wide_components(ws, wide, &wide_count);
  if (rc != 0) return rc;
  rc = find_narrow_components(ws, wide, wide_count);
  if (rc != 0) return rc;
  if (wide_count == 0 && ws->components.count == 0) {
    *tonality = 0.0;
    return 0;
  }

  rc = complete_component_list(ws, wide, wide_count);
  if (rc != 0) return rc;
  // Must precede frame_tonality, which takes its noise powers from the residual levels this leaves
  // in level_spectrum.
  rc = form_tonal_residual(ws, wide, wide_count);
  if (rc != 0) return rc;
  double loudness_ratio = 0.0;
  rc = compute_loudness_ratio(ws, sound_field, &loudness_ratio);
  if (rc != 0) return rc;
  return frame_tonality(ws, loudness_ratio, tonality);
}

}  // namespace

int aures_tonality_frames(const double *signal, std::size_t count, pq_sound_field sound_field,
                          double *result) {
  // Relies on count >= AURES_FRAME; a smaller count would wrap the unsigned subtraction.
  const std::size_t frames = (count - AURES_FRAME) / AURES_HOP + 1;
  aures_workspace ws;
  const int rc = aures_workspace_create(&ws);
  if (rc != 0) return rc;
  for (std::size_t k = 0; k < frames; ++k) {
    const int frame_rc = analyse_frame(&ws, signal + k * AURES_HOP, sound_field, &result[k]);
    if (frame_rc != 0) {
      aures_workspace_release(&ws);
      return frame_rc;
    }
  }
  aures_workspace_release(&ws);
  return static_cast<int>(frames);
}

pq_status aures_status_of_result(int rc, std::size_t frames) {
  if (rc < 0 && (rc & ~kResourceCodeBit) == AURES_ERR_PLAN) return PQ_ERR_NO_MEMORY;
  // The sign is tested first because a negative rc would turn into a huge value in the cast.
  if (rc < 0 || static_cast<std::size_t>(rc) != frames) return PQ_ERR_NUMERICAL;
  return PQ_OK;
}

}  // namespace pq
