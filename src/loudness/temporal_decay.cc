#include "loudness/temporal_decay.h"

#include <cstring>

namespace pq {
namespace {

static_assert(kLanes == 4, "the lanes below are written out for four bands");

constexpr std::size_t kStepsPerDecimation = 24;

// Groups holding the bands 0 .. 19.
constexpr std::size_t kLiveDecayGroups = (kCriticalBands - 1) / kLanes;
static_assert(kLiveDecayGroups * kLanes == kCriticalBands - 1, "bands 0 .. 19 fill whole groups");

// One sample of the decay with input v, in every lane:
//   v < u, u > o:  u, o fall together through the coupled pair, u not below v,
//                  o not above the new u;
//   v < u, u <= o: both fall with the 15 ms constant, not below v;
//   v >= u, v > o: u follows v, o rises towards v with 75 ms;
//   otherwise:     both take v.
inline void decay_step(lanes4 &u, lanes4 &o, const lanes4 &v) {
  const lanes4 coupled_u = kCoupledDecayUU * u + kCoupledDecayUO * o;
  const lanes4 coupled_u_kept = v < coupled_u ? coupled_u : v;  // max(v, .)
  const lanes4 coupled_o = kCoupledDecayOU * u + kCoupledDecayOO * o;
  const lanes4 coupled_o_kept =
      coupled_u_kept < coupled_o ? coupled_u_kept : coupled_o;  // min(., u)
  const lanes4 joint = kJointDecay * u;
  const lanes4 joint_kept = v < joint ? joint : v;  // max(v, .)
  const lanes4 rising_o = (o - v) * kLongRise + v;

  const auto falling = v < u;
  const auto coupled = u > o;
  const auto long_below = v > o;
  const lanes4 fall_u = coupled ? coupled_u_kept : joint_kept;
  const lanes4 fall_o = coupled ? coupled_o_kept : joint_kept;
  const lanes4 follow_o = long_below ? rising_o : v;
  u = falling ? fall_u : v;
  o = falling ? fall_o : follow_o;
}

}  // namespace

PQ_VECTOR_CLONES void decay_core_loudness(core_decay_state &state,
                                          const double core[kCriticalBands], bool first,
                                          double decayed[kCriticalBands]) {
  // The last critical band's core loudness is always 0, and so are its
  // states: only the groups of bands 0 .. 19 run. They run side by side,
  // step after step, so that their chains of dependent operations overlap.
  lanes4 x[kLiveDecayGroups];
  lanes4 p[kLiveDecayGroups];
  lanes4 u[kLiveDecayGroups];
  lanes4 o[kLiveDecayGroups];
  for (std::size_t g = 0; g < kLiveDecayGroups; ++g) {
    const std::size_t lane0 = g * kLanes;
    load_lanes(x[g], &core[lane0]);
    load_lanes(p[g], &state.previous[lane0]);
    load_lanes(u[g], &state.u[lane0]);
    load_lanes(o[g], &state.o[lane0]);
  }
  if (!first) {
    for (std::size_t j = 1; j < kStepsPerDecimation; ++j) {
      const double share = static_cast<double>(j) / static_cast<double>(kStepsPerDecimation);
      const lanes4 shares = {share, share, share, share};
      for (std::size_t g = 0; g < kLiveDecayGroups; ++g) {
        const lanes4 v = shares * (x[g] - p[g]) + p[g];
        decay_step(u[g], o[g], v);
      }
    }
  }
  for (std::size_t g = 0; g < kLiveDecayGroups; ++g) decay_step(u[g], o[g], x[g]);
  // Stores after all loads: `decayed` may be `core`.
  for (std::size_t g = 0; g < kLiveDecayGroups; ++g) {
    const std::size_t lane0 = g * kLanes;
    store_lanes(&state.u[lane0], u[g]);
    store_lanes(&state.o[lane0], o[g]);
    store_lanes(&state.previous[lane0], x[g]);
    store_lanes(&decayed[lane0], u[g]);
  }
  decayed[kCriticalBands - 1] = 0.0;
}

}  // namespace pq
