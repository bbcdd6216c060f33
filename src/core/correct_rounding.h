// The rounding test between an elementary function's fast path and its
// accurate phase (Ziv's strategy).
//
// A fast path returns an approximation hi + lo of f(x) and a bound e with
// |hi + lo - f(x)| <= e. If hi + lo - e and hi + lo + e round to the same
// double, so does f(x), because rounding is monotone: that double is the
// correctly rounded result. Otherwise f(x) lies too near the midpoint of two
// doubles for the fast path to tell, and the accurate phase decides.
//
// The two sums lo - e and lo + e are rounded; a round-to-nearest may move
// each by half an ulp of the sum towards lo, so the bound is first widened
// by a relative 2^-50, which covers that move for every e > ulp(lo).
#pragma once

#include "core/double_double.h"
#include "core/lanes.h"

namespace pq {

// Stores round(f(x)) in *result and returns true when the bound decides it.
// hi + lo must be normalised (|lo| <= ulp(hi) / 2) and e >= 0.
__attribute__((always_inline)) inline bool rounding_decides(double hi, double lo, double e,
                                                            double *result) {
  const double widened = e + e * 0x1p-50;
  const double below = hi + (lo - widened);
  const double above = hi + (lo + widened);
  *result = below;
  return below == above;
}

// The same with a bound relative to |hi|: |hi + lo - f(x)| <= rel * |hi|.
__attribute__((always_inline)) inline bool rounding_decides_relative(double hi, double lo,
                                                                     double rel, double *result) {
  const double magnitude = hi < 0.0 ? -hi : hi;
  return rounding_decides(hi, lo, magnitude * rel, result);
}

// rounding_decides_relative, lane by lane: *result holds the rounded value,
// *decided the lanes it is correct for.
__attribute__((always_inline)) inline void rounding_decides_relative_lanes(
    const dd_value<lanes4> &value, const lanes4 &relative_error, lanes4 *result,
    lanes4_mask *decided) {
  const lanes4 magnitude = value.hi < 0.0 ? -value.hi : value.hi;
  const lanes4 bound = magnitude * relative_error;
  const lanes4 widened = bound + bound * 0x1p-50;
  const lanes4 below = value.hi + (value.lo - widened);
  const lanes4 above = value.hi + (value.lo + widened);
  *result = below;
  *decided = below == above;
}

}  // namespace pq
