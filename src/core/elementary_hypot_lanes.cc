// hypot on four lanes: cr_hypot's double-double root in lanes4 arithmetic
// for the operands it takes unscaled. A lane outside that range (a NaN, an
// infinity, a zero, a negligible smaller operand, a very large or small
// larger one), or whose rounding test fails, is recomputed by cr_hypot, so
// every lane has exactly cr_hypot's bits.
#include "core/correct_rounding.h"
#include "core/elementary.h"
#include "core/elementary_hypot.h"

namespace pq {

PQ_VECTOR_CLONES void cr_hypot_lanes(const double *x, const double *y, double *out) {
  lanes4 first, second;
  load_lanes(first, x);
  load_lanes(second, y);
  const lanes4_mask magnitude_bits = {0x7fffffffffffffffLL, 0x7fffffffffffffffLL,
                                      0x7fffffffffffffffLL, 0x7fffffffffffffffLL};
  const lanes4 a =
      __builtin_bit_cast(lanes4, __builtin_bit_cast(lanes4_mask, first) & magnitude_bits);
  const lanes4 b =
      __builtin_bit_cast(lanes4, __builtin_bit_cast(lanes4_mask, second) & magnitude_bits);
  const lanes4 big = a < b ? b : a;
  const lanes4 small = a < b ? a : b;
  // Every comparison with a NaN is false, so a NaN lane is out of range.
  const lanes4_mask in_range =
      (big >= kSmallOperand) & (big <= kLargeOperand) & (small >= big * kNegligibleRatio);
  const lanes4 ones = {1.0, 1.0, 1.0, 1.0};
  const dd_value<lanes4> root = hypot_double_double(in_range ? big : ones, in_range ? small : ones);
  const lanes4 relative_error = {kHypotRelativeError, kHypotRelativeError, kHypotRelativeError,
                                 kHypotRelativeError};
  lanes4 below;
  lanes4_mask decided;
  rounding_decides_relative_lanes(root, relative_error, &below, &decided);
  decided &= in_range;
  // Redone lanes read x and y before out is written, which may be either.
  double result[kLanes];
  store_lanes(result, below);
  for (std::size_t l = 0; l < kLanes; ++l) {
    if (!decided[l]) result[l] = cr_hypot(x[l], y[l]);
  }
  for (std::size_t l = 0; l < kLanes; ++l) out[l] = result[l];
}

}  // namespace pq
