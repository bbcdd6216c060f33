// The temporal stages of the time-varying loudness, at 48 kHz: the
// non-linear decay of the core loudness and the two-branch weighting of the
// total loudness.
#pragma once

#include <array>
#include <cstddef>

#include "core/lanes.h"
#include "loudness/core_loudness.h"

namespace pq {

// Decay of the core loudness, per sample (1/48000 s). A fall with the
// short state above the long one follows the coupled pair
//   du/dt = -u / 5 ms - (u - o) / 37.5 ms,   do/dt = (u - o) / 75 ms;
// its one-sample transition is stored as these four coefficients.
constexpr double kCoupledDecayUU = 0.9952889868502801;
constexpr double kCoupledDecayUO = 0.0005541688716910173;
constexpr double kCoupledDecayOU = 0.00027708443584550837;
constexpr double kCoupledDecayOO = 0.9997223378238083;
// exp(-1 / (48000 * 15 ms)): fall of the pair once both states agree.
constexpr double kJointDecay = 0.9986120751709083;
// exp(-1 / (48000 * 75 ms)): rise of the long state towards the input.
constexpr double kLongRise = 0.9997222607988971;

// Steps of the decay and the weighting between two decimation points, and
// the share j / 24 of the way from one point's input to the next at step j,
// rounded as the division at run time would round it.
constexpr std::size_t kStepsPerDecimation = 24;
constexpr std::array<double, kStepsPerDecimation> make_decimation_shares() {
  std::array<double, kStepsPerDecimation> shares{};
  for (std::size_t j = 0; j < kStepsPerDecimation; ++j) {
    shares[j] = static_cast<double>(j) / static_cast<double>(kStepsPerDecimation);
  }
  return shares;
}
inline constexpr std::array<double, kStepsPerDecimation> kDecimationShares =
    make_decimation_shares();

// The decay runs four critical bands side by side in vector lanes: lane j
// of group g is band 4 g + j, and the lanes past band 20 stay 0.
constexpr std::size_t kDecayGroups = (kCriticalBands + kLanes - 1) / kLanes;
constexpr std::size_t kDecayValues = kDecayGroups * kLanes;

// Short (u) and long (o) states of the decay, and the core loudness of the
// previous decimation point, of every critical band (band k at index k),
// all 0 before the first sample.
struct core_decay_state {
  double u[kDecayValues];
  double o[kDecayValues];
  double previous[kDecayValues];
};

// The groups holding the bands 0 .. 19; the last band's core loudness is
// always 0.
constexpr std::size_t kLiveDecayGroups = (kCriticalBands - 1) / kLanes;

// Runs the decay of the bands of groups first_group .. end_group - 1 over
// `points` decimation points in turn. Row k of `values` (at
// values + k * row_stride) holds the core loudness of those bands at point
// k, group first_group first, and receives their decayed core loudness (u).
// At each point the input moves in 24 equal steps from the previous point's
// core loudness to the row's (only the row's itself at the first point of
// the recording, when `first`). Each band's decay depends on that band
// alone, so ranges of groups may run on different threads and the bits do
// not depend on how the groups are split. The values must be finite.
void decay_core_loudness(core_decay_state &state, std::size_t first_group, std::size_t end_group,
                         double *values, std::size_t row_stride, std::size_t points, bool first);

// Weighting of the total loudness: first-order low-passes of 3.5 ms and
// 70 ms, per sample, mixed 0.47 : 0.53.
constexpr double kFastWeightingPole = 0.9940652993697221;     // exp(-1 / (48000 * 3.5 ms))
constexpr double kFastWeightingGain = 0.0059347006302779;     // 1 - pole
constexpr double kSlowWeightingPole = 0.9997024252365363;     // exp(-1 / (48000 * 70 ms))
constexpr double kSlowWeightingGain = 0.0002975747634637038;  // 1 - pole
constexpr double kFastWeightingShare = 0.47;
constexpr double kSlowWeightingShare = 0.53;

struct weighting_state {
  double fast;
  double slow;
};

inline double weighted_loudness(const weighting_state &state) {
  return kFastWeightingShare * state.fast + kSlowWeightingShare * state.slow;
}

}  // namespace pq
