// hypot(x, y) = sqrt(x^2 + y^2), correctly rounded.
//
// The operands are scaled by a power of two so that their squares are exact
// double-doubles, the sum of squares is formed in double-double and its
// square root taken by one Newton step from the double square root. The
// rounding test decides the result from the bound below; the only calls it
// leaves to the accurate phase are those whose result lies within about
// 2^-49 ulp of a midpoint between two doubles, among them the exact
// midpoints of Pythagorean triples with a 54-bit hypotenuse.
//
// Error bound of hypot_double_double (core/elementary_hypot.h), u = 2^-53,
// S* = big^2 + small^2:
// - the squares are exact; their double-double sum S = S.hi + S.lo has
//   |S - S*| <= 3 u^2 S* (both terms positive), which moves the root by
//   1.5 u^2;
// - r0 = sqrt(S.hi) rounded has |r0 / sqrt(S) - 1| <= eta, eta <= 1.5 u
//   (u from the rounding, u / 2 from dropping S.lo);
// - the exact Newton step r0 + (S - r0^2) / (2 r0) is off sqrt(S) by
//   (r0 - sqrt(S))^2 / (2 r0): at most eta^2 / 2 = 1.13 u^2;
// - r0^2 = p.hi + p.lo exactly, and S.hi - p.hi is exact (Sterbenz: p.hi is
//   within 3 u of S.hi). Of the residual S - r0^2 (at most 3.01 u S), the
//   two rounded additions lose at most u (4.01 u S) and u (3.01 u S), and
//   the quotient by 2 r0 one more u of the correction (3.02 u S / (2 r0)):
//   in all 5.03 u^2 sqrt(S);
// - r0 + c is exact as a double-double (fast two-sum).
// The sum is 7.7 u^2 below 8 u^2 (terms in u^3 included); the rounding test
// uses twice that, kHypotRelativeError = 2^-102.
#include "core/elementary_hypot.h"

#include <cmath>

#include "core/correct_rounding.h"
#include "core/elementary.h"
#include "core/elementary_accurate.h"

namespace pq {
namespace {

// Operands above kLargeOperand (core/elementary_hypot.h) are scaled down by kScaleDown, those below
// kSmallOperand up by kScaleUp: the larger scaled operand then lies in
// [2^-421, 2^424], and the smaller, at least 2^-60 times the larger (below
// that the result is the larger operand), has a square above 2^-969.
constexpr double kScaleDown = 0x1p-600;
constexpr double kScaleUp = 0x1p600;
// When the larger operand is below 2^-1021, the result may be subnormal:
// both operands are taken as integer multiples of 2^-1074, the smallest
// subnormal, and the root rounded to an integer below 2^52.
constexpr double kSubnormalRange = 0x1p-1021;
constexpr double kToSubnormalUnitsFirst = 0x1p600;  // times 2^474 makes 2^1074
constexpr double kToSubnormalUnitsSecond = 0x1p474;
constexpr double kFromSubnormalUnitsFirst = 0x1p-600;
constexpr double kFromSubnormalUnitsSecond = 0x1p-474;
// 2^52: added to a value in [0, 2^52) it rounds the value to an integer,
// ties to even, which is the rounding to a subnormal in units of 2^-1074.
constexpr double kIntegerRounder = 0x1p52;

// round(v) to an integer, for 0 <= v < 2^52 known to within the absolute
// bound e, if the bound decides it.
bool integer_rounding_decides(dd v, double e, double *result) {
  const dd shifted = two_sum(kIntegerRounder, v.hi);
  // shifted.lo + v.lo is rounded once: at most 2^-53 absolute, as both
  // terms are at most about 1/2.
  double rounded = 0.0;
  if (!rounding_decides(shifted.hi, shifted.lo + v.lo, e + 0x1p-53, &rounded)) return false;
  *result = rounded - kIntegerRounder;
  return true;
}

// hypot of operands whose larger is at least 2^-1021: the result is normal
// or overflows, and scaling by a power of two is exact both ways.
double hypot_of_normal_result(double big, double small) {
  double scale = 1.0;
  double unscale = 1.0;
  if (big > kLargeOperand) {
    scale = kScaleDown;
    unscale = kScaleUp;
  } else if (big < kSmallOperand) {
    scale = kScaleUp;
    unscale = kScaleDown;
  }
  const double big_scaled = big * scale;
  const double small_scaled = small * scale;
  if (small_scaled < big_scaled * kNegligibleRatio) return big;
  const dd root = hypot_double_double(big_scaled, small_scaled);
  double rounded = 0.0;
  if (!rounding_decides_relative(root.hi, root.lo, kHypotRelativeError, &rounded)) {
    return accurate_hypot(big, small);
  }
  return rounded * unscale;
}

// hypot of operands below 2^-1021, in units of the smallest subnormal: both
// are then integers below 2^53, their squares exact.
double hypot_of_small_result(double big, double small) {
  const double big_units = (big * kToSubnormalUnitsFirst) * kToSubnormalUnitsSecond;
  const double small_units = (small * kToSubnormalUnitsFirst) * kToSubnormalUnitsSecond;
  const dd root = hypot_double_double(big_units, small_units);
  double rounded = 0.0;
  const bool decided =
      root.hi < kIntegerRounder
          ? integer_rounding_decides(root, root.hi * kHypotRelativeError, &rounded)
          : rounding_decides_relative(root.hi, root.lo, kHypotRelativeError, &rounded);
  if (!decided) return accurate_hypot(big, small);
  return (rounded * kFromSubnormalUnitsFirst) * kFromSubnormalUnitsSecond;
}

}  // namespace

double cr_hypot(double x, double y) {
  // An infinite operand gives +inf even beside a NaN.
  if (std::isinf(x) || std::isinf(y)) return INFINITY;
  if (std::isnan(x) || std::isnan(y)) return x + y;
  double big = std::fabs(x);
  double small = std::fabs(y);
  if (big < small) {
    const double larger = small;
    small = big;
    big = larger;
  }
  if (small == 0.0) return big;
  if (big < kSubnormalRange) return hypot_of_small_result(big, small);
  return hypot_of_normal_result(big, small);
}

}  // namespace pq
