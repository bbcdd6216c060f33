// sin, cos and sincos, correctly rounded.
//
// Fast path, for 2^-27 <= |x| < 2^31 (the window tables, the FFT twiddles,
// filter poles and the phases of hours of generated sound):
//   1. x = k pi/2 + r with |r| <= pi/4 (1 + 2^-20), r as a double-double;
//   2. r = a + d with a = j / 128 from a table of sin a and cos a, |d| <= 2^-8;
//   3. sin d and cos d from their Taylor series; sin(a + d) and cos(a + d) by
//      the addition formulas; the quadrant k mod 4 picks sign and function;
//   4. the rounding test with the bound below; the rare undecided call, and
//      every |x| >= 2^31, goes to the accurate phase.
// Below 2^-27, sin x rounds to x and cos x to 1: the Taylor terms x^3/6 and
// x^2/2 stay below half an ulp of x (even of the ulp below a power of two)
// and of 1. u = 2^-53 throughout.
//
// Error of the reduction (|x| < 2^31, so 0 <= k < 2^30.4). pi/2 is held as
// P1 + P2 + P3 (P1 = RN(pi/2), |P2| < 2^-53.8, |P3| < 2^-109,
// |pi/2 - P1 - P2 - P3| < 2^-163.6). k P1 and k P2 are exact double-doubles
// (Dekker's product); x - hi(k P1) is exact (both multiples of 2^-53, the
// difference below 1, or k = 0). The two-sums that follow are exact; what
// rounds is the tail c = (lo(k P2)... ) of size below k 2^-104.4 (two
// roundings, k 2^-156.3), k P3 (k 2^-162) and the last sum of the low parts
// (u^2 |r| + k 2^-157.3). With the k 2^-163.6 of the truncated pi/2:
//   |r_computed - (x - k pi/2)| <= k 2^-155 + 2^-105 |r|.
// Near a multiple of pi/2 this absolute term dominates; |r| is never below
// about 2^-62 for doubles in the range, so the test still decides there
// unless x is a near-miss of a multiple of pi/2 within 2^-40 or so.
//
// Error of the kernel, relative to the result R (|d| <= 2^-8, z = d^2 <=
// 2^-16, z held exactly as a double-double up to 2^-104):
//   cos d - 1 = -z/2 + z^2/24 - z^3/720 + z^4/40320, remainder below
//     z^5/10! < 2^-101.8; -z/2 is exact, the tail (< 2^-36.6) is evaluated
//     in doubles with relative error < 2^-49.5 (z.hi for z, coefficients and
//     four roundings): 2^-86.1, plus the sum of low parts 2^-89.6. cos d is
//     known to 2^-85.9.
//   sin d = d (1 + u), u = -z/6 + z^2/120 - z^3/5040 + z^4/9!, remainder
//     below z^5/11! < 2^-105; -z/6 in double-double (2^-104), the tail
//     (< 2^-38.9) to 2^-88.4, the sum of the low parts 2^-91.8, the
//     double-double product and sum 2^-102: sin d is known to 2^-88.1 |d|.
//   sin(a + d) = S cos d + C sin d and cos(a + d) = C cos d - S sin d with
//     S, C from the table (2^-106 relative each). For j >= 1, a + d >= a / 2,
//     so sin(a + d) >= S / 2 and |S cos d| + |C sin d| <= 3 R; cos(a + d) >=
//     0.70 and its terms sum to at most 1.44 R. The cos d term then gives
//     2 * 2^-85.9 R = 2^-84.9 R, the sin d term 2^-88.1 R, the products and
//     the sum (7 u^2 and 3 u^2 of at most 3 R) 2^-98.6 R. For j = 0 the
//     result is sin d or cos d itself.
//   Total: below 2^-84.6 R; the bound used is 2^-83 |hi| plus the reduction's
//   absolute error (sin and cos have slope at most 1).
// A relative bound of 2^-83 leaves about one call in 2^29 undecided.
#include <cstdint>

