// sin, cos and sincos, correctly rounded.
//
// Three phases, each taken only when the one before cannot decide:
//   quick phase: table and short series in doubles, the leading product
//     exact; relative error below 2^-64 (about one call in 2^10 undecided);
//   precise phase: the same steps in double-double; below 2^-83;
//   accurate phase: MPFR (core/elementary_accurate.h).
// Both fast phases cover 2^-27 <= |x| < 2^31 (the window tables, the FFT
// twiddles, filter poles and the phases of hours of generated sound):
//   1. |x| = quadrant pi/2 + a + d with d small, r = a + d as a
//      double-double: the quick phase in one step, |x| = n pi/512 + d with
//      |d| <= pi/1024 (1 + 2^-20) and a = (n mod 256) pi/512; the precise
//      phase in two, |x| = k pi/2 + r, |r| <= pi/4 (1 + 2^-20), then r =
//      j/128 + d, |d| <= 2^-8;
//   2. sin a and cos a from a table (kSinOfPiSteps, or kSinTable and
//      kCosTable), sin d and cos d from their Taylor series; sin(a + d) and
//      cos(a + d) by the addition formulas; the quadrant picks sign and
//      function;
//   3. the rounding test (core/correct_rounding.h) with the phase's bound.
// |x| >= 2^31 goes to the accurate phase. Below 2^-27, sin x rounds to x and
// cos x to 1: the Taylor terms x^3/6 and x^2/2 stay below half an ulp of x
// (even of the ulp below a power of two) and of 1. u = 2^-53 throughout; S
// and C are the table's sin a and cos a (double-doubles, 2^-106 relative).
//
// Reduction (|x| < 2^31). pi/2 is held as P1 + P2 + P3 (P1 = RN(pi/2),
// |P2| < 2^-53.8, |P3| < 2^-109, |pi/2 - P1 - P2 - P3| < 2^-163.6), pi/512
// as the same parts times 2^-8.
//   Quick: n < 2^38.4; n P1/256 is an exact double-double (Dekker's
//     product) and |x| - hi(n P1/256) is exact (Sterbenz's lemma for n >= 2;
//     for n = 1 both are multiples of 2^-61 and differ by less than 2^-8).
//     The tail lo(n P1/256) + (n P2/256 + n P3/256), below n 2^-59.9, rounds
//     three times: n (2^-112.9 + 2^-114.8 + 2^-114.9): |error of d| <= n 2^-112.
//   Precise: 0 <= k < 2^30.4; k P1 exact, x - hi(k P1) exact (both
//     multiples of 2^-53, the difference below 1, or k = 0), |lo(k P1)| <=
//     k 2^-52.35.
//     k P2 is exact as well; the two-sums are exact; what rounds is a
//     tail below k 2^-104.4 (two roundings, k 2^-156.3), k P3 (k 2^-162) and
//     the last sum of the low parts (u^2 |r| + k 2^-157.3); with the k
//     2^-163.6 of the truncated pi/2: |error of r| <= k 2^-155 + 2^-105 |r|.
// Near a multiple of pi/2 the absolute term dominates; |r| is never below
// about 2^-62 for doubles in the range, and the precise phase still decides
// there unless x misses a multiple of pi/2 by less than about 2^-40.
//
// Quick kernel, relative to the result R; the figures hold for |d| <= 2^-8
// and so for the quick phase's |d| <= 2^-8.35. d = dh + dl, |dl| <= u |d|,
// z = RN(dh^2) <= 2^-16. cd = z (-1/2 + z (1/24 - z/720)) - dh dl
// (truncation z^4/8! < 2^-79.3, five roundings: 2^-50.7 relative), sd =
// dh z (-1/6 + z (1/120 - z/5040)) (2^-50.7 relative; its dl term
// (dh^2/2) dl < 2^-69.8 R is left out). sin(a + d) = P + Q d + P cd + Q sd
// with (P, Q) = (S, C); cos(a + d) = sin(pi/2 - a - d) is the same sum with
// (P, Q) = (C, -S). Q dh is exact. Unless P = 0 (then R = |sin d| >= |d|
// (1 - d^2/6)), P's angle is at least 2 |d|, so R >= |P| / 2 >= |d| and
// |P cd| <= 2^-16 R, |Q sd| <= 2^-18.6 R. The errors: P cd 2^-66.7 R, Q sd
// 2^-69.3 R, the dl term 2^-69.8 R, the sum of the low parts (small terms
// first) 2^-67.6 R, the truncation 2^-78 R: below 2^-65.5 R; bound used
// 2^-64 |hi| + the reduction's error.
//
// Precise kernel (z = d^2 exactly as a double-double up to 2^-104):
//   cos d - 1 = -z/2 + z^2/24 - z^3/720 + z^4/40320, remainder below
//     z^5/10! < 2^-101.8; -z/2 is exact, the tail (< 2^-36.6) is evaluated
//     in doubles with relative error < 2^-49.5 (z.hi for z, coefficients and
//     four roundings): 2^-86.1, plus the sum of low parts 2^-89.6. cos d is
//     known to 2^-85.9.
//   sin d = d (1 + u), u = -z/6 + z^2/120 - z^3/5040 + z^4/9!, remainder
//     below z^5/11! < 2^-105; -z/6 in double-double (2^-104), the tail
//     (< 2^-38.9) to 2^-88.4, the sum of the low parts 2^-91.8, the
//     double-double product and sum 2^-102: sin d is known to 2^-88.1 |d|.
//   sin(a + d) = S cos d + C sin d and cos(a + d) = C cos d - S sin d. With
//     |S cos d| + |C sin d| <= 3 R (sin) and <= 1.44 R (cos), the cos d
//     term gives 2^-84.9 R, the sin d term 2^-88.1 R, the products and the
//     sum (7 u^2 and 3 u^2 of at most 3 R) 2^-98.6 R. For j = 0 the result
//     is sin d or cos d itself.
//   Total: below 2^-84.6 R; bound used 2^-83 |hi| + the reduction's error.
// sin and cos have slope at most 1, so an error of r adds as it is.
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

