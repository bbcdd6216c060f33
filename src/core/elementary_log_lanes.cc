// log10 and pow on four lanes: the quick passes of core/elementary_log.cc
// and core/elementary_pow.cc in lanes4 arithmetic, each lane with its own
// table rows. A lane whose arguments the lane path does not take (zero,
// negative, subnormal, infinite or NaN x, y beyond the fast range), or whose
// rounding test fails, is recomputed by the scalar function, so every lane
// has exactly the scalar function's bits.
#include "core/correct_rounding.h"
#include "core/elementary.h"
#include "core/elementary_log_kernel.h"
#include "core/elementary_pow_kernel.h"

namespace pq {
namespace {

constexpr double kSmallestNormal = 0x1p-1022;
constexpr double kLargestFinite = 0x1.fffffffffffffp1023;
// The error bound of cr_log10's quick pass (core/elementary_log.cc).
constexpr double kLog10LanesRelativeError = kLogQuickRelativeError + 0x1p-100;

}  // namespace

PQ_VECTOR_CLONES void cr_log10_lanes(const double *x, double *out) {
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

PQ_VECTOR_CLONES void cr_pow_lanes(const double *x, const double *y, double *out) {
  lanes4 base;
  lanes4 exponent;
  load_lanes(base, x);
  load_lanes(exponent, y);
  const lanes4 y_magnitude = exponent < 0.0 ? -exponent : exponent;
  const lanes4_mask taken =
      (base >= kSmallestNormal) & (base <= kLargestFinite) & (y_magnitude <= kPowLargestY);
  // Other lanes (NaN included) compute 1^0 and are redone below.
  const lanes4 safe_base = taken ? base : lanes4{} + 1.0;
  const lanes4 safe_exponent = taken ? exponent : lanes4{};
  // Four powers of 10, the levels' case, need no logarithm.
  const bool all_ten = base[0] == 10.0 && base[1] == 10.0 && base[2] == 10.0 && base[3] == 10.0;
  const dd_value<lanes4> log_base =
      all_ten ? dd_value<lanes4>{lanes4{} + kLogLn10.hi, lanes4{} + kLogLn10.lo}
              : log_quick(reduce_log_argument(safe_base));
  const pow_quick_value<lanes4> value = pow_quick_from_log(log_base, safe_exponent);
  const lanes4 t = value.exponent_hi < 0.0 ? -value.exponent_hi : value.exponent_hi;
  const lanes4_mask in_range = (t <= kPowLargestExponent) & (t >= kPowSmallestExponent);
  lanes4 bound;
  pow_quick_relative_error(value.exponent_hi,
                           all_ten ? kPowTenLogRelativeError : kPowQuickLogRelativeError, &bound);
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

}  // namespace pq
