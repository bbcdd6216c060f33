// The natural logarithm in double-double arithmetic, the fast path shared by
// log, log2, log10 and pow, for a double or for 4 lanes.
//
// Reduction. A positive normal x is 2^e m with m in [1, 2). The index
// i = round(256 (m - 1)) picks c_i = 1 + i/256 and r_i = 1/c_i rounded
// (core/elementary_log_table.h); from i = kLogTableSplit on, m is taken as
// (m/2) 2^(e+1), so that with e' = e or e + 1
//
//   log x = e' ln 2 + T_i + log(1 + z),   z = m r_i - 1,
//
// where T_i = -log(r_i) or -log(2 r_i) is tabulated as a double-double.
// r_i has 26 significant bits and Veltkamp's split gives m = m_hi + m_lo
// with 26 bits each, so m_hi r_i and m_lo r_i are exact products; m_hi r_i
// lies within 2^-8 of 1, so m_hi r_i - 1 is exact (Sterbenz), and a two-sum
// makes z = zh + zl exactly. |z| <= 2^-9 (1 + 2^-17): the interval around
// c_i is 1/256 wide and r_i c_i = 1 within 2^-27 (checked for every entry by
// tests/core/elementary_log_test.cc); the figures below take |z| <= 2^-9,
// their margins cover the factor. Next to 1 (i = 0 with e' = 0 and
// i = 256 with e' = 0) r_i is 1 or 1/2 and T_i is exactly 0, so log x is
// log(1 + z) alone and keeps its relative accuracy for x near 1.
//
// Polynomial. log(1 + z) = z - z^2/2 + z^3 U3(z) + R with
// U3(z) = sum_{k=3}^{10} (-1)^(k+1) z^(k-3)/k; the alternating series
// gives |R| <= |z|^11/11 <= 2^-93.4 |z|. The evaluation:
//   q4 = c4 + zh (c5 + ... + zh c10), plain doubles, Horner; the rounding
//        errors are within gamma_12 sum |c_k zh^(k-4)| plus u of the
//        coefficients' rounding, 13 u 0.2505 <= 2^-51.29, and dropping zl
//        adds 2^-64.3: |q4 - Q4(z)| <= 2^-51.28.
//   u3 = 1/3 + zh q4 (1/3 a double-double, zh q4 rounded once):
//        |u3 - U3| <= |z| (2^-51.28 + 2 2^-53 0.26) <= 2^-60.06.
//   z^2 by Dekker's square of zh plus 2 zh zl (zl^2 dropped): relative
//        2^-104; z^3 = z^2 z, relative 2^-102 with the product's 7 u^2.
//   t3 = z^3 u3 with 7 u^2: |t3 - z^3 U3| <= |z|^3 2^-60.05 <= 2^-78.05 |z|.
//   P = (z - z^2/2) + t3, two double-double sums of 3 u^2 each.
// So |P - log(1 + z)| <= eps_P |z| with eps_P = 2^-78.04.
//
// Sum. S = (e' ln 2 + T_i) + P, ln 2 in three parts (e' hi and e' mid
// exact, e' lo rounded: relative 2^-104), T_i within 2^-106 |T_i|, each sum
// within 3 u^2 of its value (Joldes, Muller and Popescu's accurate
// double-double sum, for any signs). The relative error of S:
//   e' = 0, T_i = 0: S = P exactly, |log x| >= |z| (1 - 2^-9): 2^-77.99.
//   e' = 0, T_i != 0: |log x| >= 2^-10 (1 - 2^-10) while |z| <= 2^-9, so
//     |z| <= 2.003 |log x| and |T_i| <= 3.007 |log x|: 2^-76.99.
//   e' != 0: |log x| >= ln 2 - 0.3494 >= 0.3437, |z| <= 0.0057 |log x|,
//     |e' ln 2| <= 2.017 |log x|: below 2^-85.
// kLogKernelRelativeError = 2^-76 covers all three with a factor 2 to spare.
//
// Only additions, multiplications and Dekker's transforms: no fused
// multiply-add, so a lane gives the scalar's bits.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/double_double.h"
#include "core/elementary_log_table.h"
#include "core/lanes.h"

