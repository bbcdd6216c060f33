// log, log2 and log10: the quick pass of core/elementary_log_kernel.h and
// then its full kernel, each with a multiplication by 1/ln 2 or 1/ln 10 for
// the other bases and the rounding test; the accurate phase after both. Subnormal arguments are
// scaled into the normal range first; zero, negative, infinite and NaN arguments are answered here
// as C requires.
#include <cstdint>
#include <cstring>
#include <limits>

#include "core/correct_rounding.h"
#include "core/elementary.h"
#include "core/elementary_accurate.h"
#include "core/elementary_log_kernel.h"

namespace pq {
namespace {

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

// The reduced argument of a finite positive x.
log_reduction<double> reduced_positive(double x) {
  if (x < kSmallestNormal) {
    log_reduction<double> reduced = reduce_log_argument(x * kSubnormalScale);
    reduced.exponent -= 54.0;
    return reduced;
  }
  return reduce_log_argument(x);
}

// log x times *scale (1/ln 2 or 1/ln 10; none for log itself) rounded,
// for finite positive x: the quick pass, then the full kernel, then the
// accurate phase.
double rounded_log(double x, const dd *scale, double (*accurate)(double)) {
  const log_reduction<double> reduced = reduced_positive(x);
  // The product by the scale adds 7 u^2 and the constant's 2^-106.
  const double scale_error = scale != nullptr ? 0x1p-100 : 0.0;
  double result = 0.0;
  dd quick = log_quick(reduced);
  if (scale != nullptr) quick = dd_mul(quick, *scale);
  if (rounding_decides_relative(quick.hi, quick.lo, kLogQuickRelativeError + scale_error,
                                &result)) {
    return result;
  }
  dd full = log_kernel(reduced);
  if (scale != nullptr) full = dd_mul(full, *scale);
  if (rounding_decides_relative(full.hi, full.lo, kLogKernelRelativeError + scale_error, &result)) {
    return result;
  }
  return accurate(x);
}

}  // namespace

double cr_log(double x) {
  bool handled = false;
  const double special = special_log(x, &handled);
  if (handled) return special;
  return rounded_log(x, nullptr, accurate_log);
}

double cr_log2(double x) {
  bool handled = false;
  const double special = special_log(x, &handled);
  if (handled) return special;
  return rounded_log(x, &kLogInverseLn2, accurate_log2);
}

double cr_log10(double x) {
  bool handled = false;
  const double special = special_log(x, &handled);
  if (handled) return special;
  return rounded_log(x, &kLogInverseLn10, accurate_log10);
}

}  // namespace pq
