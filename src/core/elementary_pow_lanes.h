// The last steps of pow on four lanes as inline code, and 10^y of four
// lanes (the levels' power) as an inline step for hot loops compiled for
// the vector widths themselves (PQ_VECTOR_CLONES); cr_pow_lanes takes the
// same steps behind a call. Every lane has exactly cr_pow's bits: a lane
// the quick pass does not take, or whose rounding test fails, is recomputed
// by cr_pow.
#pragma once

#include "core/correct_rounding.h"
#include "core/elementary.h"
#include "core/elementary_log_kernel.h"
#include "core/elementary_pow_kernel.h"

namespace pq {

// base^exponent lane by lane from log_base, the logarithm of the bases
// within the relative error log_error (kPow*LogRelativeError), for the lanes
// `taken` (positive normal bases, |exponent| <= kPowLargestY; the others
// hold 1^0 in log_base and safe_exponent): the quick pass of
// core/elementary_pow_kernel.h, its rounding test, and cr_pow for the lanes
// it leaves.
[[gnu::always_inline]] inline void power_of_lanes_from_log(
    const dd_value<lanes4> &log_base, double log_error, const lanes4 &safe_exponent,
    const lanes4_mask &taken, const lanes4 &base, const lanes4 &exponent, double *out) {
  const pow_quick_value<lanes4> value = pow_quick_from_log(log_base, safe_exponent);
  const lanes4 t = value.exponent_hi < 0.0 ? -value.exponent_hi : value.exponent_hi;
  const lanes4_mask in_range = (t <= kPowLargestExponent) & (t >= kPowSmallestExponent);
  lanes4 bound;
  pow_quick_relative_error(value.exponent_hi, log_error, &bound);
  lanes4 rounded;
  lanes4_mask decided;
  rounding_decides_relative_lanes(value.scaled, bound, &rounded, &decided);
  decided &= taken & in_range;
  // Lanes that are not decided are overwritten below.
  const lanes4 result =
      __builtin_bit_cast(lanes4, __builtin_bit_cast(lanes4_bits, rounded) + value.exponent_step);
  store_lanes(out, result);
  for (std::size_t i = 0; i < kLanes; ++i) {
    if (!decided[i]) out[i] = cr_pow(base[i], exponent[i]);
  }
}

// out[i] = 10^y[i] for i < kLanes, as cr_pow(10, y[i]): the logarithm of
// the base is the constant ln 10.
[[gnu::always_inline]] inline void ten_power_of_lanes(const double *y, double *out) {
  lanes4 exponent;
  load_lanes(exponent, y);
  const lanes4 base = lanes4{} + 10.0;
  const lanes4 y_magnitude = exponent < 0.0 ? -exponent : exponent;
  const lanes4_mask taken = y_magnitude <= kPowLargestY;
  // Other lanes (NaN included) compute 10^0 and are redone.
  const lanes4 safe_exponent = taken ? exponent : lanes4{};
  power_of_lanes_from_log(dd_value<lanes4>{lanes4{} + kLogLn10.hi, lanes4{} + kLogLn10.lo},
                          kPowTenLogRelativeError, safe_exponent, taken, base, exponent, out);
}

}  // namespace pq