#include "core/correct_rounding.h"
#include "core/double_double.h"
#include "core/elementary.h"
#include "core/elementary_accurate.h"
#include "core/elementary_trig_tables.h"

namespace pq {
namespace {

namespace tables = trig_tables;

constexpr double kFastPathLimit = 0x1p31;
constexpr double kTinyLimit = 0x1p-27;
// Added and subtracted, rounds a double below 2^51 to an integer.
constexpr double kRoundingShift = 0x1.8p52;
constexpr double kTableSteps = 128.0;  // table points per unit of the argument
constexpr double kKernelRelativeBound = 0x1p-83;
constexpr double kReductionPerQuadrant = 0x1p-155;
constexpr double kReductionRelative = 0x1p-105;

// Taylor coefficients of the tails.
constexpr double kCos4 = 1.0 / 24.0;
constexpr double kCos6 = -1.0 / 720.0;
constexpr double kCos8 = 1.0 / 40320.0;
constexpr double kSin5 = 1.0 / 120.0;
constexpr double kSin7 = -1.0 / 5040.0;
constexpr double kSin9 = 1.0 / 362880.0;

// x = quadrant pi/2 + r for 0 <= x < 2^31; error_bound bounds |r - r_exact|.
struct quarter_turns {
  dd r;
  std::int64_t quadrant;
  double error_bound;
};

quarter_turns reduce_quarter_turns(double x) {
  const double k = (x * tables::kTwoOverPi + kRoundingShift) - kRoundingShift;
  const dd p1 = two_product(k, tables::kPiOver2Part1);
  const dd p2 = two_product(k, tables::kPiOver2Part2);
  const double p3 = k * tables::kPiOver2Part3;
  const double lead = x - p1.hi;  // exact
  const dd small = two_sum(-p1.lo, -p2.hi);
  const dd body = two_sum(lead, small.hi);
  const double tail = (small.lo - p2.lo) - p3;
  const dd r = two_sum(body.hi, body.lo + tail);
  const double magnitude = r.hi < 0.0 ? -r.hi : r.hi;
  return {r, static_cast<std::int64_t>(k),
          k * kReductionPerQuadrant + magnitude * kReductionRelative};
}

struct sin_cos_pair {
  dd sine;
  dd cosine;
};

// sin d and cos d for |d| <= 2^-8.
sin_cos_pair small_sin_cos(dd d) {
  const dd square = two_square(d.hi);
  const dd z = fast_two_sum(square.hi, square.lo + (d.hi * d.lo) * 2.0);
  const double z2 = z.hi * z.hi;

  const double cos_tail = z2 * (kCos4 + z.hi * (kCos6 + z.hi * kCos8));
  const dd cos_minus_one = fast_two_sum(-0.5 * z.hi, cos_tail - 0.5 * z.lo);
  const dd cosine = dd_add(cos_minus_one, 1.0);

  const dd sixth = two_product(z.hi, tables::kOneSixth.hi);
  const double sixth_lo = sixth.lo + (z.hi * tables::kOneSixth.lo + z.lo * tables::kOneSixth.hi);
  const double sin_tail = z2 * (kSin5 + z.hi * (kSin7 + z.hi * kSin9));
  const dd u = fast_two_sum(-sixth.hi, sin_tail - sixth_lo);
  const dd sine = dd_add(d, dd_mul(d, u));
  return {sine, cosine};
}

// The point a = j / 128 nearest r (r >= 0) and d = r - a.
struct table_split {
  int index;
  dd d;
};

table_split split_at_table_point(dd r) {
  const double j = (r.hi * kTableSteps + kRoundingShift) - kRoundingShift;
  const double lead = r.hi - j * (1.0 / kTableSteps);  // exact (Sterbenz, or j = 0)
  return {static_cast<int>(j), two_sum(lead, r.lo)};
}

dd sin_of_sum(int j, sin_cos_pair small) {
  return dd_add(dd_mul(tables::kSinTable[j], small.cosine),
                dd_mul(tables::kCosTable[j], small.sine));
}

dd negated(dd v) { return {-v.hi, -v.lo}; }

dd cos_of_sum(int j, sin_cos_pair small) {
  return dd_add(dd_mul(tables::kCosTable[j], small.cosine),
                dd_mul(negated(tables::kSinTable[j]), small.sine));
}
double absolute(double v) { return v < 0.0 ? -v : v; }

// |r| and whether r was negative.
struct folded {
  dd magnitude;
  bool negative;
};

folded fold_sign(dd r) {
  if (r.hi < 0.0) return {negated(r), true};
  return {r, false};
}

// Rounds value (whose error is at most kernel bound + reduction error) or
// asks the accurate phase.
double round_or(dd value, double reduction_error, bool negative, double (*accurate)(double),
                double x) {
  double result;
  const double bound = absolute(value.hi) * kKernelRelativeBound + reduction_error;
  if (!rounding_decides(value.hi, value.lo, bound, &result)) return accurate(x);
  return negative ? -result : result;
}

}  // namespace

double cr_sin(double x) {
  const double ax = absolute(x);
  if (ax < kTinyLimit) return x;
  if (!(ax < kFastPathLimit)) return accurate_sin(x);
  const quarter_turns reduced = reduce_quarter_turns(ax);
  const folded r = fold_sign(reduced.r);
  const table_split split = split_at_table_point(r.magnitude);
  const sin_cos_pair small = small_sin_cos(split.d);
  // sin(x) for x >= 0 by quadrant: sin r, cos r, -sin r, -cos r.
  const bool odd = (reduced.quadrant & 1) != 0;
  bool negative = ((reduced.quadrant & 2) != 0) != (x < 0.0);
  if (!odd) negative = negative != r.negative;
  const dd value = odd ? cos_of_sum(split.index, small) : sin_of_sum(split.index, small);
  return round_or(value, reduced.error_bound, negative, accurate_sin, x);
}

double cr_cos(double x) {
  const double ax = absolute(x);
  if (ax < kTinyLimit) return 1.0;
  if (!(ax < kFastPathLimit)) return accurate_cos(x);
  const quarter_turns reduced = reduce_quarter_turns(ax);
  const folded r = fold_sign(reduced.r);
  const table_split split = split_at_table_point(r.magnitude);
  const sin_cos_pair small = small_sin_cos(split.d);
  // cos(x) by quadrant: cos r, -sin r, -cos r, sin r.
  const bool odd = (reduced.quadrant & 1) != 0;
  bool negative = ((reduced.quadrant + 1) & 2) != 0;
  if (odd) negative = negative != r.negative;
  const dd value = odd ? sin_of_sum(split.index, small) : cos_of_sum(split.index, small);
  return round_or(value, reduced.error_bound, negative, accurate_cos, ax);
}

void cr_sincos(double x, double *sine, double *cosine) {
  const double ax = absolute(x);
  if (ax < kTinyLimit) {
    *sine = x;
    *cosine = 1.0;
    return;
  }
  if (!(ax < kFastPathLimit)) {
    *sine = accurate_sin(x);
    *cosine = accurate_cos(x);
    return;
  }
  const quarter_turns reduced = reduce_quarter_turns(ax);
  const folded r = fold_sign(reduced.r);
  const table_split split = split_at_table_point(r.magnitude);
  const sin_cos_pair small = small_sin_cos(split.d);
  const dd sin_r = sin_of_sum(split.index, small);  // of |r|
  const dd cos_r = cos_of_sum(split.index, small);
  const bool odd = (reduced.quadrant & 1) != 0;
  const bool sin_negative =
      (((reduced.quadrant & 2) != 0) != (x < 0.0)) != (odd ? false : r.negative);
  const bool cos_negative = (((reduced.quadrant + 1) & 2) != 0) != (odd ? r.negative : false);
  *sine = round_or(odd ? cos_r : sin_r, reduced.error_bound, sin_negative, accurate_sin, x);
  *cosine = round_or(odd ? sin_r : cos_r, reduced.error_bound, cos_negative, accurate_cos, ax);
}

}  // namespace pq
