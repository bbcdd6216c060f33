#include "loudness/temporal_decay.h"

#include <cstring>

namespace pq {
namespace {

static_assert(kLanes == 4, "the lanes below are written out for four bands");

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

// The decay of groups first .. first + kGroups - 1 over `points` points in
// turn. The groups run side by side, step after step, so that their chains
// of dependent operations overlap; each lane's operations are the same
// however many groups run beside it.
template <std::size_t kGroups>
[[gnu::always_inline]] inline void decay_groups(core_decay_state &state, std::size_t first,
                                                double *values, std::size_t row_stride,
                                                std::size_t points, bool first_point) {
  lanes4 p[kGroups];
  lanes4 u[kGroups];
  lanes4 o[kGroups];
  for (std::size_t g = 0; g < kGroups; ++g) {
    const std::size_t lane0 = (first + g) * kLanes;
    load_lanes(p[g], &state.previous[lane0]);
    load_lanes(u[g], &state.u[lane0]);
    load_lanes(o[g], &state.o[lane0]);
  }
  for (std::size_t k = 0; k < points; ++k) {
    lanes4 x[kGroups];
    double *row = values + k * row_stride;
    for (std::size_t g = 0; g < kGroups; ++g) load_lanes(x[g], row + g * kLanes);
    if (!(first_point && k == 0)) {
      for (std::size_t j = 1; j < kStepsPerDecimation; ++j) {
        const double share = kDecimationShares[j];
        const lanes4 shares = {share, share, share, share};
        for (std::size_t g = 0; g < kGroups; ++g) {
          const lanes4 v = shares * (x[g] - p[g]) + p[g];
          decay_step(u[g], o[g], v);
        }
      }
    }
    for (std::size_t g = 0; g < kGroups; ++g) {
      decay_step(u[g], o[g], x[g]);
      store_lanes(row + g * kLanes, u[g]);
      p[g] = x[g];
    }
  }
  for (std::size_t g = 0; g < kGroups; ++g) {
    const std::size_t lane0 = (first + g) * kLanes;
    store_lanes(&state.u[lane0], u[g]);
    store_lanes(&state.o[lane0], o[g]);
    store_lanes(&state.previous[lane0], p[g]);
  }
}

}  // namespace

PQ_VECTOR_CLONES void decay_core_loudness(core_decay_state &state, std::size_t first_group,
                                          std::size_t end_group, double *values,
                                          std::size_t row_stride, std::size_t points, bool first) {
  switch (end_group - first_group) {
    case kLiveDecayGroups:
      decay_groups<kLiveDecayGroups>(state, first_group, values, row_stride, points, first);
      break;
    default:
      for (std::size_t g = first_group; g < end_group; ++g) {
        decay_groups<1>(state, g, values + (g - first_group) * kLanes, row_stride, points, first);
      }
      break;
  }
}

}  // namespace pq