constexpr double kFastPathLimit = 0x1p31;
constexpr double kTinyLimit = 0x1p-27;
// Added and subtracted, rounds a double below 2^51 to an integer.
constexpr double kRoundingShift = 0x1.8p52;
constexpr double kTableSteps = 128.0;  // table points per unit of the argument
constexpr double kQuickRelativeBound = 0x1p-64;
constexpr double kQuickReductionPerStep = 0x1p-112;
// pi/512 in three parts and 512/pi: pi/2's, scaled exactly by 2^-8 and 2^8.
constexpr double kPiStep1 = tables::kPiOver2Part1 * 0x1p-8;
constexpr double kPiStep2 = tables::kPiOver2Part2 * 0x1p-8;
constexpr double kPiStep3 = tables::kPiOver2Part3 * 0x1p-8;
constexpr double kStepsPerRadian = tables::kTwoOverPi * 0x1p8;
constexpr double kPreciseRelativeBound = 0x1p-83;
constexpr double kPreciseReductionPerQuadrant = 0x1p-155;
constexpr double kPreciseReductionRelative = 0x1p-105;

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

quarter_turns reduce_quarter_turns_precisely(double x) {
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
          k * kPreciseReductionPerQuadrant + magnitude * kPreciseReductionRelative};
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

// d = dh + dl (dl not normalised) with cos d - 1 and sin d - d in doubles.
struct quick_small_terms {
  double dh;
  double dl;
  double cos_minus_one;
  double sin_minus_d;
};

[[gnu::always_inline]] inline quick_small_terms quick_small_sin_cos(double lead, double dl) {
  const double z = lead * lead;
  const double cos_minus_one = z * (-0.5 + z * (kCos4 + z * kCos6)) - lead * dl;
  const double sin_minus_d = (lead * z) * (-tables::kOneSixth.hi + z * (kSin5 + z * kSin7));
  return {lead, dl, cos_minus_one, sin_minus_d};
}