namespace pq {

// |S - log x| <= kLogKernelRelativeError |log x| (derivation above).
constexpr double kLogKernelRelativeError = 0x1p-76;

// The reduced argument: x = 2^exponent m, m in [1, 2), and the table row.
template <typename T>
struct log_reduction {
  T exponent;  // e', an integer
  T m;         // significand in [1, 2)
  T r;
  T table_hi;
  T table_lo;
};

constexpr std::uint64_t kLogFractionMask = (std::uint64_t{1} << 52) - 1;
constexpr std::uint64_t kLogOneBits = std::uint64_t{1023} << 52;
constexpr int kLogIndexShift = 44;  // 52 fraction bits less 8 index bits

// x positive, normal and finite.
__attribute__((always_inline)) inline log_reduction<double> reduce_log_argument(double x) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  const std::uint64_t fraction = bits & kLogFractionMask;
  const std::uint64_t index =
      (fraction + (std::uint64_t{1} << (kLogIndexShift - 1))) >> kLogIndexShift;
  const std::int64_t exponent =
      static_cast<std::int64_t>(bits >> 52) - 1023 + (index >= kLogTableSplit ? 1 : 0);
  const std::uint64_t m_bits = fraction | kLogOneBits;
  double m = 0.0;
  std::memcpy(&m, &m_bits, sizeof m);
  const log_table_entry &row = kLogTable[index];
  return {static_cast<double>(exponent), m, row.r, row.log_hi, row.log_lo};
}

// Every lane positive, normal and finite.
__attribute__((always_inline)) inline log_reduction<lanes4> reduce_log_argument(const lanes4 &x) {
  typedef unsigned long long lanes4_bits __attribute__((vector_size(4 * sizeof(long long))));
  lanes4_bits bits;
  std::memcpy(&bits, &x, sizeof bits);
  const lanes4_bits fraction = bits & kLogFractionMask;
  const lanes4_bits index = (fraction + (1ull << (kLogIndexShift - 1))) >> kLogIndexShift;
  const lanes4_bits m_bits = fraction | kLogOneBits;
  log_reduction<lanes4> reduced;
  std::memcpy(&reduced.m, &m_bits, sizeof reduced.m);
  // The biased exponent as a double: the bits of 2^52 + E less 2^52 + 1023.
  const lanes4_bits exponent_bits = (bits >> 52) | 0x4330000000000000ull;
  lanes4 exponent;
  std::memcpy(&exponent, &exponent_bits, sizeof exponent);
  exponent -= 0x1p52 + 1023.0;
  const lanes4_mask split = index >= static_cast<unsigned long long>(kLogTableSplit);
  reduced.exponent = split ? exponent + 1.0 : exponent;
  for (std::size_t lane = 0; lane < kLanes; ++lane) {
    const log_table_entry &row = kLogTable[index[lane]];
    reduced.r[lane] = row.r;
    reduced.table_hi[lane] = row.log_hi;
    reduced.table_lo[lane] = row.log_lo;
  }
  return reduced;
}

// z = m r - 1 exactly (see the reduction above).
template <typename T>
__attribute__((always_inline)) inline dd_value<T> reduced_z(const log_reduction<T> &reduced) {
  const dd_value<T> m = veltkamp_split(reduced.m);
  return two_sum(m.hi * reduced.r - 1.0, m.lo * reduced.r);
}

// log(1 + z) for the exact z = zh + zl of the reduction, within
// 2^-78.04 |z|.
template <typename T>
__attribute__((always_inline)) inline dd_value<T> log1p_of_reduced(dd_value<T> z) {
  const T zh = z.hi;
  T q = zh * (-1.0 / 10.0) + (1.0 / 9.0);
  q = zh * q + (-1.0 / 8.0);
  q = zh * q + (1.0 / 7.0);
  q = zh * q + (-1.0 / 6.0);
  q = zh * q + (1.0 / 5.0);
  q = zh * q + (-1.0 / 4.0);
  const dd_value<T> third_sum = fast_two_sum(T{} + kLogOneThird.hi, zh * q);
  const dd_value<T> u3 = {third_sum.hi, third_sum.lo + kLogOneThird.lo};

  const dd_value<T> square_hi = two_square(zh);
  const T cross = zh * z.lo;
  const dd_value<T> square = fast_two_sum(square_hi.hi, square_hi.lo + (cross + cross));
  const dd_value<T> cube = dd_mul(square, z);
  const dd_value<T> cubic_term = dd_mul(cube, u3);
  const dd_value<T> minus_half_square = {square.hi * -0.5, square.lo * -0.5};
  return dd_add(dd_add(z, minus_half_square), cubic_term);
}

