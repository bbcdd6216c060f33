// log, log2, log10 and pow against MPFR: the kernel's table and constants
// entry by entry, the kernel's error within its derived bound, every result
// equal to MPFR's correctly rounded one over the arguments the library
// passes and over the whole double range, C's special values, the exact and
// midpoint cases, and the lane forms equal to the scalar functions.
//
// The reference is the accurate phase (core/elementary_accurate.h): MPFR
// rounding once to a double with the double's exponent range and
// subnormals. The bound checks evaluate log at 320 bits.
//
// PQ_ELEMENTARY_LARGE (the elementary_large label) multiplies the random
// counts by 20 (the cross-function large run adds 10^7 per function).
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/elementary.h"
#include "core/elementary_accurate.h"
#include "core/elementary_log_kernel.h"

namespace {

#ifdef PQ_ELEMENTARY_LARGE
constexpr std::size_t kScale = 20;
#else
constexpr std::size_t kScale = 1;
#endif

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

bool same_bits(double a, double b) {
  if (a != a && b != b) return true;  // any NaN
  return std::memcmp(&a, &b, sizeof a) == 0;
}

double from_bits(std::uint64_t bits) {
  double x = 0.0;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

// ---------------------------------------------------------------- table

class Mpfr {
 public:
  explicit Mpfr(mpfr_prec_t precision = 320) { mpfr_init2(value_, precision); }
  ~Mpfr() { mpfr_clear(value_); }
  Mpfr(const Mpfr &) = delete;
  Mpfr &operator=(const Mpfr &) = delete;
  mpfr_ptr get() { return value_; }

 private:
  mpfr_t value_;
};

TEST(LogTable, EveryRowIsTheRoundedReciprocalAndItsLogarithm) {
  Mpfr c, r, log_r, rest, z;
  for (int i = 0; i <= 256; ++i) {
    SCOPED_TRACE(i);
    mpfr_set_ui(c.get(), 256 + i, MPFR_RNDN);
    mpfr_div_ui(c.get(), c.get(), 256, MPFR_RNDN);
    mpfr_ui_div(r.get(), 1, c.get(), MPFR_RNDN);
    const pq::log_table_entry &row = pq::kLogTable[i];
    Mpfr r26(26);  // 26 significant bits: m r splits into exact products
    mpfr_set(r26.get(), r.get(), MPFR_RNDN);
    EXPECT_EQ(row.r, mpfr_get_d(r26.get(), MPFR_RNDN));
    mpfr_set_d(r.get(), row.r, MPFR_RNDN);
    if (i >= pq::kLogTableSplit) mpfr_mul_ui(r.get(), r.get(), 2, MPFR_RNDN);
    mpfr_log(log_r.get(), r.get(), MPFR_RNDN);
    mpfr_neg(log_r.get(), log_r.get(), MPFR_RNDN);
    EXPECT_EQ(row.log_hi, mpfr_get_d(log_r.get(), MPFR_RNDN));
    mpfr_sub_d(rest.get(), log_r.get(), row.log_hi, MPFR_RNDN);
    EXPECT_EQ(row.log_lo, mpfr_get_d(rest.get(), MPFR_RNDN));
    // The kernel's bound |z| <= 2^-9 (1 + 2^-17) at both ends of the interval
    // of significands this row serves.
    for (double end : {-1.0, 1.0}) {
      mpfr_set_d(z.get(), end * 0x1p-9, MPFR_RNDN);
      mpfr_add(z.get(), z.get(), c.get(), MPFR_RNDN);
      mpfr_mul_d(z.get(), z.get(), row.r, MPFR_RNDN);
      mpfr_sub_ui(z.get(), z.get(), 1, MPFR_RNDN);
      if ((i == 0 && end < 0) || (i == 256 && end > 0)) continue;  // outside [1, 2)
      EXPECT_LE(std::fabs(mpfr_get_d(z.get(), MPFR_RNDU)), 0x1p-9 * (1 + 0x1p-17));
    }
  }
  EXPECT_EQ(pq::kLogTable[0].r, 1.0);
  EXPECT_EQ(pq::kLogTable[0].log_hi, 0.0);
  EXPECT_EQ(pq::kLogTable[256].r, 0.5);
  EXPECT_EQ(pq::kLogTable[256].log_hi, 0.0);
  // The split sits where c_i first exceeds sqrt(2) - 1/512 (the table's
  // comment): every m served by a row below it lies under sqrt(2).
  EXPECT_LT((1.0 + (pq::kLogTableSplit - 1) / 256.0 + 0x1p-9), std::sqrt(2.0));
  EXPECT_GT((1.0 + pq::kLogTableSplit / 256.0 + 0x1p-9), std::sqrt(2.0));
}

TEST(LogTable, ConstantsAreTheRoundedValues) {
  Mpfr value, rest;
  mpfr_const_log2(value.get(), MPFR_RNDN);
  mpfr_sub_d(rest.get(), value.get(), pq::kLogLn2Hi, MPFR_RNDN);
  mpfr_sub_d(rest.get(), rest.get(), pq::kLogLn2Mid, MPFR_RNDN);
  mpfr_sub_d(rest.get(), rest.get(), pq::kLogLn2Lo, MPFR_RNDN);
  EXPECT_LT(std::fabs(mpfr_get_d(rest.get(), MPFR_RNDN)), 0x1p-140);
  // e' hi and e' mid are exact for |e'| < 2^11: 42 significant bits.
  for (double part : {pq::kLogLn2Hi, pq::kLogLn2Mid}) {
    int exponent = 0;
    EXPECT_EQ(std::fmod(std::ldexp(std::frexp(part, &exponent), 42), 1.0), 0.0);
  }
  struct Constant {
    const char *name;
    pq::dd value;
    std::function<void(mpfr_ptr)> exact;
  };
  const std::vector<Constant> constants = {
      {"1/ln 2", pq::kLogInverseLn2,
       [](mpfr_ptr v) {
         mpfr_const_log2(v, MPFR_RNDN);
         mpfr_ui_div(v, 1, v, MPFR_RNDN);
       }},
      {"1/ln 10", pq::kLogInverseLn10,
       [](mpfr_ptr v) {
         mpfr_set_ui(v, 10, MPFR_RNDN);
         mpfr_log(v, v, MPFR_RNDN);
         mpfr_ui_div(v, 1, v, MPFR_RNDN);
       }},
      {"ln 10", pq::kLogLn10,
       [](mpfr_ptr v) {
         mpfr_set_ui(v, 10, MPFR_RNDN);
         mpfr_log(v, v, MPFR_RNDN);
       }},
      {"1/3", pq::kLogOneThird,
       [](mpfr_ptr v) {
         mpfr_set_ui(v, 3, MPFR_RNDN);
         mpfr_ui_div(v, 1, v, MPFR_RNDN);
       }},
  };
  for (const Constant &constant : constants) {
    SCOPED_TRACE(constant.name);
    constant.exact(value.get());
    EXPECT_EQ(constant.value.hi, mpfr_get_d(value.get(), MPFR_RNDN));
    mpfr_sub_d(rest.get(), value.get(), constant.value.hi, MPFR_RNDN);
    EXPECT_EQ(constant.value.lo, mpfr_get_d(rest.get(), MPFR_RNDN));
  }
}

// ------------------------------------------------------------- arguments

// Random doubles of the kinds the library passes.
class Arguments {
 public:
  explicit Arguments(std::uint64_t seed) : engine_(seed) {}
  double uniform(double low, double high) {
    return low + (high - low) * std::uniform_real_distribution<double>(0.0, 1.0)(engine_);
  }
  // A uniform in (0, 1) with all 53 bits, as the noise generators draw.
  double unit() { return (static_cast<double>(engine_() >> 11) + 0.5) * 0x1p-53; }
  // Any finite positive double, every binade equally likely.
  double positive() {
    for (;;) {
      const double x = from_bits(engine_() & 0x7fffffffffffffffull);
      if (x > 0.0 && x < kInf) return x;
    }
  }
  // Any bit pattern: negative, zero, subnormal, infinite and NaN included.
  double any() { return from_bits(engine_()); }

 private:
  std::mt19937_64 engine_;
};

// ---------------------------------------------------------------- kernel

// The worst relative error of a log pass over x from the three kinds of
// argument: near 1, where the reduction leaves log(1 + z) alone, in the
// first octaves, and anywhere.
template <typename Pass>
double worst_log_error(const Pass &pass) {
  Arguments arguments(11);
  Mpfr exact, difference;
  double worst = 0.0;
  const std::size_t count = 100000 * kScale;
  for (std::size_t n = 0; n < count; ++n) {
    const double x = n % 3 == 0   ? 1.0 + arguments.uniform(-0x1p-8, 0x1p-8)
                     : n % 3 == 1 ? arguments.uniform(0.5, 2.0)
                                  : std::fabs(arguments.any());
    if (!(x >= 0x1p-1022 && x < kInf) || x == 1.0) continue;
    const pq::dd s = pass(pq::reduce_log_argument(x));
    mpfr_set_d(exact.get(), x, MPFR_RNDN);
    mpfr_log(exact.get(), exact.get(), MPFR_RNDN);
    mpfr_sub_d(difference.get(), exact.get(), s.hi, MPFR_RNDN);
    mpfr_sub_d(difference.get(), difference.get(), s.lo, MPFR_RNDN);
    mpfr_div(difference.get(), difference.get(), exact.get(), MPFR_RNDN);
    worst = std::max(worst, std::fabs(mpfr_get_d(difference.get(), MPFR_RNDU)));
  }
  return worst;
}

TEST(LogKernel, BothPassesStayWithinTheirDerivedBounds) {
  const double full =
      worst_log_error([](const pq::log_reduction<double> &r) { return pq::log_kernel(r); });
  const double quick =
      worst_log_error([](const pq::log_reduction<double> &r) { return pq::log_quick(r); });
  RecordProperty("full_worst_relative_error_log2", std::to_string(std::log2(full)));
  RecordProperty("quick_worst_relative_error_log2", std::to_string(std::log2(quick)));
  EXPECT_LE(full, pq::kLogKernelRelativeError);
  EXPECT_LE(quick, pq::kLogQuickRelativeError);
}

// ------------------------------------------------------- correct rounding

using unary = std::function<double(double)>;
using binary = std::function<double(double, double)>;

struct UnaryRange {
  const char *name;
  unary function;
  unary reference;
  std::function<double(Arguments &)> draw;
  std::size_t count;
};

struct BinaryRange {
  std::string name;
  std::function<void(Arguments &, double *, double *)> draw;
  std::size_t count;
};

const unary kLog = [](double x) { return pq::cr_log(x); };
const unary kLog2 = [](double x) { return pq::cr_log2(x); };
const unary kLog10 = [](double x) { return pq::cr_log10(x); };
const unary kAccurateLog = [](double x) { return pq::accurate_log(x); };
const unary kAccurateLog2 = [](double x) { return pq::accurate_log2(x); };
const unary kAccurateLog10 = [](double x) { return pq::accurate_log10(x); };

// The ranges of the library's calls: levels 10 log10 of powers from 1e-30 to
// 1e20 and of sums of three, log of the noise generators' uniforms.
std::vector<UnaryRange> unary_ranges() {
  const auto power = [](Arguments &a) { return std::pow(10.0, a.uniform(-30.0, 20.0)); };
  const auto sum_of_powers = [power](Arguments &a) { return (power(a) + power(a)) + power(a); };
  const auto unit = [](Arguments &a) { return a.unit(); };
  const auto positive = [](Arguments &a) { return a.positive(); };
  const auto khz = [](Arguments &a) { return a.uniform(0.02, 20.0); };
  const std::size_t library = 200000 * kScale;
  const std::size_t whole = 100000 * kScale;
  return {
      {"log10 of powers", kLog10, kAccurateLog10, power, library},
      {"log10 of sums of powers", kLog10, kAccurateLog10, sum_of_powers, library},
      {"log of uniforms", kLog, kAccurateLog, unit, library},
      {"log2 of frequencies in kHz", kLog2, kAccurateLog2, khz, library},
      {"log over all doubles", kLog, kAccurateLog, positive, whole},
      {"log2 over all doubles", kLog2, kAccurateLog2, positive, whole},
      {"log10 over all doubles", kLog10, kAccurateLog10, positive, whole},
  };
}

// pow(10, x) for levels, and x^y with the exponents of the loudness and
// tonality models.
std::vector<BinaryRange> binary_ranges() {
  std::vector<BinaryRange> ranges = {
      {"pow(10, x), x in [-30, 30]",
       [](Arguments &a, double *x, double *y) {
         *x = 10.0;
         *y = a.uniform(-30.0, 30.0);
       },
       200000 * kScale},
      {"pow over all positive pairs",
       [](Arguments &a, double *x, double *y) {
         *x = a.positive();
         *y = a.positive() * (a.unit() < 0.5 ? -1.0 : 1.0);
       },
       100000 * kScale},
      {"pow with exponents of moderate results",
       [](Arguments &a, double *x, double *y) {
         *x = a.positive();
         *y = a.uniform(-700.0, 700.0) / std::log(*x);
       },
       100000 * kScale},
      {"pow of negative bases with integer exponents",
       [](Arguments &a, double *x, double *y) {
         *x = -a.uniform(0.0, 10.0);
         *y = std::round(a.uniform(-40.0, 40.0));
       },
       50000 * kScale},
  };
  static const double kModelExponents[] = {0.23, 0.25, 0.2, 1.0 / 0.29, -0.8, 0.69};
  for (const double e : kModelExponents) {
    ranges.push_back({"pow(x, " + std::to_string(e) + "), x in (0, 1e6]",
                      [e](Arguments &a, double *x, double *y) {
                        *x = a.unit() < 0.5 ? a.uniform(0.0, 1.0) : a.uniform(0.0, 1e6);
                        *y = e;
                      },
                      100000 * kScale});
  }
  return ranges;
}

TEST(LogCorrectRounding, EveryResultEqualsMpfrInEveryRange) {
  Arguments arguments(20);
  for (const UnaryRange &range : unary_ranges()) {
    std::size_t wrong = 0;
    std::uint64_t accurate = 0;
    double first_wrong = 0.0;
    for (std::size_t n = 0; n < range.count; ++n) {
      const double x = range.draw(arguments);
      const std::uint64_t before = pq::accurate_phase_calls();
      const double value = range.function(x);
      accurate += pq::accurate_phase_calls() - before;
      if (!same_bits(value, range.reference(x)) && wrong++ == 0) first_wrong = x;
    }
    EXPECT_EQ(wrong, 0u) << range.name << ", first at x = " << first_wrong;
    RecordProperty(std::string(range.name) + ": accurate-phase calls",
                   std::to_string(accurate) + " of " + std::to_string(range.count));
  }
}

TEST(PowCorrectRounding, EveryResultEqualsMpfrInEveryRange) {
  Arguments arguments(21);
  for (const BinaryRange &range : binary_ranges()) {
    std::size_t wrong = 0;
    std::uint64_t accurate = 0;
    double first_x = 0.0;
    double first_y = 0.0;
    for (std::size_t n = 0; n < range.count; ++n) {
      double x = 0.0;
      double y = 0.0;
      range.draw(arguments, &x, &y);
      const std::uint64_t before = pq::accurate_phase_calls();
      const double value = pq::cr_pow(x, y);
      accurate += pq::accurate_phase_calls() - before;
      if (!same_bits(value, pq::accurate_pow(x, y)) && wrong++ == 0) {
        first_x = x;
        first_y = y;
      }
    }
    EXPECT_EQ(wrong, 0u) << range.name << ", first at pow(" << first_x << ", " << first_y << ")";
    RecordProperty(range.name + ": accurate-phase calls",
                   std::to_string(accurate) + " of " + std::to_string(range.count));
  }
}

TEST(LogCorrectRounding, AnyBitPatternEqualsMpfr) {
  Arguments arguments(22);
  for (std::size_t n = 0; n < 100000 * kScale; ++n) {
    const double x = arguments.any();
    const double y = arguments.any();
    ASSERT_TRUE(same_bits(pq::cr_log(x), pq::accurate_log(x))) << x;
    ASSERT_TRUE(same_bits(pq::cr_log2(x), pq::accurate_log2(x))) << x;
    ASSERT_TRUE(same_bits(pq::cr_log10(x), pq::accurate_log10(x))) << x;
    ASSERT_TRUE(same_bits(pq::cr_pow(x, y), pq::accurate_pow(x, y))) << x << " " << y;
  }
}

// ------------------------------------------------------- special values

struct UnaryCase {
  double x;
  double expected;
};

TEST(LogSpecialValues, FollowC) {
  const std::vector<UnaryCase> cases = {
      {1.0, 0.0},    {0.0, -kInf}, {-0.0, -kInf},      {kInf, kInf},
      {-kInf, kNan}, {-1.0, kNan}, {-0x1p-1074, kNan}, {kNan, kNan},
  };
  for (const UnaryCase &c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_TRUE(same_bits(pq::cr_log(c.x), c.expected));
    EXPECT_TRUE(same_bits(pq::cr_log2(c.x), c.expected));
    EXPECT_TRUE(same_bits(pq::cr_log10(c.x), c.expected));
  }
  EXPECT_TRUE(std::signbit(pq::cr_log(1.0)) == false);
}

struct BinaryCase {
  double x;
  double y;
  double expected;
};

TEST(PowSpecialValues, FollowCAnnexF) {
  const double tiny = 0x1p-1074;
  const std::vector<BinaryCase> cases = {
      // x^(+-0) = 1 for every x, NaN included; 1^y = 1 for every y.
      {kNan, 0.0, 1.0},
      {kNan, -0.0, 1.0},
      {-kInf, 0.0, 1.0},
      {0.0, -0.0, 1.0},
      {1.0, kNan, 1.0},
      {1.0, kInf, 1.0},
      {1.0, -kInf, 1.0},
      {1.0, 1e300, 1.0},
      // (-1)^(+-inf) = 1.
      {-1.0, kInf, 1.0},
      {-1.0, -kInf, 1.0},
      // Zeros: odd integer y keeps the sign, others give +0 or +inf.
      {0.0, 3.0, 0.0},
      {-0.0, 3.0, -0.0},
      {-0.0, 2.0, 0.0},
      {-0.0, 0.5, 0.0},
      {0.0, -3.0, kInf},
      {-0.0, -3.0, -kInf},
      {-0.0, -2.0, kInf},
      {-0.0, -0.5, kInf},
      {-0.0, -kInf, kInf},
      {0.0, kInf, 0.0},
      // Infinite y.
      {0.5, kInf, 0.0},
      {0.5, -kInf, kInf},
      {2.0, kInf, kInf},
      {2.0, -kInf, 0.0},
      {-0.5, kInf, 0.0},
      {-2.0, -kInf, 0.0},
      // Infinite x.
      {kInf, 0.5, kInf},
      {kInf, -0.5, 0.0},
      {-kInf, 3.0, -kInf},
      {-kInf, 2.0, kInf},
      {-kInf, 0.5, kInf},
      {-kInf, -3.0, -0.0},
      {-kInf, -2.0, 0.0},
      // Negative finite x: integer y gives a signed result, others NaN.
      {-2.0, 3.0, -8.0},
      {-2.0, -2.0, 0.25},
      {-2.0, 0.5, kNan},
      {-8.0, 1.0 / 3.0, kNan},
      {-3.0, 0x1p53, kInf},
      {-0.5, 0x1p53 + 2.0, 0.0},
      // NaN otherwise.
      {kNan, 1.0, kNan},
      {2.0, kNan, kNan},
      // Overflow, underflow to the subnormals and to zero.
      {10.0, 400.0, kInf},
      {-10.0, 401.0, -kInf},
      {2.0, -1074.0, tiny},
      {2.0, -1075.0, 0.0},
      {0.5, 1074.0, tiny},
      {2.0, -1024.5, 0x1.6a09e667f3bcdp-1025},
      {tiny, 0.5, 0x1p-537},
      {tiny, 2.0, 0.0},
      {2.0, 1023.0, 0x1p1023},
      {2.0, 1024.0, kInf},
  };
  for (const BinaryCase &c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + " ^ " + std::to_string(c.y));
    EXPECT_TRUE(same_bits(pq::cr_pow(c.x, c.y), c.expected)) << pq::cr_pow(c.x, c.y);
  }
}

// -------------------------------------------------- exact and midpoints

TEST(LogExactCases, PowersOfTheBaseGiveTheirExponent) {
  for (int k = -1074; k <= 1023; ++k) {
    ASSERT_EQ(pq::cr_log2(std::ldexp(1.0, k)), static_cast<double>(k)) << k;
  }
  double power = 1.0;
  for (int k = 0; k <= 22; ++k, power *= 10.0) {  // 10^k exact up to k = 22
    ASSERT_EQ(pq::cr_log10(power), static_cast<double>(k)) << k;
  }
}

TEST(PowExactCases, ExactResultsAndMidpointsAreRoundedLikeMpfr) {
  std::vector<std::pair<double, double>> pairs = {
      {134217727.0, 2.0},  // (2^27 - 1)^2: an exact midpoint
      {262143.0, 3.0},     // (2^18 - 1)^3: an exact midpoint
      {3.0, 34.0},         // 3^34 needs 54 bits: a midpoint
      {9.0, 17.0},         // the same midpoint
      {9007199254740991.0, 0.5},
      {81.0, 0.25},
      {0x1p-1074, 0.5},
      {1e-300, 2.0},
      {0.1, 3.0},
      {10.0, -1.0},
      {3.0, -1.0},
  };
  for (int k = 0; k <= 22; ++k) pairs.emplace_back(10.0, k);
  for (int k = -1074; k <= 1023; k += 7) pairs.emplace_back(2.0, k);
  for (int k = 1; k <= 40; ++k) pairs.emplace_back(std::ldexp(1.0, k) + 1.0, 3.0);
  for (int k = 1; k <= 60; ++k) pairs.emplace_back(static_cast<double>(k * k), 0.5);
  for (int k = 2; k <= 35; ++k) pairs.emplace_back(3.0, k);
  for (const auto &[x, y] : pairs) {
    EXPECT_TRUE(same_bits(pq::cr_pow(x, y), pq::accurate_pow(x, y))) << x << " ^ " << y;
  }
  EXPECT_EQ(pq::cr_pow(10.0, 22.0), 1e22);
  EXPECT_EQ(pq::cr_pow(144.0, 0.5), 12.0);
}

// ---------------------------------------------------------------- lanes

TEST(LogLanes, EveryLaneEqualsTheScalarFunction) {
  Arguments arguments(30);
  const double specials[] = {0.0, -1.0, kInf, kNan, 0x1p-1074, 1.0, 10.0, -0.0};
  for (std::size_t n = 0; n < 50000 * kScale; ++n) {
    double x[pq::kLanes];
    double y[pq::kLanes];
    for (std::size_t lane = 0; lane < pq::kLanes; ++lane) {
      const std::size_t kind = (n + lane) % 5;
      x[lane] = kind == 0   ? specials[(n / 5) % 8]
                : kind == 1 ? arguments.any()
                : kind == 2 ? arguments.unit() * 1e6
                            : std::pow(10.0, arguments.uniform(-30.0, 20.0));
      y[lane] = kind == 1 ? arguments.any() : kind == 0 ? 0.25 : arguments.uniform(-30.0, 30.0);
      // Every seventh call raises 10 in all lanes, the levels' case.
      if (n % 7 == 0) x[lane] = 10.0;
    }
    double logs[pq::kLanes];
    double powers[pq::kLanes];
    pq::cr_log10_lanes(x, logs);
    pq::cr_pow_lanes(x, y, powers);
    for (std::size_t lane = 0; lane < pq::kLanes; ++lane) {
      ASSERT_TRUE(same_bits(logs[lane], pq::cr_log10(x[lane]))) << x[lane];
      ASSERT_TRUE(same_bits(powers[lane], pq::cr_pow(x[lane], y[lane])))
          << x[lane] << " ^ " << y[lane];
    }
  }
}

// Four fourth roots at once take their own path (two square roots and a
// Newton step): every lane must be the correctly rounded root, over the
// range of that path, at its ends, on exact fourth powers and on the
// loudness's excitation ratios; a lane outside the range sends the four
// through the logarithm instead, with the same bits.
TEST(PowLanes, FourthRootsOfFourLanesAreCorrectlyRounded) {
  Arguments arguments(31);
  const auto check = [](const double x[pq::kLanes]) {
    const double y[pq::kLanes] = {0.25, 0.25, 0.25, 0.25};
    double roots[pq::kLanes];
    pq::cr_pow_lanes(x, y, roots);
    for (std::size_t lane = 0; lane < pq::kLanes; ++lane) {
      ASSERT_TRUE(same_bits(roots[lane], pq::accurate_pow(x[lane], 0.25)))
          << std::hexfloat << x[lane];
    }
  };
  for (std::size_t n = 0; n < 30000 * kScale; ++n) {
    double x[pq::kLanes];
    for (std::size_t lane = 0; lane < pq::kLanes; ++lane) {
      const std::size_t kind = (n + lane) % 3;
      x[lane] = kind == 0   ? std::ldexp(1.0 + arguments.unit(),
                                         static_cast<int>(arguments.uniform(-900, 899)))
                : kind == 1 ? 0.75 + 1e12 * arguments.unit()
                            : 0.75 + arguments.unit();
    }
    // Every 100th call one lane leaves the range (or is no power at all).
    if (n % 100 == 0) x[n / 100 % pq::kLanes] = (n / 400) % 2 == 0 ? 0x1p-901 : arguments.any();
    check(x);
  }
  const double ends[pq::kLanes] = {0x1p-900, 0x1p900, 0x1.fffffffffffffp899,
                                   0x1.0000000000001p-900};
  check(ends);
  for (double k = 1.0; k < 8192.0; k += 4.0) {
    const double fourth_powers[pq::kLanes] = {
        k * k * k * k, (k + 1) * (k + 1) * (k + 1) * (k + 1), std::ldexp(k * k * k * k, -400),
        std::ldexp(1.0, 4 * static_cast<int>(k) % 1600 - 800)};
    check(fourth_powers);
  }
}

}  // namespace
