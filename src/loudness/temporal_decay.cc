#include "loudness/temporal_decay.h"

#include "core/lanes.h"

namespace pq {
namespace {

static_assert(kDecayLanes == 4, "the vectors below are written out for four lanes");

constexpr std::size_t kStepsPerDecimation = 24;

// One sample of the decay with input v, in every lane:
//   v < u, u > o:  u, o fall together through the coupled pair, u not below v,
//                  o not above the new u;
//   v < u, u <= o: both fall with the 15 ms constant, not below v;
//   v >= u, v > o: u follows v, o rises towards v with 75 ms;
//   otherwise:     both take v.
inline void decay_step(DecayVector &u, DecayVector &o, const DecayVector &v) {
  const DecayVector coupled_u = kCoupledDecayUU * u + kCoupledDecayUO * o;
  const DecayVector coupled_u_kept = v < coupled_u ? coupled_u : v;  // max(v, .)
  const DecayVector coupled_o = kCoupledDecayOU * u + kCoupledDecayOO * o;
  const DecayVector coupled_o_kept =
      coupled_u_kept < coupled_o ? coupled_u_kept : coupled_o;  // min(., u)
  const DecayVector joint = kJointDecay * u;
  const DecayVector joint_kept = v < joint ? joint : v;  // max(v, .)
  const DecayVector rising_o = (o - v) * kLongRise + v;

  const auto falling = v < u;
  const auto coupled = u > o;
  const auto long_below = v > o;
  const DecayVector fall_u = coupled ? coupled_u_kept : joint_kept;
  const DecayVector fall_o = coupled ? coupled_o_kept : joint_kept;
  const DecayVector follow_o = long_below ? rising_o : v;
  u = falling ? fall_u : v;
  o = falling ? fall_o : follow_o;
}

}  // namespace

PQ_VECTOR_CLONES void decay_core_loudness(CoreDecayState &state,
                                                                           const double core[21],
                                                                           bool first,
                                                                           double decayed[21]) {
  double padded[kDecayGroups * kDecayLanes] = {};
  for (std::size_t k = 0; k < kCriticalBands; ++k) padded[k] = core[k];
  for (std::size_t g = 0; g < kDecayGroups; ++g) {
    const double *lanes = padded + g * kDecayLanes;
    const DecayVector x = {lanes[0], lanes[1], lanes[2], lanes[3]};
    const DecayVector p = state.previous[g];
    DecayVector u = state.u[g];
    DecayVector o = state.o[g];
    if (!first) {
      for (std::size_t j = 1; j < kStepsPerDecimation; ++j) {
        const double share = static_cast<double>(j) / static_cast<double>(kStepsPerDecimation);
        const DecayVector v = DecayVector{share, share, share, share} * (x - p) + p;
        decay_step(u, o, v);
      }
    }
    decay_step(u, o, x);
    state.u[g] = u;
    state.o[g] = o;
    state.previous[g] = x;
    for (std::size_t lane = 0; lane < kDecayLanes; ++lane) padded[g * kDecayLanes + lane] = u[lane];
  }
  for (std::size_t k = 0; k < kCriticalBands; ++k) decayed[k] = padded[k];
}

}  // namespace pq
