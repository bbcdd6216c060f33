// x^y = e^(y log x) for positive normal x, in double-double arithmetic, for
// a double or 4 lanes: the fast path of cr_pow and cr_pow_lanes, a quick
// pass (the quick phases of log and exp) and a full one (both kernels).
//
// Error. The log gives S = log x (1 + e1): |e1| <= 1.5 2^-67 for its quick
// pass, 2^-76 for its kernel (core/elementary_log_kernel.h), 2^-106 for the
// constant ln 10 when x = 10. The product t' = S y (dd_mul with a double)
// adds e2 <= 3 u^2, so t' = t + d with t = y log x and
// |d| <= |t| (e1 + 2^-104.4 + e1 2^-104.4), at most 1.001 1.5 2^-67 |t|,
// 1.007 2^-76 |t| and 2^-103.9 |t|. The exponential turns this absolute
// error of its argument into the relative error e^d - 1 <= |d| e^|d|, and
// |t| <= 709 on the fast path, so e^|d| < 1 + 2^-56. With |t| <= |t'.hi|
// (1 + 2^-52) (1 + 2^-66) the log's part of the relative error is below
// kPow*LogRelativeError |t'.hi|, with
//   kPowQuickLogRelativeError = 1.5 2^-67 (1 + 2^-9),
//   kPowLogRelativeError = 1.0625 2^-76, kPowTenLogRelativeError = 2^-103.
// The exponential adds its own bound: kExpQuickRelativeError for the quick
// pass (see pow_quick_from_log), 2 kExpKernelRelativeError for the full one
// (core/elementary_exp_kernel.h).
//
// So the bound grows with |y log x|: for the quick pass about 2^-64 relative
// for x^y near 10^6 or 10^-6 (the test then fails for one call in 2^9 or
// so and the full pass takes it), for the full pass 2^-72 there and 2^-66.5
// at the ends of the range of normal results.
#pragma once

#include "core/double_double.h"
#include "core/elementary_exp_kernel.h"
#include "core/elementary_log_kernel.h"

namespace pq {

constexpr double kPowLogRelativeError = 0x1.1p-76;
constexpr double kPowQuickLogRelativeError = 0x1.80cp-67;
// For x = 10 the log is the double-double ln 10, within 2^-106 relative, and
// 2^-106 + 3 u^2 (1 + 2^-50) < 2^-103.
constexpr double kPowTenLogRelativeError = 0x1p-103;

// The fast path holds while |y log x| <= 709 (normal results, e^-708 >
// 2^-1022) and stays away from the tiny products that underflow in Dekker's
// product; y is bounded so that its split cannot overflow.
constexpr double kPowLargestExponent = 708.0;
constexpr double kPowSmallestExponent = 0x1p-900;
constexpr double kPowLargestY = 0x1p900;

template <typename T>
struct pow_fast_value {
  dd_value<T> scaled;  // x^y = (hi + lo) 2^k
  T k;
  T exponent_hi;  // y log x, leading part
};

// x^y from log x (within a relative error whose kPow*LogRelativeError the
// caller takes for the bound) and |y| <= 2^900.
template <typename T>
__attribute__((always_inline)) inline pow_fast_value<T> pow_from_log(const dd_value<T> &log_x,
                                                                     const T &y) {
  const dd_value<T> t = dd_mul(log_x, y);
  pow_fast_value<T> value;
  value.exponent_hi = t.hi;
  value.scaled = exp_kernel(t.hi, t.lo, &value.k);
  return value;
}

// The quick pass: e^t by the exponential's quick phase (exp_quick), which
// takes one double, t.hi; e^(t.lo) = 1 + t.lo within t.lo^2 < 2^-86 (|t.lo|
// <= 2^-43 for |t| <= 709), folded into the low part as (hi + lo) t.lo, whose
// rounding adds below 2^-71.4 to exp_quick's 2^-68.16: the result is within
// 2^-68.0 < kExpQuickRelativeError of e^t (x^y = (hi + lo) 2^k with k held
// as k 2^52 in the integer type of T, the low part not normalised, as
// exp_quick's; its bound covers the rounding test's sums).
template <typename T>
struct pow_quick_value {
  dd_value<T> scaled;
  exp_detail::bits_type<T> exponent_step;  // k 2^52
  T exponent_hi;                           // y log x, leading part
};

template <typename T>
__attribute__((always_inline)) inline pow_quick_value<T> pow_quick_from_log(
    const dd_value<T> &log_x, const T &y) {
  const dd_value<T> t = dd_mul(log_x, y);
  pow_quick_value<T> value;
  value.exponent_hi = t.hi;
  const dd_value<T> e = exp_quick(t.hi, &value.exponent_step);
  value.scaled = {e.hi, e.lo + (e.hi + e.lo) * t.lo};
  return value;
}

// *bound = the relative error bound of pow_quick_from_log's result, for the
// log's kPow*LogRelativeError.
template <typename T>
__attribute__((always_inline)) inline void pow_quick_relative_error(const T &exponent_hi,
                                                                    double log_error, T *bound) {
  const T magnitude = exponent_hi < 0.0 ? -exponent_hi : exponent_hi;
  *bound = magnitude * log_error + kExpQuickRelativeError;
}

// *bound = the relative error bound of pow_from_log's result, for the
// log's kPow*LogRelativeError.
template <typename T>
__attribute__((always_inline)) inline void pow_relative_error(const T &exponent_hi,
                                                              double log_error, T *bound) {
  const T magnitude = exponent_hi < 0.0 ? -exponent_hi : exponent_hi;
  *bound = magnitude * log_error + 2.0 * kExpKernelRelativeError;
}

}  // namespace pq