// log x as a double-double within kLogKernelRelativeError of |log x|.
template <typename T>
__attribute__((always_inline)) inline dd_value<T> log_kernel(const log_reduction<T> &reduced) {
  const dd_value<T> z = reduced_z(reduced);
  const dd_value<T> log1p_z = log1p_of_reduced(z);

  const T e = reduced.exponent;
  const dd_value<T> exponent_hi = fast_two_sum(e * kLogLn2Hi, e * kLogLn2Mid);
  const dd_value<T> exponent_part = {exponent_hi.hi, exponent_hi.lo + e * kLogLn2Lo};
  const dd_value<T> table = {reduced.table_hi, reduced.table_lo};
  return dd_add(dd_add(exponent_part, table), log1p_z);
}

// The quick first pass: log x as a double-double within
// kLogQuickRelativeError, with plain doubles wherever the terms are small
// enough for that. Callers try it first and take log_kernel when its
// rounding test fails (about one call in 10^4).
//
//   log x = [e' ln2_hi + T_hi + zh - zh^2/2]   leading sums, error-free
//         + [e' ln2_mid + T_lo + zl - zh zl + (zh^2/2 rounding part)
//            + error terms of the leading sums]             small sum
//         + z^3 p(z) + R,   p(z) = sum_{k=3}^{8} (-1)^(k+1) z^(k-3)/k.
//
// Error, with |z| <= 2^-9 and, as in log_kernel, |z| <= 2.003 |log x|:
//   R, the terms from z^9 on: <= |z|^9/9 <= 2^-75.1 |z|;
//   p in doubles by Horner, degree 5: gamma_10 sum |c_k z^(k-3)| plus the
//     coefficients' rounding, <= 11.05 u |p|; zh^3 = (zh zh) zh rounded
//     twice, 2u; the product with p, u; zh for z, 3u: together 17.1 u of
//     |z^3 p| <= 0.3343 |z|^3 <= 2^-19.58 |z|: 2^-68.5 |z|;
//   e' ln2_lo dropped: 2^-89 |e' ln 2| <= 2^-88 |log x|;
//   the leading sums are exact (fast two-sum: |e' ln2_hi| > |T_hi| or
//     e' = 0); their error terms, T_lo, zl and e' ln2_mid make a small sum
//     below 2^-40.9 |log x| (e' ln2_mid dominates), rounded 8 times: 2^-91;
//     z^3 p added last: below 2^-18.57 |log x|, rounded once: 2^-72.6;
//   the final fast two-sum: exact.
// Relative to |log x|: 2.003 (2^-75.1 + 2^-68.5) + 2^-72.6 + 2^-88 below
// 2^-67.44; kLogQuickRelativeError = 1.5 2^-67 leaves a third to spare.
constexpr double kLogQuickRelativeError = 0x1.8p-67;

template <typename T>
__attribute__((always_inline)) inline dd_value<T> log_quick(const log_reduction<T> &reduced) {
  const dd_value<T> z = reduced_z(reduced);
  const T zh = z.hi;
  T p = zh * (1.0 / 8.0) + (-1.0 / 7.0);
  p = zh * p + (1.0 / 6.0);
  p = zh * p + (-1.0 / 5.0);
  p = zh * p + (1.0 / 4.0);
  p = zh * p + (-1.0 / 3.0);
  // p now holds -p(z) of the comment; the cubic term is -(zh^3)(-p).
  const T zh_squared = zh * zh;
  const T cubic_term = -((zh_squared * zh) * p);

  const dd_value<T> square = two_square(zh);
  const T e = reduced.exponent;
  const dd_value<T> leading_1 = fast_two_sum(e * kLogLn2Hi, reduced.table_hi);
  const dd_value<T> leading_2 = two_sum(leading_1.hi, zh);
  const dd_value<T> leading_3 = two_sum(leading_2.hi, square.hi * -0.5);
  const T small =
      (((leading_1.lo + leading_2.lo) + leading_3.lo) + ((square.lo * -0.5 - zh * z.lo) + z.lo)) +
      (reduced.table_lo + e * kLogLn2Mid);
  return fast_two_sum(leading_3.hi, small + cubic_term);
}

}  // namespace pq
