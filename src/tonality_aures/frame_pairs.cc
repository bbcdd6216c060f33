/*
 * Carries frames through the lane transforms and back, using the workspace as a one-frame staging
 * area. A pair is windowed and transformed, each frame's spectra are copied out, and its residual
 * spectrum goes back into a lane that is no longer needed. One backward call then serves the whole
 * group. Since the workspace holds one frame's spectra, a residual must be put before the next
 * frame is taken.
 */
#include "tonality_aures/frame_pairs.h"

#include "tonality_aures/tonal_residual.h"

namespace pq {

namespace {

// Each point stores the real parts of all lanes, then their imaginary parts kLanes doubles later.
constexpr std::size_t kPointDoubles = 2 * kLanes;

// The lane of the scaled spectrum of frame `which` of a pair.
std::size_t scaled_lane_of(std::size_t which) { return 2 * which; }

// The lane of the residual of frame k of a group: the first pair's in their
// scaled lanes, the second pair's in the first pair's plain lanes.
std::size_t residual_lane_of(std::size_t k) { return scaled_lane_of(k % 2) + k / 2; }

void window_frame(aures_workspace &ws, const double *frame) {
  for (std::size_t i = 0; i < kAuresFrameSamples; ++i) {
    ws.windowed_frame[i] = ws.hann_window[i] * frame[i];
  }
}

}  // namespace

pq_status transform_frame_pair(const aures_workspace &ws, cfft_lanes_plan plan, const double *first,
                               const double *second, double *lanes) {
  const double *window = ws.hann_window.get();
  for (std::size_t i = 0; i < kAuresFrameSamples; ++i) {
    const double windowed_first = window[i] * first[i];
    const double windowed_second = window[i] * second[i];
    double *point = lanes + kPointDoubles * i;
    // Scaling the already windowed sample repeats the scalar path's order of multiplication, so
    // the rounding matches.
    point[0] = windowed_first * ws.amplitude_scale;
    point[1] = windowed_first;
    point[2] = windowed_second * ws.amplitude_scale;
    point[3] = windowed_second;
    // The samples are real; the in-place transform would otherwise read stale imaginary parts.
    point[4] = 0.0;
    point[5] = 0.0;
    point[6] = 0.0;
    point[7] = 0.0;
  }
  return cfft_forward_lanes(plan, lanes, 1.0);
}

void take_frame_of_pair(aures_workspace &ws, const double *lanes, std::size_t which) {
  const std::size_t scaled_lane = scaled_lane_of(which);
  const std::size_t plain_lane = scaled_lane + 1;
  double *scaled = ws.scaled_spectrum.get();
  double *plain = ws.frame_spectrum.get();
  for (std::size_t i = 0; i < kAuresFrameSamples; ++i) {
    const double *point = lanes + kPointDoubles * i;
    scaled[2 * i] = point[scaled_lane];
    scaled[2 * i + 1] = point[kLanes + scaled_lane];
    plain[2 * i] = point[plain_lane];
    plain[2 * i + 1] = point[kLanes + plain_lane];
  }
}

void put_residual_in_group(const aures_workspace &ws, double *lanes, std::size_t k) {
  // Frames 0 to 3 map to lanes 0, 2, 1 and 3, so both frames of the first pair must be taken
  // before frame 2 is put.
  const std::size_t lane = residual_lane_of(k);
  const double *residual = ws.frame_spectrum.get();
  for (std::size_t i = 0; i < kAuresFrameSamples; ++i) {
    double *point = lanes + kPointDoubles * i;
    point[lane] = residual[2 * i];
    point[kLanes + lane] = residual[2 * i + 1];
  }
}

pq_status transform_residual_group(cfft_lanes_plan plan, double *lanes) {
  return cfft_backward_lanes(plan, lanes, kAuresInverseScale);
}

void take_residual_of_group(aures_workspace &ws, const double *frame, const double *lanes,
                            std::size_t k) {
  const std::size_t lane = residual_lane_of(k);
  // The pair transform leaves windowed_frame untouched, so `frame` must be the samples originally
  // transformed as frame k.
  window_frame(ws, frame);
  for (std::size_t i = 0; i < kAuresFrameSamples; ++i) {
    // Only the real part is kept as the time signal.
    ws.residual_frame[i] = lanes[kPointDoubles * i + lane];
  }
}

}  // namespace pq
