// The double-double core of cr_hypot, open to the test of its error bound.
#pragma once

#include <cstddef>

#include "core/double_double.h"
#include "core/lanes.h"

namespace pq {

// Relative error bound of hypot_double_double: 2^-102, twice the 8 u^2
// (u = 2^-53) derived in core/elementary_hypot.cc.
constexpr double kHypotRelativeError = 0x1p-102;

// The larger operand between these runs unscaled (core/elementary_hypot.cc
// scales the others by powers of two).
constexpr double kLargeOperand = 0x1p400;
constexpr double kSmallOperand = 0x1p-400;
// Below 2^-60 times the larger operand, the smaller one moves the root by
// less than 2^-121 relative, under half an ulp: the result is the larger.
constexpr double kNegligibleRatio = 0x1p-60;

// sqrt(big^2 + small^2) as a normalised double-double, with a relative
// error below kHypotRelativeError (the derivation is in
// core/elementary_hypot.cc). Requires big >= small > 0, big <= 2^425 and
// small^2 >= 2^-969, so that every square is an exact double-double.
// The square root of a double, or of each lane (IEEE square roots are
// correctly rounded, so every lane has the scalar bits). An out-parameter:
// a vector returned by value changes the ABI of the baseline clone.
__attribute__((always_inline)) inline void root_of(const double &v, double *root) {
  *root = __builtin_sqrt(v);
}
__attribute__((always_inline)) inline void root_of(const lanes4 &v, lanes4 *root) {
  for (std::size_t l = 0; l < kLanes; ++l) (*root)[l] = __builtin_sqrt(v[l]);
}

template <typename T>
__attribute__((always_inline)) inline dd_value<T> hypot_double_double(const T &big,
                                                                      const T &small) {
  const dd_value<T> sum = dd_add(two_square(big), two_square(small));
  T r0;
  root_of(sum.hi, &r0);
  const dd_value<T> r0_squared = two_square(r0);
  const T residual = ((sum.hi - r0_squared.hi) - r0_squared.lo) + sum.lo;
  const T correction = residual / (r0 + r0);
  return fast_two_sum(r0, correction);
}

}  // namespace pq
