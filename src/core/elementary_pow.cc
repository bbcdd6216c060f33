// pow: the exact cases that need no logarithm, then e^(y log x) by the fast
// path of core/elementary_pow_kernel.h for positive x (and negative x with an
// integer y, the sign taken from y's parity): its quick pass, then its full
// pass, each followed by the rounding test; 10^y takes ln 10 as a constant.
// Zeros, infinities, NaNs, negative x with a non-integer y, results outside
// the normal range, and the rare undecided call (among them the exact
// midpoints such as (2^18 - 1)^3, which no bound can decide) go to the
// accurate phase, which follows C's Annex F for every special case.
#include <cstdint>

#include "core/correct_rounding.h"
#include "core/elementary.h"
#include "core/elementary_accurate.h"
#include "core/elementary_pow_kernel.h"

namespace pq {
namespace {

constexpr double kSmallestNormal = 0x1p-1022;
constexpr double kLargestFinite = 0x1.fffffffffffffp1023;
constexpr double kSubnormalScale = 0x1p54;
constexpr double kTwoTo53 = 0x1p53;  // every double at least this large is an even integer

enum class parity { not_integer, even, odd };

parity parity_of(double y) {
  const double magnitude = y < 0.0 ? -y : y;
  if (magnitude >= kTwoTo53) return parity::even;
  const std::int64_t n = static_cast<std::int64_t>(y);
  if (static_cast<double>(n) != y) return parity::not_integer;
  return (n & 1) != 0 ? parity::odd : parity::even;
}

// Whether e^(y log_x) rounds within the bound for the log's error
// log_error; then *result holds it.
bool decided_power(const dd &log_x, double log_error, double y, double *result) {
  const pow_fast_value<double> value = pow_from_log(log_x, y);
  const double t = value.exponent_hi < 0.0 ? -value.exponent_hi : value.exponent_hi;
  if (!(t <= kPowLargestExponent && t >= kPowSmallestExponent)) return false;
  double bound = 0.0;
  pow_relative_error(value.exponent_hi, log_error, &bound);
  if (!rounding_decides_relative(value.scaled.hi, value.scaled.lo, bound, result)) return false;
  scale_by_power_of_two(result, value.k);
  return true;
}

// The same for the quick pass.
bool decided_power_quick(const dd &log_x, double log_error, double y, double *result) {
  const pow_quick_value<double> value = pow_quick_from_log(log_x, y);
  const double t = value.exponent_hi < 0.0 ? -value.exponent_hi : value.exponent_hi;
  if (!(t <= kPowLargestExponent && t >= kPowSmallestExponent)) return false;
  double bound = 0.0;
  pow_quick_relative_error(value.exponent_hi, log_error, &bound);
  if (!rounding_decides_relative(value.scaled.hi, value.scaled.lo, bound, result)) return false;
  *result = __builtin_bit_cast(
      double, __builtin_bit_cast(unsigned long long, *result) + value.exponent_step);
  return true;
}

// x^y for finite x > 0 and finite y, or the accurate phase.
double pow_of_positive(double x, double y) {
  const double y_magnitude = y < 0.0 ? -y : y;
  if (!(y_magnitude <= kPowLargestY)) return accurate_pow(x, y);
  double result = 0.0;
  // 10^y, the levels' power, needs no logarithm.
  if (x == 10.0) {
    if (decided_power_quick(kLogLn10, kPowTenLogRelativeError, y, &result) ||
        decided_power(kLogLn10, kPowTenLogRelativeError, y, &result)) {
      return result;
    }
    return accurate_pow(x, y);
  }
  log_reduction<double> reduced;
  if (x < kSmallestNormal) {
    reduced = reduce_log_argument(x * kSubnormalScale);
    reduced.exponent -= 54.0;
  } else {
    reduced = reduce_log_argument(x);
  }
  if (decided_power_quick(log_quick(reduced), kPowQuickLogRelativeError, y, &result) ||
      decided_power(log_kernel(reduced), kPowLogRelativeError, y, &result)) {
    return result;
  }
  return accurate_pow(x, y);
}

}  // namespace

double cr_pow(double x, double y) {
  // Exact without a logarithm: x^0 = 1 and 1^y = 1 (NaN included); x^1, x^2
  // and x^-1 are one correctly rounded operation, zeros and infinities
  // included.
  if (y == 0.0 || x == 1.0) return 1.0;
  if (y == 1.0) return x;
  if (y == 2.0) return x * x;
  if (y == -1.0) return 1.0 / x;
  const double x_magnitude = x < 0.0 ? -x : x;
  const double y_magnitude = y < 0.0 ? -y : y;
  if (!(x_magnitude <= kLargestFinite) || !(y_magnitude <= kLargestFinite) || x == 0.0) {
    return accurate_pow(x, y);
  }
  if (x > 0.0) return pow_of_positive(x, y);
  const parity y_parity = parity_of(y);
  if (y_parity == parity::not_integer) return accurate_pow(x, y);
  const double magnitude = pow_of_positive(x_magnitude, y);
  return y_parity == parity::odd ? -magnitude : magnitude;
}

}  // namespace pq
