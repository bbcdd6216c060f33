// log, log2 and log10: the kernel of core/elementary_log_kernel.h, a
// multiplication by 1/ln 2 or 1/ln 10 for the other bases, and the rounding
// test. Subnormal arguments are scaled into the normal range first; zero,
// negative, infinite and NaN arguments are answered here as C requires.
#include <cstdint>
#include <cstring>
#include <limits>

#include "core/correct_rounding.h"
#include "core/elementary.h"
#include "core/elementary_accurate.h"
#include "core/elementary_log_kernel.h"

namespace pq {
namespace {

// The product by 1/ln 2 or 1/ln 10 adds 7 u^2 and the constant's 2^-106.
constexpr double kScaledLogRelativeError = kLogKernelRelativeError + 0x1p-100;

constexpr double kSmallestNormal = 0x1p-1022;
constexpr double kSubnormalScale = 0x1p54;

// The answer for x <= 0, +inf and NaN, or 0 when x is finite and positive
// (then *handled is false).
double special_log(double x, bool *handled) {
  *handled = true;
  if (x != x) return x + x;                                       // NaN
  if (x == 0.0) return -std::numeric_limits<double>::infinity();  // divide by zero
  if (x < 0.0) return std::numeric_limits<double>::quiet_NaN();   // invalid
  if (x == std::numeric_limits<double>::infinity()) return x;
  *handled = false;
  return 0.0;
}

// log x for finite positive x, as a double-double.
dd log_of_positive(double x) {
  if (x < kSmallestNormal) {
    log_reduction<double> reduced = reduce_log_argument(x * kSubnormalScale);
    reduced.exponent -= 54.0;
    return log_kernel(reduced);
  }
  return log_kernel(reduce_log_argument(x));
}

}  // namespace

double cr_log(double x) {
  bool handled = false;
  const double special = special_log(x, &handled);
  if (handled) return special;
  const dd value = log_of_positive(x);
  double result = 0.0;
  if (rounding_decides_relative(value.hi, value.lo, kLogKernelRelativeError, &result)) {
    return result;
  }
  return accurate_log(x);
}

double cr_log2(double x) {
  bool handled = false;
  const double special = special_log(x, &handled);
  if (handled) return special;
  const dd value = dd_mul(log_of_positive(x), kLogInverseLn2);
  double result = 0.0;
  if (rounding_decides_relative(value.hi, value.lo, kScaledLogRelativeError, &result)) {
    return result;
  }
  return accurate_log2(x);
}

double cr_log10(double x) {
  bool handled = false;
  const double special = special_log(x, &handled);
  if (handled) return special;
  const dd value = dd_mul(log_of_positive(x), kLogInverseLn10);
  double result = 0.0;
  if (rounding_decides_relative(value.hi, value.lo, kScaledLogRelativeError, &result)) {
    return result;
  }
  return accurate_log10(x);
}

}  // namespace pq