// p + q d + p (cos d - 1) + q (sin d - d) for (p, q) = (S, C), which gives
// sin(a + d), or (C, -S), which gives cos(a + d); q dh exact.
[[gnu::always_inline]] inline dd quick_sum(dd p, dd q, quick_small_terms s) {
  const dd qd = two_product(q.hi, s.dh);
  const dd head = fast_two_sum(p.hi, qd.hi);
  const double small = ((q.hi * s.dl + q.lo * s.dh) + p.lo) + qd.lo;
  const double low = head.lo + ((small + q.hi * s.sin_minus_d) + p.hi * s.cos_minus_one);
  return fast_two_sum(head.hi, low);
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
constexpr std::uint64_t kSignBit = std::uint64_t{1} << 63;

// Sign operations on the bits, without branches on the sign.
double absolute(double v) {
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(v) & ~kSignBit);
}
bool sign_of(double v) { return (std::bit_cast<std::uint64_t>(v) >> 63) != 0; }
double negated_if(double v, bool negative) {
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(v) ^ (std::uint64_t{negative} << 63));
}

// |r| and whether r was negative.
struct folded {
  dd magnitude;
  bool negative;
};

[[gnu::always_inline]] inline folded fold_sign(dd r) {
  const bool negative = sign_of(r.hi);
  return {{negated_if(r.hi, negative), negated_if(r.lo, negative)}, negative};
}

// Rounds value, whose error is at most relative |value| + absolute, or
// returns false.
[[gnu::always_inline]] inline bool rounds(dd value, double relative, double absolute_error,
                                          bool negative, double *result) {
  const double bound = absolute(value.hi) * relative + absolute_error;
  if (!rounding_decides(value.hi, value.lo, bound, result)) return false;
  *result = negated_if(*result, negative);
  return true;
}

// The signs and functions of the quadrants: sin(x) for x >= 0 is, by
// quadrant, sin r, cos r, -sin r, -cos r; cos(x) is cos r, -sin r, -cos r,
// sin r; sin r = -sin |r|.
struct quadrant_rule {
  bool sine_from_cos;
  bool sine_negative;
  bool cosine_negative;
};

[[gnu::always_inline]] inline quadrant_rule quadrant_signs(std::int64_t quadrant, bool r_negative,
                                                           bool x_negative) {
  const bool odd = (quadrant & 1) != 0;
  const bool sine_negative = (((quadrant & 2) != 0) != x_negative) != (!odd && r_negative);
  const bool cosine_negative = (((quadrant + 1) & 2) != 0) != (odd && r_negative);
  return {odd, sine_negative, cosine_negative};
}

// sin(|x|) or cos(|x|) (which = 0 or 1) through the precise phase, sign not
// applied; false when undecided.
struct precise_pair {
  bool sine_decided;
  bool cosine_decided;
  double sine;
  double cosine;
};

precise_pair precise_sin_cos(double x, bool want_sine, bool want_cosine) {
  const double ax = absolute(x);
  const quarter_turns reduced = reduce_quarter_turns_precisely(ax);
  const folded r = fold_sign(reduced.r);
  const table_split split = split_at_table_point(r.magnitude);
  const sin_cos_pair small = small_sin_cos(split.d);
  const quadrant_rule rule = quadrant_signs(reduced.quadrant, r.negative, x < 0.0);
  precise_pair out = {false, false, 0.0, 0.0};
  if (want_sine) {
    const dd value =
        rule.sine_from_cos ? cos_of_sum(split.index, small) : sin_of_sum(split.index, small);
    out.sine_decided =
        rounds(value, kPreciseRelativeBound, reduced.error_bound, rule.sine_negative, &out.sine);
  }
  if (want_cosine) {
    const dd value =
        rule.sine_from_cos ? sin_of_sum(split.index, small) : cos_of_sum(split.index, small);
    out.cosine_decided = rounds(value, kPreciseRelativeBound, reduced.error_bound,
                                rule.cosine_negative, &out.cosine);
  }
  return out;
}

double precise_or_accurate_sin(double x) {
  const precise_pair p = precise_sin_cos(x, true, false);
  return p.sine_decided ? p.sine : accurate_sin(x);
}

