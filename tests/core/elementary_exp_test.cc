// exp, expm1, sinh and tanh against MPFR: every result must have MPFR's
// bits. Random arguments over the library's ranges and over every double,
// special values, arguments whose results lie within a tiny fraction of an
// ulp of a rounding boundary, the lane form against the scalar one, and the
// generated tables against MPFR.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <limits>
#include <utility>

#include "core/elementary_exp_kernel.h"
#include "core/elementary_exp_tables.h"
#include "elementary_exp_checks.h"

namespace {

using namespace pq_elementary_test;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

void expect_agreement(const comparison &result, const char *what) {
  EXPECT_EQ(result.mismatches, 0u) << what;
  for (const std::string &example : result.examples) ADD_FAILURE() << example;
}

TEST(ExpFamily, LibraryRangesAgreeWithMpfr) {
  for (const library_range &range : kLibraryRanges) {
    const comparison result =
        compare(*range.function, uniform_arguments(1, range.lowest, range.highest), 200000);
    expect_agreement(result, range.function->name);
    // The fast paths' bounds leave the accurate phase a tiny share of calls.
    EXPECT_LT(result.accurate_calls, 200u) << range.function->name;
  }
}

TEST(ExpFamily, EveryDoubleAgreesWithMpfr) {
  for (const exp_family_function &f : kExpFamily) {
    expect_agreement(compare(f, any_double_arguments(2), 100000), f.name);
  }
}

TEST(ExpFamily, WholeFiniteRangesAgreeWithMpfr) {
  // Where exp and expm1 change from zero or -1 to overflow, and sinh, tanh
  // from their series to their limits, with the subnormal results of exp.
  const library_range ranges[] = {{&kExpFamily[0], -746.0, 710.0},
                                  {&kExpFamily[0], -746.0, -707.0},
                                  {&kExpFamily[1], -45.0, 710.0},
                                  {&kExpFamily[2], -712.0, 712.0},
                                  {&kExpFamily[3], -21.0, 21.0}};
  for (const library_range &range : ranges) {
    expect_agreement(
        compare(*range.function, uniform_arguments(3, range.lowest, range.highest), 100000),
        range.function->name);
  }
}

TEST(ExpFamily, SmallArgumentsAgreeWithMpfr) {
  // The series paths and their thresholds: |x| from 2^-60 to 2.
  for (const exp_family_function &f : kExpFamily) {
    expect_agreement(compare(f, log_uniform_arguments(4, -60.0, 1.0), 100000), f.name);
  }
}

struct special_case {
  const char *name;
  unary f;
  double x;
  double expected;
};

TEST(ExpFamily, SpecialValuesFollowAnnexF) {
  const double kMin = std::numeric_limits<double>::denorm_min();
  const special_case cases[] = {
      {"exp", pq::cr_exp, 0.0, 1.0},
      {"exp", pq::cr_exp, -0.0, 1.0},
      {"exp", pq::cr_exp, kInf, kInf},
      {"exp", pq::cr_exp, -kInf, 0.0},
      {"exp", pq::cr_exp, kNaN, kNaN},
      {"exp", pq::cr_exp, 710.0, kInf},
      {"exp", pq::cr_exp, -746.0, 0.0},
      // e^-745 = 4.94e-324 * 1.0006 rounds to the smallest subnormal.
      {"exp", pq::cr_exp, -745.0, kMin},
      {"exp", pq::cr_exp, kMin, 1.0},
      {"expm1", pq::cr_expm1, 0.0, 0.0},
      {"expm1", pq::cr_expm1, -0.0, -0.0},
      {"expm1", pq::cr_expm1, kInf, kInf},
      {"expm1", pq::cr_expm1, -kInf, -1.0},
      {"expm1", pq::cr_expm1, kNaN, kNaN},
      {"expm1", pq::cr_expm1, kMin, kMin},
      {"expm1", pq::cr_expm1, -kMin, -kMin},
      {"expm1", pq::cr_expm1, -100.0, -1.0},
      {"sinh", pq::cr_sinh, 0.0, 0.0},
      {"sinh", pq::cr_sinh, -0.0, -0.0},
      {"sinh", pq::cr_sinh, kInf, kInf},
      {"sinh", pq::cr_sinh, -kInf, -kInf},
      {"sinh", pq::cr_sinh, kNaN, kNaN},
      {"sinh", pq::cr_sinh, -711.0, -kInf},
      {"sinh", pq::cr_sinh, -kMin, -kMin},
      {"tanh", pq::cr_tanh, 0.0, 0.0},
      {"tanh", pq::cr_tanh, -0.0, -0.0},
      {"tanh", pq::cr_tanh, kInf, 1.0},
      {"tanh", pq::cr_tanh, -kInf, -1.0},
      {"tanh", pq::cr_tanh, kNaN, kNaN},
      {"tanh", pq::cr_tanh, -20.0, -1.0},
      {"tanh", pq::cr_tanh, kMin, kMin},
  };
  for (const special_case &c : cases) {
    const double got = c.f(c.x);
    EXPECT_TRUE(same_result(got, c.expected)) << describe(c.name, c.x, got, c.expected);
  }
  // The accurate phase agrees on each of them.
  for (const exp_family_function &f : kExpFamily) {
    for (const special_case &c : cases) {
      if (c.f != f.fast) continue;
      EXPECT_TRUE(same_result(f.reference(c.x), c.expected)) << "MPFR " << c.name;
    }
  }
}

// Arguments whose results lie within about 2^-50 ulp of a midpoint or
// exactly at a double: e^x = 1 + x + x^2 / 2 + ... for x = +-2^-53, 2^-54
// lands 2^-54 ulp beside the midpoint 1 +- 2^-53 or 1 - 2^-54; expm1,
// sinh and tanh of x = 2^-52 (1 + j 2^-52) put x^2 / 2 (expm1) within
// x^3 ulp of half an ulp; and the neighbours of the thresholds of the code.
TEST(ExpFamily, HardCasesAgreeWithMpfr) {
  std::vector<double> arguments;
  for (double x : {0x1p-53, 0x1p-54, 0x1p-55, 0x1p-52, 0x1.0000000000001p-53}) {
    arguments.push_back(x);
    arguments.push_back(-x);
  }
  for (int e = -55; e <= -20; ++e) {
    for (int j = 0; j < 8; ++j) {
      const double x = std::ldexp(1.0 + j * 0x1p-52, e);
      arguments.push_back(x);
      arguments.push_back(-x);
      arguments.push_back(std::nextafter(x, 0.0));
    }
  }
  for (double threshold :
       {0x1p-14, 0x1p-26, 0x1p-27, 0x1p-54, 19.5, 40.0, 708.0, 709.0, 710.0, 711.0, 745.0, 746.0,
        709.782712893384, 745.1332191019411, 710.4758600739439}) {
    for (double x : {threshold, std::nextafter(threshold, 0.0), std::nextafter(threshold, kInf)}) {
      arguments.push_back(x);
      arguments.push_back(-x);
    }
  }
  for (const exp_family_function &f : kExpFamily) {
    std::size_t i = 0;
    const comparison result = compare(
        f, [&] { return arguments[i++]; }, arguments.size());
    expect_agreement(result, f.name);
    // exp(2^-53), exp(-2^-54) and expm1(2^-52) lie nearer to a midpoint
    // than the kernel's bound: they must reach, and take, the accurate phase.
    if (f.fast == pq::cr_exp || f.fast == pq::cr_expm1) {
      EXPECT_GT(result.accurate_calls, 0u) << f.name;
    }
  }
}

TEST(ExpFamily, LanesEqualTheScalarFunction) {
  auto library = uniform_arguments(5, -50.0, 5.0);
  auto any = any_double_arguments(6);
  auto wide = uniform_arguments(7, -750.0, 750.0);
  for (int block = 0; block < 50000; ++block) {
    double x[pq::kLanes];
    // Lanes of one call mix the library's range, special values and the
    // arguments that take the scalar path.
    for (std::size_t lane = 0; lane < pq::kLanes; ++lane) {
      const int kind = (block + static_cast<int>(lane)) % 7;
      x[lane] = kind < 4 ? library() : kind < 6 ? wide() : any();
    }
    if (block % 101 == 0) x[block % pq::kLanes] = kNaN;
    double out[pq::kLanes];
    pq::cr_exp_lanes(x, out);
    for (std::size_t lane = 0; lane < pq::kLanes; ++lane) {
      const double scalar = pq::cr_exp(x[lane]);
      ASSERT_TRUE(same_result(out[lane], scalar))
          << describe("exp lanes", x[lane], out[lane], scalar);
    }
  }
}

// The kernel's own bound, checked with MPFR at 300 bits over its whole
// domain and with a low part.
TEST(ExpKernel, ErrorStaysWithinItsBound) {
  auto hi = uniform_arguments(8, -746.0, 746.0);
  auto share = uniform_arguments(9, -0x1p-40, 0x1p-40);
  mpfr_t exact;
  mpfr_t approximation;
  mpfr_inits2(300, exact, approximation, static_cast<mpfr_ptr>(nullptr));
  double worst = 0.0;
  for (int i = 0; i < 200000; ++i) {
    const double x = i % 4 == 0 ? hi() * 0x1p-20 : hi();
    const double lo = i % 2 == 0 ? 0.0 : x * share();
    double k;
    const pq::dd r = pq::exp_kernel(x, lo, &k);
    mpfr_set_d(exact, x, MPFR_RNDN);
    mpfr_add_d(exact, exact, lo, MPFR_RNDN);
    mpfr_exp(exact, exact, MPFR_RNDN);
    mpfr_set_d(approximation, r.hi, MPFR_RNDN);
    mpfr_add_d(approximation, approximation, r.lo, MPFR_RNDN);
    mpfr_mul_2si(approximation, approximation, static_cast<long>(k), MPFR_RNDN);
    mpfr_div(approximation, approximation, exact, MPFR_RNDN);
    mpfr_sub_ui(approximation, approximation, 1, MPFR_RNDN);
    worst = std::fmax(worst, std::fabs(mpfr_get_d(approximation, MPFR_RNDN)));
    ASSERT_TRUE(r.hi >= 0.5 && r.hi <= 2.0) << x;
  }
  mpfr_clears(exact, approximation, static_cast<mpfr_ptr>(nullptr));
  EXPECT_LE(worst, pq::kExpKernelRelativeError);
}

// The quick phase's bound, the same way; exp_quick_scaled gives the same
// values scaled, normalised.
TEST(ExpKernel, QuickPhaseStaysWithinItsBound) {
  auto x = uniform_arguments(11, -746.0, 746.0);
  mpfr_t exact;
  mpfr_t approximation;
  mpfr_inits2(300, exact, approximation, static_cast<mpfr_ptr>(nullptr));
  double worst = 0.0;
  double worst_scaled = 0.0;
  for (int i = 0; i < 200000; ++i) {
    const double argument = i % 4 == 0 ? x() * 0x1p-12 : x();
    unsigned long long exponent_step;
    const pq::dd r = pq::exp_quick(argument, &exponent_step);
    const long k = static_cast<long>(static_cast<long long>(exponent_step) >> 52);
    mpfr_set_d(exact, argument, MPFR_RNDN);
    mpfr_exp(exact, exact, MPFR_RNDN);
    mpfr_set_d(approximation, r.hi, MPFR_RNDN);
    mpfr_add_d(approximation, approximation, r.lo, MPFR_RNDN);
    mpfr_mul_2si(approximation, approximation, k, MPFR_RNDN);
    mpfr_div(approximation, approximation, exact, MPFR_RNDN);
    mpfr_sub_ui(approximation, approximation, 1, MPFR_RNDN);
    worst = std::fmax(worst, std::fabs(mpfr_get_d(approximation, MPFR_RNDN)));
    if (argument >= -40.0 && argument <= 709.0) {
      const pq::dd scaled = pq::exp_quick_scaled(argument);
      ASSERT_EQ(scaled.hi, scaled.hi + scaled.lo) << argument;  // normalised
      mpfr_set_d(approximation, scaled.hi, MPFR_RNDN);
      mpfr_add_d(approximation, approximation, scaled.lo, MPFR_RNDN);
      mpfr_div(approximation, approximation, exact, MPFR_RNDN);
      mpfr_sub_ui(approximation, approximation, 1, MPFR_RNDN);
      worst_scaled = std::fmax(worst_scaled, std::fabs(mpfr_get_d(approximation, MPFR_RNDN)));
    }
  }
  mpfr_clears(exact, approximation, static_cast<mpfr_ptr>(nullptr));
  EXPECT_LE(worst, pq::kExpQuickRelativeError);
  EXPECT_LE(worst_scaled, pq::kExpQuickScaledRelativeError);
}

TEST(ExpKernel, LanesEqualTheScalarKernel) {
  auto hi = uniform_arguments(10, -746.0, 746.0);
  for (int i = 0; i < 20000; ++i) {
    pq::lanes4 x;
    pq::lanes4 lo;
    for (std::size_t lane = 0; lane < pq::kLanes; ++lane) {
      x[lane] = hi();
      lo[lane] = x[lane] * 0x1p-45;
    }
    pq::lanes4 k;
    const pq::dd_value<pq::lanes4> r = pq::exp_kernel(x, lo, &k);
    for (std::size_t lane = 0; lane < pq::kLanes; ++lane) {
      double scalar_k;
      const pq::dd scalar = pq::exp_kernel(x[lane], lo[lane], &scalar_k);
      ASSERT_TRUE(same_result(r.hi[lane], scalar.hi) && same_result(r.lo[lane], scalar.lo) &&
                  k[lane] == scalar_k)
          << x[lane];
    }
  }
}

TEST(ExpKernel, ScalingByAPowerOfTwoIsExact) {
  const double cases[][3] = {{1.5, 1023.0, 0x1.8p1023},     {1.0, -1022.0, 0x1p-1022},
                             {0.75, 1024.0, 0x1.8p1023},    {1.999, -1.0, 0.9995},
                             {0x1p-1000, 2000.0, 0x1p1000}, {3.0, 0.0, 3.0}};
  for (const auto &c : cases) {
    double value = c[0];
    pq::scale_by_power_of_two(&value, c[1]);
    EXPECT_EQ(value, c[2]) << c[0] << " * 2^" << c[1];
  }
}

// value == round(f) to a double-double, with f computed by MPFR at 400 bits.
void expect_nearest_double_double(const pq::dd &entry, mpfr_srcptr value, const char *what) {
  mpfr_t rest;
  mpfr_init2(rest, 400);
  const double hi = mpfr_get_d(value, MPFR_RNDN);
  mpfr_sub_d(rest, value, hi, MPFR_RNDN);
  const double lo = mpfr_get_d(rest, MPFR_RNDN);
  mpfr_clear(rest);
  EXPECT_EQ(entry.hi, hi) << what;
  EXPECT_EQ(entry.lo, lo) << what;
}

TEST(ExpTables, EveryEntryIsTheNearestDoubleDouble) {
  struct table {
    const pq::dd *entries;
    int count;
    int steps;  // entry j holds 2^(j / steps)
  };
  const table tables[] = {{pq::kExpCoarse, 64, 64}, {pq::kExpFine, 64, 4096}};
  mpfr_t value;
  mpfr_init2(value, 400);
  for (const table &t : tables) {
    for (int j = 0; j < t.count; ++j) {
      mpfr_set_si(value, j, MPFR_RNDN);
      mpfr_div_si(value, value, t.steps, MPFR_RNDN);
      mpfr_exp2(value, value, MPFR_RNDN);
      expect_nearest_double_double(
          t.entries[j], value,
          ("2^(" + std::to_string(j) + "/" + std::to_string(t.steps) + ")").c_str());
    }
  }
  // The quick table: a head of 26 bits, nearest, and the nearest double to
  // the rest.
  mpfr_t head;
  mpfr_init2(head, 26);
  for (int j = 0; j < 512; ++j) {
    mpfr_set_si(value, j, MPFR_RNDN);
    mpfr_div_si(value, value, 512, MPFR_RNDN);
    mpfr_exp2(value, value, MPFR_RNDN);
    mpfr_set(head, value, MPFR_RNDN);
    EXPECT_EQ(pq::kExpQuick[j].hi, mpfr_get_d(head, MPFR_RNDN)) << j;
    mpfr_sub(value, value, head, MPFR_RNDN);
    EXPECT_EQ(pq::kExpQuick[j].lo, mpfr_get_d(value, MPFR_RNDN)) << j;
  }
  mpfr_clear(head);
  mpfr_clear(value);
}

// The Taylor coefficients of e^r: 1/6 as the nearest double-double, 1/24,
// 1/120 and 1/720 as the nearest doubles.
TEST(ExpTables, TaylorCoefficientsAreNearest) {
  namespace detail = pq::exp_detail;
  mpfr_t value;
  mpfr_init2(value, 400);
  const std::pair<double, int> doubles[] = {{detail::kSixth, 6},
                                            {detail::kTwentyFourth, 24},
                                            {detail::kOneHundredTwentieth, 120},
                                            {detail::kSevenHundredTwentieth, 720}};
  for (const auto &[coefficient, factorial] : doubles) {
    mpfr_set_ui(value, 1, MPFR_RNDN);
    mpfr_div_ui(value, value, factorial, MPFR_RNDN);
    EXPECT_EQ(coefficient, mpfr_get_d(value, MPFR_RNDN)) << "1/" << factorial;
  }
  mpfr_set_ui(value, 1, MPFR_RNDN);
  mpfr_div_ui(value, value, 6, MPFR_RNDN);
  expect_nearest_double_double({detail::kSixthHi, detail::kSixthLo}, value, "1/6");
  mpfr_clear(value);
}

TEST(ExpTables, ReductionConstantsSplitLn2) {
  mpfr_t ln2;
  mpfr_t rest;
  mpfr_inits2(400, ln2, rest, static_cast<mpfr_ptr>(nullptr));
  mpfr_const_log2(ln2, MPFR_RNDN);
  struct split {
    double steps;
    double steps_per_ln2;
    double parts[3];
    double bound;  // on ln 2 / steps - the sum of the parts
  };
  const split splits[] = {{4096.0,
                           pq::kExpStepsPerLn2,
                           {pq::kExpLn2Step1, pq::kExpLn2Step2, pq::kExpLn2Step3},
                           0x1p-132},
                          {512.0,
                           pq::kExpQuickStepsPerLn2,
                           {pq::kExpQuickLn2Step1, pq::kExpQuickLn2Step2, 0.0},
                           0x1p-98}};
  for (const split &s : splits) {
    mpfr_div_d(rest, ln2, s.steps, MPFR_RNDN);
    mpfr_ui_div(rest, 1, rest, MPFR_RNDN);
    EXPECT_EQ(mpfr_get_d(rest, MPFR_RNDN), s.steps_per_ln2);
    mpfr_div_d(rest, ln2, s.steps, MPFR_RNDN);
    for (double part : s.parts) mpfr_sub_d(rest, rest, part, MPFR_RNDN);
    EXPECT_LT(std::fabs(mpfr_get_d(rest, MPFR_RNDN)), s.bound) << s.steps;
  }
  mpfr_clears(ln2, rest, static_cast<mpfr_ptr>(nullptr));
  // The leading parts have few enough bits that |m| < 2^23 (4096) and
  // |m| < 2^20 (512) times them are exact: 30 and 33 significant bits.
  for (double part : {pq::kExpLn2Step1, pq::kExpLn2Step2}) {
    EXPECT_EQ(std::fmod(std::ldexp(part, 29 - std::ilogb(part)), 1.0), 0.0) << part;
  }
  EXPECT_EQ(
      std::fmod(std::ldexp(pq::kExpQuickLn2Step1, 32 - std::ilogb(pq::kExpQuickLn2Step1)), 1.0),
      0.0);
}

}  // namespace
