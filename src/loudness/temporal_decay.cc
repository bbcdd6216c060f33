#include "loudness/temporal_decay.h"

#include <cstring>

namespace pq {
namespace {

static_assert(kLanes == 4, "the lanes below are written out for four bands");

constexpr std::size_t kStepsPerDecimation = 24;

// Lanes from and to plain arrays of any alignment.
inline void load_lanes(lanes4 &v, const double *p) { std::memcpy(&v, p, sizeof v); }

inline void store_lanes(double *p, const lanes4 &v) { std::memcpy(p, &v, sizeof v); }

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

PQ_VECTOR_CLONES void decay_core_loudness(CoreDecayState &state, const double core[21], bool first,
                                          double decayed[21]) {
  double padded[kDecayValues] = {};
  for (std::size_t k = 0; k < kCriticalBands; ++k) padded[k] = core[k];
  for (std::size_t g = 0; g < kDecayGroups; ++g) {
    const std::size_t lane0 = g * kLanes;
    lanes4 x;
    load_lanes(x, &padded[lane0]);
    lanes4 p;
    load_lanes(p, &state.previous[lane0]);
    lanes4 u;
    load_lanes(u, &state.u[lane0]);
    lanes4 o;
    load_lanes(o, &state.o[lane0]);
    if (!first) {
      for (std::size_t j = 1; j < kStepsPerDecimation; ++j) {
        const double share = static_cast<double>(j) / static_cast<double>(kStepsPerDecimation);
        const lanes4 v = lanes4{share, share, share, share} * (x - p) + p;
        decay_step(u, o, v);
      }
    }
    decay_step(u, o, x);
    store_lanes(&state.u[lane0], u);
    store_lanes(&state.o[lane0], o);
    store_lanes(&state.previous[lane0], x);
    store_lanes(&padded[lane0], u);
  }
  for (std::size_t k = 0; k < kCriticalBands; ++k) decayed[k] = padded[k];
}

}  // namespace pq