double precise_or_accurate_cos(double x) {
  const precise_pair p = precise_sin_cos(x, false, true);
  return p.cosine_decided ? p.cosine : accurate_cos(x);
}

// The quick phase's reduction for 2^-27 <= |x| < 2^31: |x| = n pi/512 + d,
// |d| <= pi/1024 (1 + 2^-20); n = 256 quadrant + step, so that |x| =
// quadrant pi/2 + a + d with a = step pi/512 and sin a, cos a from
// kSinOfPiSteps[step] and kSinOfPiSteps[256 - step].
struct quick_reduced {
  quadrant_rule rule;
  int step;
  double error_bound;
  quick_small_terms small;
};

[[gnu::always_inline]] inline quick_reduced quick_reduce(double x) {
  const double ax = absolute(x);
  const double n = (ax * kStepsPerRadian + kRoundingShift) - kRoundingShift;
  const dd p1 = two_product(n, kPiStep1);
  const double lead = ax - p1.hi;  // exact
  const double tail = p1.lo + (n * kPiStep2 + n * kPiStep3);
  const dd d = two_sum(lead, -tail);
  const auto steps = static_cast<std::int64_t>(n);
  return {quadrant_signs(steps >> 8, false, sign_of(x)), static_cast<int>(steps & 255),
          n * kQuickReductionPerStep, quick_small_sin_cos(d.hi, d.lo)};
}

// sin(a + d) when cosine is false, cos(a + d) when true: p + q d + ... with
// (p, q) = (sin a, cos a) or (cos a, -sin a), read without a branch.
[[gnu::always_inline]] inline dd quick_sin_or_cos_of_sum(const quick_reduced &q, bool cosine) {
  const int sine_index = q.step;
  const int cosine_index = 256 - q.step;
  const dd p = tables::kSinOfPiSteps[cosine ? cosine_index : sine_index];
  const dd second = tables::kSinOfPiSteps[cosine ? sine_index : cosine_index];
  const dd q_entry = {negated_if(second.hi, cosine), negated_if(second.lo, cosine)};
  return quick_sum(p, q_entry, q.small);
}

}  // namespace

double cr_sin(double x) {
  const double ax = absolute(x);
  if (ax < kTinyLimit) return x;
  if (!(ax < kFastPathLimit)) return accurate_sin(x);
  const quick_reduced q = quick_reduce(x);
  const dd value = quick_sin_or_cos_of_sum(q, q.rule.sine_from_cos);
  double result;
  if (rounds(value, kQuickRelativeBound, q.error_bound, q.rule.sine_negative, &result)) {
    return result;
  }
  return precise_or_accurate_sin(x);
}

double cr_cos(double x) {
  const double ax = absolute(x);
  if (ax < kTinyLimit) return 1.0;
  if (!(ax < kFastPathLimit)) return accurate_cos(x);
  const quick_reduced q = quick_reduce(x);
  const dd value = quick_sin_or_cos_of_sum(q, !q.rule.sine_from_cos);
  double result;
  if (rounds(value, kQuickRelativeBound, q.error_bound, q.rule.cosine_negative, &result)) {
    return result;
  }
  return precise_or_accurate_cos(x);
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
  const quick_reduced q = quick_reduce(x);
  const dd sin_a = quick_sin_or_cos_of_sum(q, false);
  const dd cos_a = quick_sin_or_cos_of_sum(q, true);
  const bool sine_done = rounds(q.rule.sine_from_cos ? cos_a : sin_a, kQuickRelativeBound,
                                q.error_bound, q.rule.sine_negative, sine);
  const bool cosine_done = rounds(q.rule.sine_from_cos ? sin_a : cos_a, kQuickRelativeBound,
                                  q.error_bound, q.rule.cosine_negative, cosine);
  if (sine_done && cosine_done) return;
  const precise_pair p = precise_sin_cos(x, !sine_done, !cosine_done);
  if (!sine_done) *sine = p.sine_decided ? p.sine : accurate_sin(x);
  if (!cosine_done) *cosine = p.cosine_decided ? p.cosine : accurate_cos(x);
}

}  // namespace pq
