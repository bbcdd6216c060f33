/*
 * Computes reference values with MPFR in two ways. The rounded functions work at 53 bits within a
 * double's exponent range, so that the result is the correctly rounded double; the distance and
 * error functions work at 256 bits, where their own rounding is negligible. The exponent range is
 * MPFR state shared by its calls, so it is narrowed only for the life of a guard object.
 */
#include "mpfr_reference.h"

#include <cmath>
#include <cstring>

namespace pq_test {
namespace {

constexpr mpfr_prec_t kDoublePrecision = 53;
constexpr mpfr_prec_t kWidePrecision = 256;
// IEEE binary64 in MPFR's convention (significand in [1/2, 1)).
constexpr mpfr_exp_t kDoubleEmin = -1073;
// The largest double lies just below 1 * 2^1024, and the smallest subnormal, 2^-1074, is 1/2 *
// 2^-1073.
constexpr mpfr_exp_t kDoubleEmax = 1024;

// The exponent range of a double for one rounding, MPFR's own range back
// afterwards.
class double_range {
 public:
  double_range() : emin_(mpfr_get_emin()), emax_(mpfr_get_emax()) {
    mpfr_set_emin(kDoubleEmin);
    mpfr_set_emax(kDoubleEmax);
  }
  ~double_range() {
    mpfr_set_emin(emin_);
    mpfr_set_emax(emax_);
  }
  double_range(const double_range &) = delete;
  double_range &operator=(const double_range &) = delete;

 private:
  mpfr_exp_t emin_;
  mpfr_exp_t emax_;
};

// 1/2 - |v - nearest double| / ulp, for v held in `value`.
double distance_from_midpoint(mpfr_srcptr value) {
  const double nearest = mpfr_get_d(value, MPFR_RNDN);
  // Zero and infinity give no useful ulp to divide by, so they count as being as far from a
  // midpoint as possible.
  if (!std::isfinite(nearest) || nearest == 0.0) return 0.5;
  MPFR_DECL_INIT(offset, kWidePrecision);
  mpfr_sub_d(offset, value, nearest, MPFR_RNDN);
  mpfr_abs(offset, offset, MPFR_RNDN);
  // The ulp on the side of the offset: below a power of two it halves.
  const double away = mpfr_cmp_d(value, nearest) > 0 ? INFINITY : -INFINITY;
  // Around 1.0 the spacing is 2^-52 above and 2^-53 below. If value equals nearest, the offset is
  // 0 and either spacing leads to 1/2.
  const double ulp = std::fabs(std::nextafter(nearest, away) - nearest);
  mpfr_div_d(offset, offset, ulp, MPFR_RNDN);
  mpfr_d_sub(offset, 0.5, offset, MPFR_RNDN);
  return mpfr_get_d(offset, MPFR_RNDN);
}

}  // namespace

double mpfr_rounded(mpfr_unary f, double x) {
  // The range must be set before f runs, so that overflow and underflow happen where a double's
  // would, and mpfr_subnormalize relies on the same minimum exponent.
  const double_range range;
  MPFR_DECL_INIT(argument, kDoublePrecision);
  MPFR_DECL_INIT(value, kDoublePrecision);
  mpfr_set_d(argument, x, MPFR_RNDN);
  const int ternary = f(value, argument, MPFR_RNDN);
  // A subnormal has fewer than 53 bits, so value may need rounding again. The ternary value tells
  // which way f rounded, which lets this step give the result of a single rounding.
  mpfr_subnormalize(value, ternary, MPFR_RNDN);
  return mpfr_get_d(value, MPFR_RNDN);
}

double mpfr_rounded(mpfr_binary f, double x, double y) {
  const double_range range;
  MPFR_DECL_INIT(first, kDoublePrecision);
  MPFR_DECL_INIT(second, kDoublePrecision);
  MPFR_DECL_INIT(value, kDoublePrecision);
  mpfr_set_d(first, x, MPFR_RNDN);
  mpfr_set_d(second, y, MPFR_RNDN);
  const int ternary = f(value, first, second, MPFR_RNDN);
  mpfr_subnormalize(value, ternary, MPFR_RNDN);
  return mpfr_get_d(value, MPFR_RNDN);
}

double midpoint_distance_ulps(mpfr_unary f, double x) {
  MPFR_DECL_INIT(argument, kDoublePrecision);
  // The extra bits show where the result falls between two doubles, which a 53-bit value would
  // already have lost.
  MPFR_DECL_INIT(value, kWidePrecision);
  mpfr_set_d(argument, x, MPFR_RNDN);
  f(value, argument, MPFR_RNDN);
  return distance_from_midpoint(value);
}

double midpoint_distance_ulps(mpfr_binary f, double x, double y) {
  MPFR_DECL_INIT(first, kDoublePrecision);
  MPFR_DECL_INIT(second, kDoublePrecision);
  MPFR_DECL_INIT(value, kWidePrecision);
  mpfr_set_d(first, x, MPFR_RNDN);
  mpfr_set_d(second, y, MPFR_RNDN);
  f(value, first, second, MPFR_RNDN);
  return distance_from_midpoint(value);
}

double relative_error_of_hypot(double x, double y, double hi, double lo) {
  MPFR_DECL_INIT(first, kDoublePrecision);
  MPFR_DECL_INIT(second, kDoublePrecision);
  MPFR_DECL_INIT(exact, kWidePrecision);
  MPFR_DECL_INIT(error, kWidePrecision);
  mpfr_set_d(first, x, MPFR_RNDN);
  mpfr_set_d(second, y, MPFR_RNDN);
  mpfr_hypot(exact, first, second, MPFR_RNDN);
  // hi and lo are subtracted one after the other at 256 bits, since adding them as doubles first
  // could round lo away. x and y must not both be zero, because the error is divided by the exact
  // length.
  mpfr_sub_d(error, exact, hi, MPFR_RNDN);
  mpfr_sub_d(error, error, lo, MPFR_RNDN);
  mpfr_div(error, error, exact, MPFR_RNDN);
  return std::fabs(mpfr_get_d(error, MPFR_RNDN));
}

bool same_result(double a, double b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  // Comparing bits tells 0.0 from -0.0, which == would treat as equal.
  return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace pq_test
