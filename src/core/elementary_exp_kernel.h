// The exponential's kernel in double-double arithmetic, shared by exp,
// expm1, sinh, tanh and pow, for one argument (T = double) or four lanes
// (T = lanes4, lane by lane the same operations, so the same bits).
//
//   dd_value<T> r = exp_kernel(hi, lo, &k);
//
// gives e^(hi + lo) = (r.hi + r.lo) * 2^k * (1 + eps) with
// |eps| <= kExpKernelRelativeError, for |hi| <= 746 and |lo| <= 2^-40 |hi|
// (or lo = 0). r is normalised and lies in [0.999, 2]; k is an integer held in
// a T.
//
// Method. x = hi + lo = m ln 2 / 4096 + r with m = round(x 4096 / ln 2) and
// |r| <= 2^-13.5; m = 4096 k + 64 j1 + j2 with 0 <= j1, j2 < 64, and
//   e^x = 2^k * 2^(j1 / 64) * 2^(j2 / 4096) * (1 + p(r)),
// the two powers of two from the tables of core/elementary_exp_tables.h,
// p(r) = e^r - 1 by its Taylor polynomial of degree 6.
//
// Error bound (u = 2^-53; each figure relative to the result):
//   reduction: ln 2 / 4096 is held as three doubles with an error below
//     2^-132.55; m kExpLn2Step1 and m kExpLn2Step2 are exact (30-bit
//     constants, |m| < 2^22.08), m kExpLn2Step3 (< 2^-56.2) rounds by at
//     most 2^-109.2, and the double-double sum giving r errs by at most
//     (3u^2 + 13u^3) |r| < 2^-117.9: together < 2^-108.6 in r, the same
//     relative error in e^x;
//   tables: each entry is the nearest double-double, error <= 2^-106
//     (values in [1, 2)), two entries: 2 * 2^-106;
//   their product (dd_mul): 7u^2 = 7 * 2^-106;
//   polynomial: |e^r - 1 - P6(r)| <= |r|^7 / 7! e^|r| < 2^-106.79;
//   evaluating P6: the coefficients 1/24, 1/120, 1/720 are doubles and the
//     terms from r^4 on are summed in double (error below 2^-57 in the sum,
//     times |r|^4 <= 2^-54: 2^-111); 1/6 is a double-double and r^3's
//     factor errs by at most 2^-70 (times |r|^3: 2^-110.5); the remaining
//     double-double steps err by less than 2^-115: together < 2^-109.6;
//   table * p (dd_mul, |p| < 2^-13.49): 7u^2 2^-13.49 < 2^-116.7;
//   the final sum table + table * p (dd_add): 3u^2 + 13u^3.
// Sum: (2 + 7 + 3 + 0.58 + 0.16 + 0.08 + 0.02) 2^-106 < 12.9 * 2^-106,
// below 2^-102.3; products of the (1 + eps_i) add terms near 2^-200.
// kExpKernelRelativeError = 2^-101 keeps a margin above that.
//
// exp itself first tries a quicker, less accurate phase, exp_quick below,
// and calls the kernel only when its rounding test fails.
#pragma once

#include <type_traits>

#include "core/double_double.h"
#include "core/elementary_exp_tables.h"
#include "core/lanes.h"

