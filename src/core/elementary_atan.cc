// atan and atan2, correctly rounded.
//
// Both reduce to theta = atan(n / m) for 0 < n <= m: atan(x) takes n / m =
// x for |x| <= 1 and 1 / |x| above (theta then from pi/2), atan2(y, x) takes
// the smaller of |x|, |y| over the larger and places theta in its octant
// (theta, pi/2 -+ theta, pi - theta). Then:
//   1. b = j / 128 nearest n / m; t = (n - b m) / (m + b n) as a
//      double-double, so that theta = atan(b) + atan(t), |t| <= 2^-8 (1 +
//      2^-44), atan(b) from a table;
//   2. quick phase: atan(t) - t by its series in doubles around the exact
//      sum of the leading parts; relative error below 2^-65, about one call
//      in 2^11 undecided;
//   3. precise phase, on the same t: atan(t) in double-double; below 2^-82;
//   4. the accurate phase (MPFR) for what neither decides.
// u = 2^-53 throughout.
//
// Quick phase. w = RN(t.hi^2); t v = t.hi w (-1/3 + w (1/5 - w/7 + w^2/9)),
// |t v| <= 2^-17.6 |t|, five roundings (2^-50.7 relative): 2^-68.3 |t|;
// truncation w^5/11 < 2^-83.5 |t|; the t.lo term of the series (w t.lo)
// 2^-69 |t|; the sums of the low parts 2 x 2^-70.6 theta. With |t| <= 1.01
// theta (j >= 1, theta >= 2^-8.01; or j = 0): below 2^-67.2 theta; placed
// in the octant around the exact sum of pi/2 or pi and theta (2^-104).
// Bound used 2^-65 |result|.
//
// Reduction and precise phase. b m and b n are exact double-doubles (Dekker's product); n - b m
// and m + b n come out as double-doubles with absolute errors below
// 2^-105 n and 2^-106 (m + b n), so t has an absolute error below 2^-104
// from them. The quotient of two double-doubles by two division steps
// (divide below) has relative error below 2^-101. atan(t) = t (1 + v), w =
// t^2 <= 2^-16, v = -w/3 + w^2/5 - w^3/7 + w^4/9 - w^5/11, the remainder of
// the alternating series below w^6/13 < 2^-99.7; -w/3 in double-double
// (2^-104), the tail (< 2^-34.3) evaluated in doubles with relative error
// below 2^-49.5: 2^-83.8; the sum of the low parts 2^-87; so atan(t) is
// known to 2^-83.6 |t|. For j >= 1, theta = atan(b) + atan(t) >= atan(b / 2)
// >= 2^-8.01 and |atan(t)| <= 2^-8: the atan(t) error is below 2^-83.5
// theta; the table entry (2^-106), the sum (3 u^2 of at most 3 theta) and
// the absolute 2^-104 of t add less than 2^-96 theta. For j = 0, theta =
// atan(t) itself. pi/2 -+ theta and pi -+ theta (pi/2 and pi as
// double-doubles, 2^-106 relative) are at least pi/4 with theta <= pi/4, so
// the relative error does not grow. Bound used: 2^-82 |result|, which leaves
// about one call in 2^28 undecided.
//
// Outside the fast path: |x| < 2^-27, where atan x = x - x^3/3 rounds to x;
// |x| >= 2^53, where pi/2 - atan x < 2^-53 and it rounds to RN(pi/2); and in
// atan2 a ratio n / m below 2^-42, where theta = n / m (1 - 2^-85.6 at
// most): the ratio in double-double beside pi/2 or pi, or alone when the
// result is theta, then through the accurate phase if it lies below 2^-900.
#include <bit>
#include <cstdint>

#include "core/correct_rounding.h"
#include "core/double_double.h"
#include "core/elementary.h"
#include "core/elementary_accurate.h"
#include "core/elementary_trig_tables.h"

