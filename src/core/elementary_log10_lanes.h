// log10 of four lanes as an inline step, for hot loops compiled for the
// vector widths themselves (PQ_VECTOR_CLONES) that take several logarithms
// in a row: cr_log10_lanes is this step behind a call. The quick pass of
// core/elementary_log.cc in lanes4 arithmetic, each lane with its own table
// row; a lane the pass does not take (zero, negative, subnormal, infinite or
// NaN) or whose rounding test fails is recomputed by cr_log10, so every lane
// has exactly the scalar function's bits.
#pragma once

#include "core/correct_rounding.h"
#include "core/elementary.h"
#include "core/elementary_log_kernel.h"

namespace pq {

// The error bound of cr_log10's quick pass (core/elementary_log.cc).
inline constexpr double kLog10LanesRelativeError = kLogQuickRelativeError + 0x1p-100;

// out[i] = log10(x[i]) for i < kLanes; out may be x.
[[gnu::always_inline]] inline void log10_of_lanes(const double *x, double *out) {
  constexpr double kSmallestNormal = 0x1p-1022;
  constexpr double kLargestFinite = 0x1.fffffffffffffp1023;
  lanes4 argument;
  load_lanes(argument, x);
  const lanes4_mask normal = (argument >= kSmallestNormal) & (argument <= kLargestFinite);
  // Other lanes (NaN included) compute log10(1) and are redone below.
  const lanes4 safe = normal ? argument : lanes4{} + 1.0;
  const dd_value<lanes4> value =
      dd_mul(log_quick(reduce_log_argument(safe)),
             dd_value<lanes4>{lanes4{} + kLogInverseLn10.hi, lanes4{} + kLogInverseLn10.lo});
  lanes4 result;
  lanes4_mask decided;
  rounding_decides_relative_lanes(value, lanes4{} + kLog10LanesRelativeError, &result, &decided);
  decided &= normal;
  store_lanes(out, result);
  for (std::size_t i = 0; i < kLanes; ++i) {
    if (!decided[i]) out[i] = cr_log10(argument[i]);
  }
}

}  // namespace pq