namespace pq {

inline constexpr double kExpKernelRelativeError = 0x1p-101;
// The bound of exp_quick, derived there.
inline constexpr double kExpQuickRelativeError = 0x1p-69;

namespace exp_detail {

// Adding 1.5 * 2^52 rounds a double below 2^51 in magnitude to an integer,
// which then stands in the low bits of the sum's representation (two's
// complement).
inline constexpr double kIntegerShift = 0x1.8p52;

// The representation of a double, or of each lane, as integers. (Helpers
// here never return a bare lanes4: that would change the ABI of the x86-64
// baseline, which GCC reports under -Wpsabi.)
template <typename T>
using bits_type = std::conditional_t<sizeof(T) == sizeof(double), unsigned long long, lanes4_bits>;

// table[index], lane by lane for lanes.
template <typename T, typename B>
__attribute__((always_inline)) inline dd_value<T> table_entry(const dd *table, const B &index) {
  if constexpr (sizeof(T) == sizeof(double)) {
    return table[index];
  } else {
    const dd e0 = table[index[0]];
    const dd e1 = table[index[1]];
    const dd e2 = table[index[2]];
    const dd e3 = table[index[3]];
    return {T{e0.hi, e1.hi, e2.hi, e3.hi}, T{e0.lo, e1.lo, e2.lo, e3.lo}};
  }
}

// *power = 2^n for an integer n in [-1022, 1023] held in a T: the biased
// exponent n + 1023 is formed in the low bits of a shifted sum and moved
// into place.
template <typename T>
__attribute__((always_inline)) inline void power_of_two(const T &n, T *power) {
  const bits_type<T> biased = __builtin_bit_cast(bits_type<T>, n + (kIntegerShift + 1023.0));
  *power = __builtin_bit_cast(T, biased << 52);
}

// Taylor coefficients of e^r - 1 beyond the second: 1/6 as a double-double,
// the rest as doubles.
inline constexpr double kSixthHi = 0x1.5555555555555p-3;
inline constexpr double kSixthLo = 0x1.5555555555555p-57;
inline constexpr double kTwentyFourth = 0x1.5555555555555p-5;
inline constexpr double kOneHundredTwentieth = 0x1.1111111111111p-7;
inline constexpr double kSevenHundredTwentieth = 0x1.6c16c16c16c17p-10;

// The same in double, for exp_quick.
inline constexpr double kSixth = 0x1.5555555555555p-3;

}  // namespace exp_detail

// *value *= 2^k, exact when *value is normal and so is the product, for an
// integer k with |k| <= 2044 held in a T. Two factors near 2^(k/2) keep each
// power of two normal; the intermediate product lies between the value and
// the result, so it is normal too.
template <typename T>
__attribute__((always_inline)) inline void scale_by_power_of_two(T *value, const T &k) {
  using namespace exp_detail;
  const T first = (k * 0.5 + kIntegerShift) - kIntegerShift;
  T first_power;
  T second_power;
  power_of_two(first, &first_power);
  power_of_two(k - first, &second_power);
  *value = (*value * first_power) * second_power;
}

// e^r - 1 for a double-double |r| <= 2^-13.5, by the Taylor polynomial of
// degree 6 (error budget in the header comment): relative error below
// 2^-100 of e^r - 1 itself, so expm1 uses it near zero.
template <typename T>
__attribute__((always_inline)) inline dd_value<T> exp_minus_one_reduced(const dd_value<T> &r) {
  using namespace exp_detail;
  const T tail = kTwentyFourth + r.hi * (kOneHundredTwentieth + r.hi * kSevenHundredTwentieth);
  const dd_value<T> sixth{T{} + kSixthHi, T{} + kSixthLo};
  const dd_value<T> third_order = dd_add(sixth, r.hi * tail);
  const dd_value<T> second_order = dd_add(dd_mul(r, third_order), T{} + 0.5);
  const dd_value<T> first_order = dd_add(dd_mul(r, second_order), T{} + 1.0);
  return dd_mul(r, first_order);
}

template <typename T>
__attribute__((always_inline)) inline dd_value<T> exp_kernel(const T &hi, const T &lo, T *k) {
  using namespace exp_detail;
  const T shifted = hi * kExpStepsPerLn2 + kIntegerShift;
  const T steps = shifted - kIntegerShift;
  const bits_type<T> step_bits = __builtin_bit_cast(bits_type<T>, shifted);  // steps mod 4096
  const T exact_part = hi - steps * kExpLn2Step1;
  const T middle_part = steps * kExpLn2Step2;
  const T small_part = steps * kExpLn2Step3;
  const dd_value<T> reduced = dd_add(two_sum(exact_part, -middle_part), two_sum(lo, -small_part));
  const dd_value<T> table = dd_mul(table_entry<T>(kExpCoarse, (step_bits >> 6) & 63),
                                   table_entry<T>(kExpFine, step_bits & 63));
  const dd_value<T> polynomial = exp_minus_one_reduced(reduced);
  // k = (steps - (steps mod 4096)) / 4096: steps / 4096 lies within 4095/8192
  // above k, so the rounded difference is k.
  *k = ((steps * 0x1p-12 - 0x1.ffep-2) + kIntegerShift) - kIntegerShift;
  return dd_add(table, dd_mul(table, polynomial));
}

// e^x = (r.hi + r.lo) * 2^k * (1 + eps), |eps| <= kExpQuickRelativeError
// (2^-69), for |x| <= 746: the first phase of exp, about half the work of
// exp_kernel. x = m ln 2 / 512 + r, m = 512 k + j, |r| <= 2^-10.5, and
// e^x = 2^k * 2^(j / 512) * e^r with e^r = 1 + r + r^2 P(r), P of degree 3
// evaluated in double. The table value is held as a 26-bit head and a
// double tail, so that the head times the upper half of r is exact.
//
// The result r.lo is not normalised: |r.lo| < 2^-20.6. The bound also
// covers the rounding of r.lo -+ e in rounding_decides (2^-74), so the test
// decides as it would for the normalised sum.
//
// Error bound (absolute, for a result in [0.999, 2]):
//   reduction: m kExpQuickLn2Step1 is exact (33-bit constant, |m| < 2^19.08),
//     m kExpQuickLn2Step2 (< 2^-24.39) rounds by at most 2^-78, ln 2 / 512
//     is held within 2^-98.3 (times |m|: 2^-79.2); fast_two_sum is exact
//     when |a| >= |b|, and otherwise |a - b| < 2^-23.39 rounds by at most
//     2^-77: r errs by less than 2^-76.2;
//   e^r - 1 - r: the Taylor remainder after degree 5 is below
//     |r|^6 / 6! e^|r| < 2^-72.49; the double evaluation of r^2 P(r)
//     (< 2^-22) errs by at most 4 u relative (r^2, the two roundings of the
//     bracket near 1/2, the product; the inner terms add less than 2^-10 u),
//     2^-73; the dropped r.lo (r.hi + tail), 2^-74.5, and the rounding of
//     r.lo + tail, 2^-76: with r's error, e^r errs by less than 2^-71.41,
//     times the table value (< 2): 2^-70.41;
//   the table: its dropped part 2^-79, times e^r;
//   the product: head * (upper half of r) is exact, and so is its sum with
//     the head (fast_two_sum); head * (lower half of r) and tail * r (below
//     2^-35.5) round by at most 2^-88.5; the table value rounded to a
//     double (2^-53 relative) times small (< 2^-21.99): 2^-74, and that
//     product (< 2^-20.99) rounds by 2^-74; the three sums of the low part
//     (each below 2^-20.6): 3 * 2^-74;
//   the rounding of the low part -+ e in the test: 2^-74.
// Sum: below 2.26 * 2^-71 = 2^-69.82 absolute and relative;
// kExpQuickRelativeError = 2^-69 keeps a margin. Results undecided at this
// width (about 2e-5 of the calls) go to exp_kernel.
//
// The power of two comes as *exponent_step = k * 2^52 in the integer type
// of T's representation: adding it to the representation of a normal double
// multiplies that by 2^k, while the product stays normal.
template <typename T>
__attribute__((always_inline)) inline dd_value<T> exp_quick(
    const T &x, exp_detail::bits_type<T> *exponent_step) {
  using namespace exp_detail;
  const T shifted = x * kExpQuickStepsPerLn2 + kIntegerShift;
  const T steps = shifted - kIntegerShift;
  const bits_type<T> step_bits = __builtin_bit_cast(bits_type<T>, shifted);  // steps mod 512
  const dd_value<T> reduced =
      fast_two_sum(x - steps * kExpQuickLn2Step1, -(steps * kExpQuickLn2Step2));
  const T r = reduced.hi;
  const T square = r * r;
  // r^2 P(r) by Estrin's scheme, for a shorter chain of dependent steps.
  const T tail =
      square * ((0.5 + r * kSixth) + square * (kTwentyFourth + r * kOneHundredTwentieth));
  const T small = reduced.lo + tail;
  const dd_value<T> table = table_entry<T>(kExpQuick, step_bits & 511);
  const dd_value<T> halves = veltkamp_split(r);
  const dd_value<T> head = fast_two_sum(table.hi, table.hi * halves.hi);
  const T low = head.lo + (table.lo +
                           ((table.hi * halves.lo + table.lo * r) + (table.hi + table.lo) * small));
  // The low 51 bits of step_bits hold steps = 512 k + j in two's complement,
  // above bits that shifting by 43 pushes out: clearing j and shifting leaves
  // k * 2^52 modulo 2^64.
  *exponent_step = (step_bits & ~bits_type<T>{} << 9) << 43;
  return {head.hi, low};
}

// e^x as a normalised double-double, |r.hi + r.lo - e^x| <= 2^-69.82 e^x
// (the bound derived for exp_quick), for x in [-40, 709], where 2^k and both
// scaled halves stay normal: the quick first step of expm1, sinh and tanh.
// kExpQuickScaledRelativeError = 2^-69 leaves them 2^-70.3 e^x for their own
// steps, each of which errs by less than 2^-100 relative.
inline constexpr double kExpQuickScaledRelativeError = 0x1p-69;

inline dd exp_quick_scaled(double x) {
  unsigned long long exponent_step;
  const dd value = exp_quick(x, &exponent_step);
  const double power =
      __builtin_bit_cast(double, __builtin_bit_cast(unsigned long long, 1.0) + exponent_step);
  return fast_two_sum(value.hi * power, value.lo * power);
}

// e^x - 1 = (r.hi + r.lo) * (1 + eps), |eps| <= kExpm1KernelRelativeError,
// for -40 <= x <= 709 (scalar only), the common step of expm1, sinh and
// tanh.
//   |x| < 2^-14: exp_minus_one_reduced directly. Relative to e^x - 1 (about
//     x), the Taylor remainder is below |x|^6 / 7! < 2^-96.3, the errors of
//     the terms in r^3 and r^4 (2^-70 |x|^3 and 2^-57 |x|^4 absolute) below
//     2^-98 and 2^-99, the double-double steps below 2^-102: < 2^-95 in all.
//   otherwise: e^x from exp_kernel (relative error 2^-101), scaled by 2^k
//     exactly (both halves stay normal), minus 1 by dd_add (2u^2). The
//     subtraction magnifies the error of e^x by e^x / |e^x - 1| <= 2^14.0001
//     for |x| >= 2^-14: 2^-87 + 2^-105.
inline constexpr double kExpm1KernelRelativeError = 0x1p-86;
inline constexpr double kExpm1SeriesBelow = 0x1p-14;

inline dd expm1_kernel(double x) {
  const double magnitude = x < 0.0 ? -x : x;
  if (magnitude < kExpm1SeriesBelow) return exp_minus_one_reduced(dd{x, 0.0});
  double k;
  dd power = exp_kernel(x, 0.0, &k);
  scale_by_power_of_two(&power.hi, k);
  scale_by_power_of_two(&power.lo, k);
  return dd_add(power, -1.0);
}

}  // namespace pq
