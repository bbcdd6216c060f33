#include "core/elementary_accurate.h"

#include <mpfr.h>

namespace pq {
namespace {

// Precision of the arguments: a double converts exactly.
constexpr mpfr_prec_t kDoublePrecision = 53;

// The exponent range of IEEE binary64 in MPFR's convention (significand in
// [1/2, 1)): the largest finite double is just below 2^1024, the smallest
// subnormal is 2^-1074 = 0.5 * 2^-1073.
constexpr mpfr_exp_t kDoubleEmin = -1073;
constexpr mpfr_exp_t kDoubleEmax = 1024;

thread_local std::uint64_t accurate_calls = 0;

// Sets the exponent range of a double for one evaluation and restores the
// thread's own range afterwards.
class double_exponent_range {
 public:
  double_exponent_range() : emin_(mpfr_get_emin()), emax_(mpfr_get_emax()) {
    mpfr_set_emin(kDoubleEmin);
    mpfr_set_emax(kDoubleEmax);
  }
  ~double_exponent_range() {
    mpfr_set_emin(emin_);
    mpfr_set_emax(emax_);
  }
  double_exponent_range(const double_exponent_range &) = delete;
  double_exponent_range &operator=(const double_exponent_range &) = delete;

 private:
  mpfr_exp_t emin_;
  mpfr_exp_t emax_;
};

// MPFR keeps the constants it computed (pi, log 2) in caches of the thread,
// which a worker thread would leave behind when it ends. The accurate phase
// is rare, so it frees them after every call and owns no memory between
// calls.
void release_thread_caches() { mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE); }

using unary_function = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);
using binary_function = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_srcptr, mpfr_rnd_t);

// f(x) rounded once to a double, subnormals included.
double round_unary(unary_function f, double x) {
  ++accurate_calls;
  const double_exponent_range range;
  MPFR_DECL_INIT(argument, kDoublePrecision);
  MPFR_DECL_INIT(value, kDoublePrecision);
  mpfr_set_d(argument, x, MPFR_RNDN);
  mpfr_clear_flags();
  const int ternary = f(value, argument, MPFR_RNDN);
  mpfr_subnormalize(value, ternary, MPFR_RNDN);
  const double rounded = mpfr_get_d(value, MPFR_RNDN);
  release_thread_caches();
  return rounded;
}

double round_binary(binary_function f, double a, double b) {
  ++accurate_calls;
  const double_exponent_range range;
  MPFR_DECL_INIT(first, kDoublePrecision);
  MPFR_DECL_INIT(second, kDoublePrecision);
  MPFR_DECL_INIT(value, kDoublePrecision);
  mpfr_set_d(first, a, MPFR_RNDN);
  mpfr_set_d(second, b, MPFR_RNDN);
  mpfr_clear_flags();
  const int ternary = f(value, first, second, MPFR_RNDN);
  mpfr_subnormalize(value, ternary, MPFR_RNDN);
  const double rounded = mpfr_get_d(value, MPFR_RNDN);
  release_thread_caches();
  return rounded;
}

}  // namespace

std::uint64_t accurate_phase_calls() { return accurate_calls; }

double accurate_exp(double x) { return round_unary(mpfr_exp, x); }
double accurate_expm1(double x) { return round_unary(mpfr_expm1, x); }
double accurate_log(double x) { return round_unary(mpfr_log, x); }
double accurate_log2(double x) { return round_unary(mpfr_log2, x); }
double accurate_log10(double x) { return round_unary(mpfr_log10, x); }
double accurate_pow(double x, double y) { return round_binary(mpfr_pow, x, y); }
double accurate_sin(double x) { return round_unary(mpfr_sin, x); }
double accurate_cos(double x) { return round_unary(mpfr_cos, x); }
double accurate_atan(double x) { return round_unary(mpfr_atan, x); }
double accurate_atan2(double y, double x) { return round_binary(mpfr_atan2, y, x); }
double accurate_hypot(double x, double y) { return round_binary(mpfr_hypot, x, y); }
double accurate_sinh(double x) { return round_unary(mpfr_sinh, x); }
double accurate_tanh(double x) { return round_unary(mpfr_tanh, x); }

}  // namespace pq