namespace pq {
namespace {

namespace tables = trig_tables;

constexpr double kTinyLimit = 0x1p-27;
constexpr double kHugeLimit = 0x1p53;
constexpr double kRatioTinyScale = 0x1p42;  // n 2^42 < m: n / m below 2^-42
constexpr double kQuickRelativeBound = 0x1p-65;
constexpr double kPreciseRelativeBound = 0x1p-82;
constexpr double kTinyRatioResultLimit = 0x1p-900;
constexpr double kRoundingShift = 0x1.8p52;
constexpr double kTableSteps = 128.0;

// Round to nearest of pi/2, pi/4, 3 pi/4 and pi.
constexpr double kPiOver2Rounded = 0x1.921fb54442d18p+0;
constexpr double kPiOver4Rounded = 0x1.921fb54442d18p-1;
constexpr double kThreePiOver4Rounded = 0x1.2d97c7f3321d2p+1;
constexpr double kPiRounded = 0x1.921fb54442d18p+1;

// Taylor coefficients of the tail of atan(t) / t - 1 + t^2/3.
constexpr double kAtan5 = 1.0 / 5.0;
constexpr double kAtan7 = -1.0 / 7.0;
constexpr double kAtan9 = 1.0 / 9.0;
constexpr double kAtan11 = -1.0 / 11.0;

double absolute(double v) { return v < 0.0 ? -v : v; }
dd negated(dd v) { return {-v.hi, -v.lo}; }

// a / b for normalised double-doubles, b != 0: q1 = a.hi / b.hi, then the
// remainder a - q1 b (its leading difference exact by Sterbenz's lemma, four
// roundings of terms below 5 u |a|, 13 u^2 |a| in all) times 1 / b.hi, which
// divides beside q1 (2 u relative on a term below 5 u |a / b|). Relative
// error below 25 u^2 < 2^-101.
[[gnu::always_inline]] inline dd divide(dd a, dd b) {
  const double inverse = 1.0 / b.hi;
  const double q1 = a.hi / b.hi;
  const dd p = two_product(q1, b.hi);
  const double remainder = (((a.hi - p.hi) - p.lo) + a.lo) - q1 * b.lo;
  return fast_two_sum(q1, remainder * inverse);
}

// atan(t) for |t| <= 2^-8 (1 + 2^-44).
dd small_atan(dd t) {
  const dd square = two_square(t.hi);
  const dd w = fast_two_sum(square.hi, square.lo + (t.hi * t.lo) * 2.0);
  const dd third = two_product(w.hi, tables::kOneThird.hi);
  const double third_lo = third.lo + (w.hi * tables::kOneThird.lo + w.lo * tables::kOneThird.hi);
  const double tail = (w.hi * w.hi) * (kAtan5 + w.hi * (kAtan7 + w.hi * (kAtan9 + w.hi * kAtan11)));
  const dd v = fast_two_sum(-third.hi, tail - third_lo);
  return dd_add(t, dd_mul(t, v));
}

// theta = atan(b) + atan(t), b = index / 128.
struct ratio_split {
  int index;
  dd t;
};

// For atan(n / m), 0 <= n <= m, n / m >= 2^-42 or n = 0, with ratio an
// approximation of n / m to a relative 2^-52, m in [2^-1, 2^53] and n >= 2^-60.
ratio_split split_ratio(double n, double m, double ratio) {
  const double j = (ratio * kTableSteps + kRoundingShift) - kRoundingShift;
  const double b = j * (1.0 / kTableSteps);
  const dd bm = two_product(b, m);
  const dd numerator_lead = two_sum(n, -bm.hi);
  const dd numerator = two_sum(numerator_lead.hi, numerator_lead.lo - bm.lo);
  const dd bn = two_product(b, n);
  const dd denominator_lead = two_sum(m, bn.hi);
  const dd denominator = fast_two_sum(denominator_lead.hi, denominator_lead.lo + bn.lo);
  return {static_cast<int>(j), divide(numerator, denominator)};
}

// The same for n = x in [2^-27, 1], m = 1, where x - b is exact and
// 1 + b x needs one product.
[[gnu::always_inline]] inline ratio_split split_below_one(double x) {
  const double j = (x * kTableSteps + kRoundingShift) - kRoundingShift;
  const double b = j * (1.0 / kTableSteps);
  const dd bx = two_product(b, x);
  const dd denominator_lead = fast_two_sum(1.0, bx.hi);
  const dd denominator = fast_two_sum(denominator_lead.hi, denominator_lead.lo + bx.lo);
  return {static_cast<int>(j), divide({x - b, 0.0}, denominator)};
}

// The same for n = 1, m = x in (1, 2^53): b x is in [2/3, 2] (or 0), so
// 1 - hi(b x) is exact, and x + b needs no product.
[[gnu::always_inline]] inline ratio_split split_above_one(double x) {
  const double j = ((1.0 / x) * kTableSteps + kRoundingShift) - kRoundingShift;
  const double b = j * (1.0 / kTableSteps);
  const dd bx = two_product(b, x);
  const dd numerator = two_sum(1.0 - bx.hi, -bx.lo);
  return {static_cast<int>(j), divide(numerator, fast_two_sum(x, b))};
}

// Quick phase: atan(b) + atan(t) around the exact sum of the leading parts,
// the series term t v in doubles.
[[gnu::always_inline]] inline dd quick_theta(ratio_split s) {
  const double w = s.t.hi * s.t.hi;
  const double tv =
      (s.t.hi * w) * (-tables::kOneThird.hi + w * (kAtan5 + w * (kAtan7 + w * kAtan9)));
  const dd a = tables::kAtanTable[s.index];
  const dd head = fast_two_sum(a.hi, s.t.hi);
  return fast_two_sum(head.hi, head.lo + ((a.lo + s.t.lo) + tv));
}

// Precise phase: atan(b) + atan(t) in double-double.
dd precise_theta(ratio_split s) { return dd_add(tables::kAtanTable[s.index], small_atan(s.t)); }

// The power of two that brings m into [2, 4), for m > 0 finite and normal.
double scale_into_two_to_four(double m) {
  const std::uint64_t biased = (std::bit_cast<std::uint64_t>(m) >> 52) & 0x7ff;
  return std::bit_cast<double>((2047 - biased) << 52);
}

// The angle of the octant: theta, pi/2 -+ theta or pi - theta, for x and y
// of the signs given, |y| > |x| when swapped.
[[gnu::always_inline]] inline dd place_in_octant(dd theta, bool swapped, bool x_negative) {
  if (swapped) {
    return x_negative ? dd_add(tables::kPiOver2, theta) : dd_add(tables::kPiOver2, negated(theta));
  }
  return x_negative ? dd_add(tables::kPi, negated(theta)) : theta;
}

// The same for the quick phase: c -+ theta with c = pi/2 or pi >= 2 theta
// around the exact sum of the leading parts (relative error below 2^-104).
[[gnu::always_inline]] inline dd quick_place_in_octant(dd theta, bool swapped, bool x_negative) {
  if (!swapped && !x_negative) return theta;
  const dd c = swapped ? tables::kPiOver2 : tables::kPi;
  const bool add = swapped && x_negative;
  const dd t = add ? theta : negated(theta);
  const dd head = fast_two_sum(c.hi, t.hi);
  return fast_two_sum(head.hi, (head.lo + t.lo) + c.lo);
}

// Rounds value, whose error is at most relative |value|, with the sign
// given, or returns false.
[[gnu::always_inline]] inline bool rounds(dd value, double relative, bool negative,
                                          double *result) {
  if (!rounding_decides_relative(value.hi, value.lo, relative, result)) return false;
  if (negative) *result = -*result;
  return true;
}

// atan2 of finite nonzero y and x with ratio n / m below 2^-42.
double atan2_of_tiny_ratio(double y, double x, double n, double m, bool swapped) {
  double result;
  if (swapped || x < 0.0) {
    // theta = n / m to u theta + theta^3 / 3 < 2^-94.9, beside pi/2 or pi.
    const dd angle = place_in_octant({n / m, 0.0}, swapped, x < 0.0);
    if (!rounding_decides(angle.hi, angle.lo, 0x1p-94, &result)) return accurate_atan2(y, x);
  } else {
    if (m < 0x1p-1000) {  // both subnormal or nearly: the ratio is exact after scaling
      n *= 0x1p54;
      m *= 0x1p54;
    }
    const double scale = scale_into_two_to_four(m);
    const double ns = n * scale;
    if (!(ns >= kTinyRatioResultLimit)) return accurate_atan2(y, x);
    const dd theta = divide({ns, 0.0}, {m * scale, 0.0});
    if (!rounding_decides_relative(theta.hi, theta.lo, kPreciseRelativeBound, &result)) {
      return accurate_atan2(y, x);
    }
  }
  return y < 0.0 ? -result : result;
}

// atan2 of zero or infinite arguments, as C's Annex F has them.
double atan2_special(double y, double x) {
  const bool y_negative = std::bit_cast<std::uint64_t>(y) >> 63;
  const bool x_negative = std::bit_cast<std::uint64_t>(x) >> 63;
  const double ay = absolute(y);
  const double ax = absolute(x);
  double angle;
  if (ay == 0.0) {
    angle = x_negative ? kPiRounded : 0.0;  // ±0 or ±pi, also for x = ±0
  } else if (ax == 0.0) {
    angle = kPiOver2Rounded;
  } else if (ay == __builtin_inf()) {
    if (ax == __builtin_inf()) {
      angle = x_negative ? kThreePiOver4Rounded : kPiOver4Rounded;
    } else {
      angle = kPiOver2Rounded;
    }
  } else {  // x infinite, y finite and nonzero
    angle = x_negative ? kPiRounded : 0.0;
  }
  return y_negative ? -angle : angle;
}

}  // namespace

double cr_atan(double x) {
  const double ax = absolute(x);
  if (ax < kTinyLimit) return x;
  if (!(ax < kHugeLimit)) {
    if (ax != ax) return x + x;
    return x < 0.0 ? -kPiOver2Rounded : kPiOver2Rounded;
  }
  // atan |x| = theta for |x| <= 1, pi/2 - theta above.
  const bool above_one = ax > 1.0;
  const ratio_split split = above_one ? split_above_one(ax) : split_below_one(ax);
  const bool negative = x < 0.0;
  double result;
  if (rounds(quick_place_in_octant(quick_theta(split), above_one, false), kQuickRelativeBound,
             negative, &result)) {
    return result;
  }
  if (rounds(place_in_octant(precise_theta(split), above_one, false), kPreciseRelativeBound,
             negative, &result)) {
    return result;
  }
  return accurate_atan(x);
}

double cr_atan2(double y, double x) {
  if (x != x || y != y) return x + y;
  const double ax = absolute(x);
  const double ay = absolute(y);
  if (ax == 0.0 || ay == 0.0 || ax == __builtin_inf() || ay == __builtin_inf()) {
    return atan2_special(y, x);
  }
  const bool swapped = ay > ax;
  const double n = swapped ? ax : ay;
  const double m = swapped ? ay : ax;
  if (n * kRatioTinyScale < m) return atan2_of_tiny_ratio(y, x, n, m, swapped);

  // n / m >= 2^-42 and m in [2, 4) after the scaling, both exact.
  double ns = n;
  double ms = m;
  if (ms < 0x1p-1000) {
    ns *= 0x1p54;
    ms *= 0x1p54;
  }
  const double scale = scale_into_two_to_four(ms);
  ns *= scale;
  ms *= scale;
  const ratio_split split = split_ratio(ns, ms, ns / ms);
  const bool negative = y < 0.0;
  double result;
  if (rounds(quick_place_in_octant(quick_theta(split), swapped, x < 0.0), kQuickRelativeBound,
             negative, &result)) {
    return result;
  }
  if (rounds(place_in_octant(precise_theta(split), swapped, x < 0.0), kPreciseRelativeBound,
             negative, &result)) {
    return result;
  }
  return accurate_atan2(y, x);
}

}  // namespace pq
