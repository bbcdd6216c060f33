// log10 and pow on four lanes: the quick passes of core/elementary_log.cc
// and core/elementary_pow.cc in lanes4 arithmetic, each lane with its own
// table rows; four fourth roots take two square roots and a Newton step
// instead. A lane whose arguments the lane path does not take (zero,
// negative, subnormal, infinite or NaN x, y beyond the fast range), or whose
// rounding test fails, is recomputed by the scalar function, so every lane
// has exactly the scalar function's bits.
#include "core/correct_rounding.h"
#include "core/elementary.h"
#include "core/elementary_hypot.h"
#include "core/elementary_log10_lanes.h"
#include "core/elementary_log_kernel.h"
#include "core/elementary_pow_kernel.h"
#include "core/elementary_pow_lanes.h"

namespace pq {
namespace {

constexpr double kSmallestNormal = 0x1p-1022;
constexpr double kLargestFinite = 0x1.fffffffffffffp1023;
// x^(1/4) without a logarithm, for four x in [2^-900, 2^900] (the
// loudness's root of its excitation ratios). With u = 2^-53 and y = x^(1/4):
//   r = sqrt(sqrt(x)), two correctly rounded roots: r = y (1 + eta) with
//     |eta| <= 1.5 u + u^2, so r^4 is within 6.01 u of x (relative).
//   h + l = r^2 and H + L = h^2 exactly (Dekker's squares, well inside
//     their range), so r^4 = H + L + 2 h l + l^2 with |l| <= u h,
//     |L| <= u H; H is within 3.01 u of r^4 and so within a factor 2 of x:
//     x - H is exact (Sterbenz), |x - H| <= 9.03 u x.
//   d = ((x - H) - L) - 2 (h l): three rounded operations on terms below
//     10.04 u x, 2 u x and 12.06 u x, with l^2 <= 1.01 u^2 x dropped:
//     |d - (x - r^4)| <= 25.2 u^2 x.
//   y = r (1 + e)^(1/4) with e = (x - r^4) / r^4, |e| <= 6.02 u, and
//     (1 + e)^(1/4) = 1 + e / 4 + R, |R| <= 3 e^2 / 32 <= 3.41 u^2.
//   c = ((d / x) r) / 4, rounded twice (2.01 u of |c| <= 1.51 u r), with x
//     for r^4 in the divisor (6.05 u of the term r e / 4, itself below
//     1.51 u r) and d's error over 4 x: |c - r e / 4| <= 18.5 u^2 r.
// So |r + c - y| <= 21.9 u^2 r <= 22 u^2 y, and r + c, made a normalised
// pair by a fast two-sum (|c| < |r|) without error, is within 22.1 u^2 of
// its leading part: kQuarterPowerRelativeError = 2^-100 = 64 u^2 leaves a
// factor 2.9. No x^(1/4) is a midpoint (its square of a square would need
// 4 x 54 bits), so every lane but those the test leaves undecided (about
// one in 2^45) is decided here.
constexpr double kQuarterPowerRelativeError = 0x1p-100;
constexpr double kQuarterPowerSmallestBase = 0x1p-900;
constexpr double kQuarterPowerLargestBase = 0x1p900;

// Whether every lane of x lies in the range of quarter_power.
bool quarter_power_takes(const lanes4 &x) {
  const lanes4_mask inside = (x >= kQuarterPowerSmallestBase) & (x <= kQuarterPowerLargestBase);
  return inside[0] != 0 && inside[1] != 0 && inside[2] != 0 && inside[3] != 0;
}

// x^(1/4) lane by lane, correctly rounded, or scalar cr_pow where the
// rounding test leaves a lane undecided (derivation above).
__attribute__((always_inline)) inline void quarter_power(const lanes4 &x, double *out) {
  lanes4 square_root;
  root_of(x, &square_root);
  lanes4 r;
  root_of(square_root, &r);
  const dd_value<lanes4> r_squared = two_square(r);
  const dd_value<lanes4> r_fourth = two_square(r_squared.hi);
  const lanes4 cross = r_squared.hi * r_squared.lo;
  const lanes4 residual = ((x - r_fourth.hi) - r_fourth.lo) - (cross + cross);
  const lanes4 correction = ((residual / x) * r) * 0.25;
  lanes4 result;
  lanes4_mask decided;
  rounding_decides_relative_lanes(fast_two_sum(r, correction),
                                  lanes4{} + kQuarterPowerRelativeError, &result, &decided);
  store_lanes(out, result);
  for (std::size_t i = 0; i < kLanes; ++i) {
    if (!decided[i]) out[i] = cr_pow(x[i], 0.25);
  }
}

}  // namespace

PQ_VECTOR_CLONES void cr_log10_lanes(const double *x, double *out) { log10_of_lanes(x, out); }

namespace {

// cr_pow_lanes's steps, inline for cr_pow_lanes_array.
[[gnu::always_inline]] inline void pow_of_lanes(const double *x, const double *y, double *out) {
  lanes4 base;
  lanes4 exponent;
  load_lanes(base, x);
  load_lanes(exponent, y);
  const bool all_quarter =
      exponent[0] == 0.25 && exponent[1] == 0.25 && exponent[2] == 0.25 && exponent[3] == 0.25;
  if (all_quarter && quarter_power_takes(base)) {
    quarter_power(base, out);
    return;
  }
  // Four powers of 10, the levels' case, need no logarithm.
  if (base[0] == 10.0 && base[1] == 10.0 && base[2] == 10.0 && base[3] == 10.0) {
    ten_power_of_lanes(y, out);
    return;
  }
  const lanes4 y_magnitude = exponent < 0.0 ? -exponent : exponent;
  const lanes4_mask taken =
      (base >= kSmallestNormal) & (base <= kLargestFinite) & (y_magnitude <= kPowLargestY);
  // Other lanes (NaN included) compute 1^0 and are redone below.
  const lanes4 safe_base = taken ? base : lanes4{} + 1.0;
  const lanes4 safe_exponent = taken ? exponent : lanes4{};
  power_of_lanes_from_log(log_quick(reduce_log_argument(safe_base)), kPowQuickLogRelativeError,
                          safe_exponent, taken, base, exponent, out);
}

}  // namespace

PQ_VECTOR_CLONES void cr_pow_lanes(const double *x, const double *y, double *out) {
  pow_of_lanes(x, y, out);
}

PQ_VECTOR_CLONES void cr_pow_lanes_array(const double *x, const double *y, std::size_t count,
                                         double *out) {
  for (std::size_t i = 0; i < count; i += kLanes) pow_of_lanes(x + i, y + i, out + i);
}

}  // namespace pq
