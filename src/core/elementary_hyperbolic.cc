// sinh and tanh from e^|x| - 1 in double-double (expm1_kernel), without
// cancellation: with u = e^a - 1, a = |x|,
//   sinh a = (u + u / (1 + u)) / 2,    tanh a = u / (u + 2),
// both sums of positive terms. Error bounds, relative, with
// eps_u = kExpm1KernelRelativeError (2^-86) and u = 2^-53:
//   sinh: 1 + u errs by at most eps_u + 2u^2, the quotient (dd_div, 16u^2)
//     by 2 eps_u + 18u^2, the sum (dd_add, 3u^2) keeps the larger relative
//     error plus 3u^2: 2 eps_u + 21u^2 < 2^-84.99;
//   tanh: u + 2 errs by at most eps_u + 2u^2, the quotient by
//     2 eps_u + 18u^2 < 2^-84.99.
// The halving and the sign are exact.
//
// First, for |x| >= 2^-5, a quick phase from E = e^a (exp_quick_scaled,
// relative error below kExpQuickScaledRelativeError = 2^-69):
//   sinh a = (E - 1/E) / 2: a relative error eps of E moves it by at most
//     eps cosh a = eps (E + 1/E) / 2; 1/E (reciprocal, 2^-103.5) and the
//     double-double difference (3u^2) add less than 2^-100 sinh a. Above
//     a = 40, 1/E < 2^-115 E is left out.
//   tanh a = (E2 - 1) / (E2 + 1) with E2 = e^2a: eps moves it by at most
//     eps 2 E2 / (E2 + 1)^2 <= eps / 2; the sums (2u^2) and the quotient
//     (quotient, 2^-103) add less than 2^-100.
#include <limits>

#include "core/correct_rounding.h"
#include "core/elementary.h"
#include "core/elementary_accurate.h"
#include "core/elementary_exp_kernel.h"

namespace pq {
namespace {

constexpr double kHyperbolicRelativeError = 0x1p-84;

// Below 2^-26 sinh x = x (1 + x^2 / 6 + ...) and below 2^-27 tanh x =
// x (1 - x^2 / 3 + ...) lie within a quarter of an ulp of x, so they round
// to x (zeros keep their sign).
constexpr double kSinhIsArgumentBelow = 0x1p-26;
constexpr double kTanhIsArgumentBelow = 0x1p-27;
// sinh x is finite up to ln(2 DBL_MAX) = 710.476; the fast path keeps e^a
// normal.
constexpr double kSinhFastHighest = 709.0;
constexpr double kSinhOverflowFrom = 711.0;
// Above 19.06, 1 - tanh x = 2 / (e^2x + 1) < 2^-54 and tanh x rounds to 1.
constexpr double kTanhIsOneFrom = 19.5;
// The quick phase from |x| = 2^-5 on (below, the cancellation in E - 1/E
// would cost too much of its width), without 1/E above 40.
constexpr double kHyperbolicQuickFrom = 0x1p-5;
constexpr double kSinhInverseNegligibleFrom = 40.0;

double with_sign_of(double magnitude, double x) { return x < 0.0 ? -magnitude : magnitude; }

dd with_sign_of(dd magnitude, double x) {
  return x < 0.0 ? dd{-magnitude.hi, -magnitude.lo} : magnitude;
}

// 1 / v for a normalised v with 1 <= v.hi < 2^995: q = 1 / v.hi, then
// 1 / v = q (1 + rho - v.lo q + O(2^-105)) with rho = 1 - v.hi q exact from
// two_product; relative error below 2^-103.5.
dd reciprocal(dd v) {
  const double q = 1.0 / v.hi;
  const dd product = two_product(v.hi, q);
  const double rho = (1.0 - product.hi) - product.lo;
  return fast_two_sum(q, q * (rho - v.lo * q));
}

// n / d for normalised n and d > 0: q = n.hi / d.hi and one correction step
// from the exact remainder n.hi - q d.hi; relative error below 2^-103.
dd quotient(dd n, dd d) {
  const double q = n.hi / d.hi;
  const dd product = two_product(q, d.hi);
  const double remainder = (((n.hi - product.hi) - product.lo) + n.lo) - q * d.lo;
  return fast_two_sum(q, remainder / d.hi);
}

bool sinh_quick(double x, double magnitude, double *rounded) {
  const dd power = exp_quick_scaled(magnitude);
  dd inverse{0.0, 0.0};
  if (magnitude < kSinhInverseNegligibleFrom) inverse = reciprocal(power);
  const dd twice = dd_add(power, dd{-inverse.hi, -inverse.lo});
  const dd value = with_sign_of(dd{twice.hi * 0.5, twice.lo * 0.5}, x);
  const double bound = (power.hi + inverse.hi) * (0.5 * kExpQuickScaledRelativeError);
  return rounding_decides(value.hi, value.lo, bound, rounded);
}

bool tanh_quick(double x, double magnitude, double *rounded) {
  const dd power = exp_quick_scaled(magnitude + magnitude);
  const dd value = with_sign_of(quotient(dd_add(power, -1.0), dd_add(power, 1.0)), x);
  return rounding_decides(value.hi, value.lo, 0.5 * kExpQuickScaledRelativeError, rounded);
}

double sinh_outside_fast_range(double x, double magnitude) {
  if (x != x) return x + x;  // NaN
  if (magnitude > kSinhOverflowFrom) {
    return with_sign_of(std::numeric_limits<double>::infinity(), x);
  }
  return accurate_sinh(x);
}

}  // namespace

double cr_sinh(double x) {
  const double magnitude = x < 0.0 ? -x : x;
  if (!(magnitude <= kSinhFastHighest)) return sinh_outside_fast_range(x, magnitude);
  if (magnitude < kSinhIsArgumentBelow) return x;
  double rounded;
  if (magnitude >= kHyperbolicQuickFrom && sinh_quick(x, magnitude, &rounded)) return rounded;
  const dd u = expm1_kernel(magnitude);
  const dd twice = dd_add(u, dd_div(u, dd_add(u, 1.0)));
  const dd value = with_sign_of(dd{twice.hi * 0.5, twice.lo * 0.5}, x);
  if (!rounding_decides_relative(value.hi, value.lo, kHyperbolicRelativeError, &rounded)) {
    return accurate_sinh(x);
  }
  return rounded;
}

double cr_tanh(double x) {
  const double magnitude = x < 0.0 ? -x : x;
  if (x != x) return x + x;  // NaN
  if (magnitude < kTanhIsArgumentBelow) return x;
  if (magnitude > kTanhIsOneFrom) return with_sign_of(1.0, x);
  double rounded;
  if (magnitude >= kHyperbolicQuickFrom && tanh_quick(x, magnitude, &rounded)) return rounded;
  const dd u = expm1_kernel(magnitude + magnitude);
  const dd value = with_sign_of(dd_div(u, dd_add(u, 2.0)), x);
  if (!rounding_decides_relative(value.hi, value.lo, kHyperbolicRelativeError, &rounded)) {
    return accurate_tanh(x);
  }
  return rounded;
}

}  // namespace pq
