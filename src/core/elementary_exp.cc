// exp and expm1 on the phases of core/elementary_exp_kernel.h, each followed
// by the rounding test: exp_quick (2^-69), exp_kernel (2^-101), and the
// accurate phase for the rare call still undecided and for arguments whose
// result is not a normal double.
#include <limits>

#include "core/correct_rounding.h"
#include "core/elementary.h"
#include "core/elementary_accurate.h"
#include "core/elementary_exp_kernel.h"

namespace pq {
namespace {

// For |x| <= kExpFastMagnitude e^x is a normal double: e^-708 is about
// 3.3e-308 and e^708 about 3.0e307.
constexpr double kExpFastMagnitude = 708.0;
// Beyond these e^x rounds to +infinity (e^x > 2^1024 from x > 709.79) or to
// zero (e^x < 2^-1075 from x < -745.14).
constexpr double kExpOverflowFrom = 710.0;
constexpr double kExpZeroBelow = -746.0;

double exp_outside_fast_range(double x) {
  if (x != x) return x + x;  // NaN
  if (x > kExpOverflowFrom) return std::numeric_limits<double>::infinity();
  if (x < kExpZeroBelow) return 0.0;
  return accurate_exp(x);
}

// e^x - 1 in double-double on [-40, 709]; below -40 e^x < 2^-57 and the
// result rounds to -1; above 709.79 it overflows.
constexpr double kExpm1FastLowest = -40.0;
constexpr double kExpm1FastHighest = 709.0;
// From |x| = 2^-5 on, e^x / |e^x - 1| < 33 and the quick phase decides most
// calls; below, expm1_kernel's series.
constexpr double kExpm1QuickFrom = 0x1p-5;

double expm1_outside_fast_range(double x) {
  if (x != x) return x + x;  // NaN
  if (x > kExpOverflowFrom) return std::numeric_limits<double>::infinity();
  if (x < kExpm1FastLowest) return -1.0;
  return accurate_expm1(x);
}

}  // namespace

double cr_exp(double x) {
  if (!(__builtin_fabs(x) <= kExpFastMagnitude)) return exp_outside_fast_range(x);
  unsigned long long exponent_step;
  double rounded;
  const dd quick = exp_quick(x, &exponent_step);
  // The result is normal, so scaling by 2^k after rounding loses nothing.
  // (quick.lo is not normalised; its bound covers that, see exp_quick.)
  if (rounding_decides(quick.hi, quick.lo, quick.hi * kExpQuickRelativeError, &rounded)) {
    return __builtin_bit_cast(double,
                              __builtin_bit_cast(unsigned long long, rounded) + exponent_step);
  }
  double k;
  const dd value = exp_kernel(x, 0.0, &k);
  if (!rounding_decides(value.hi, value.lo, value.hi * kExpKernelRelativeError, &rounded)) {
    return accurate_exp(x);
  }
  scale_by_power_of_two(&rounded, k);
  return rounded;
}

double cr_expm1(double x) {
  if (!(x >= kExpm1FastLowest && x <= kExpm1FastHighest)) return expm1_outside_fast_range(x);
  const double magnitude = x < 0.0 ? -x : x;
  // Below 2^-54 (and for +-0), x + x^2 / 2 + ... lies within a quarter of
  // an ulp of x, on the side away from zero for x > 0 and towards zero for
  // x < 0, so it rounds to x.
  if (magnitude < 0x1p-54) return x;
  double rounded;
  if (magnitude >= kExpm1QuickFrom) {
    // e^x - 1 from exp_quick_scaled: the error of e^x, at most
    // kExpQuickScaledRelativeError e^x, stays an absolute bound; the sum
    // (two_sum, then a rounding of about 2^-105 e^x) adds little.
    const dd power = exp_quick_scaled(x);
    const dd value = dd_add(power, -1.0);
    if (rounding_decides(value.hi, value.lo, power.hi * kExpQuickScaledRelativeError, &rounded)) {
      return rounded;
    }
  }
  const dd value = expm1_kernel(x);
  if (!rounding_decides_relative(value.hi, value.lo, kExpm1KernelRelativeError, &rounded)) {
    return accurate_expm1(x);
  }
  return rounded;
}

}  // namespace pq
