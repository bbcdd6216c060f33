// The double-double core of cr_hypot, open to the test of its error bound.
#pragma once

#include "core/double_double.h"

namespace pq {

// Relative error bound of hypot_double_double: 2^-102, twice the 8 u^2
// (u = 2^-53) derived in core/elementary_hypot.cc.
constexpr double kHypotRelativeError = 0x1p-102;

// sqrt(big^2 + small^2) as a normalised double-double, with a relative
// error below kHypotRelativeError (the derivation is in
// core/elementary_hypot.cc). Requires big >= small > 0, big <= 2^425 and
// small^2 >= 2^-969, so that every square is an exact double-double.
__attribute__((always_inline)) inline dd hypot_double_double(double big, double small) {
  const dd sum = dd_add(two_square(big), two_square(small));
  const double r0 = __builtin_sqrt(sum.hi);
  const dd r0_squared = two_square(r0);
  const double residual = ((sum.hi - r0_squared.hi) - r0_squared.lo) + sum.lo;
  const double correction = residual / (r0 + r0);
  return fast_two_sum(r0, correction);
}

}  // namespace pq
