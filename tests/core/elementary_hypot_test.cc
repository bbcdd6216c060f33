// cr_hypot beyond the MPFR table: the error bound of its double-double core,
// the special values C's Annex F gives it, its symmetries, std::abs of a
// complex (cabs) binding to it, and how rarely its rounding test fails.
#include "core/elementary_hypot.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <complex>
#include <random>

#include "core/elementary.h"
#include "core/elementary_accurate.h"
#include "mpfr_reference.h"

namespace {

using pq_test::same_result;

// Operand pairs in the core's domain: the larger in [2^-421, 2^424], the
// smaller from 2^-60 of it up to it, both scales of significand random.
std::pair<double, double> core_operands(std::mt19937_64 &rng) {
  const double big = std::ldexp(std::uniform_real_distribution<double>(1.0, 2.0)(rng),
                                std::uniform_int_distribution<int>(-421, 423)(rng));
  const double ratio = std::ldexp(std::uniform_real_distribution<double>(0.5, 1.0)(rng),
                                  -std::uniform_int_distribution<int>(0, 60)(rng));
  return {big, big * ratio};
}

TEST(ElementaryHypot, DoubleDoubleCoreStaysWithinItsDerivedBound) {
  // The derivation in core/elementary_hypot.cc gives 8 u^2 = 2^-103; the
  // rounding test uses twice that.
  std::mt19937_64 rng(20270105);
  double largest = 0.0;
  for (int i = 0; i < 200000; ++i) {
    const auto [big, small] = core_operands(rng);
    const pq::dd root = pq::hypot_double_double(big, small);
    largest = std::max(largest, pq_test::relative_error_of_hypot(big, small, root.hi, root.lo));
  }
  std::printf("largest relative error of the core: 2^%.2f\n", std::log2(largest));
  EXPECT_LE(largest, pq::kHypotRelativeError / 2.0);
}

struct special_case {
  double x;
  double y;
  double expected;
};

TEST(ElementaryHypot, SpecialValuesFollowAnnexF) {
  const special_case cases[] = {
      {INFINITY, NAN, INFINITY},
      {NAN, -INFINITY, INFINITY},
      {-INFINITY, 1.0, INFINITY},
      {NAN, 1.0, NAN},
      {1.0, NAN, NAN},
      {-0.0, -0.0, 0.0},
      {-3.0, 0.0, 3.0},
      {-0.0, -DBL_TRUE_MIN, DBL_TRUE_MIN},
      {DBL_MAX, DBL_MAX, INFINITY},
      {-3.0, 4.0, 5.0},
  };
  for (const special_case &c : cases) {
    EXPECT_TRUE(same_result(pq::cr_hypot(c.x, c.y), c.expected)) << c.x << ", " << c.y;
  }
}

// The binary exponent of a finite non-zero x, else 0.
int scale_of(double x) { return std::isfinite(x) && x != 0.0 ? std::ilogb(x) : 0; }

TEST(ElementaryHypot, SymmetricInOrderAndSignsAndBoundToCabs) {
  std::mt19937_64 rng(20270106);
  for (int i = 0; i < 20000; ++i) {
    const double x = std::bit_cast<double>(rng());
    // y within 2^-64 to 2^2 of x's scale, where both operands matter.
    const double y =
        std::ldexp(std::uniform_real_distribution<double>(-4.0, 4.0)(rng), scale_of(x) - i % 64);
    const double h = pq::cr_hypot(x, y);
    EXPECT_TRUE(same_result(h, pq::cr_hypot(y, x)));
    EXPECT_TRUE(same_result(h, pq::cr_hypot(-x, y)));
    EXPECT_TRUE(same_result(h, pq::cr_hypot(x, -y)));
    EXPECT_TRUE(same_result(h, std::abs(std::complex<double>(x, y))));
  }
}

TEST(ElementaryHypot, RoundingTestDecidesRandomOperands) {
  std::mt19937_64 rng(20270107);
  const std::uint64_t before = pq::accurate_phase_calls();
  constexpr int kCalls = 1000000;
  for (int i = 0; i < kCalls; ++i) {
    const double x = std::ldexp(std::uniform_real_distribution<double>(-2.0, 2.0)(rng),
                                std::uniform_int_distribution<int>(-1100, 1023)(rng));
    const double y = std::ldexp(std::uniform_real_distribution<double>(-2.0, 2.0)(rng),
                                std::uniform_int_distribution<int>(-1100, 1023)(rng) / 8);
    pq::cr_hypot(x, y);
  }
  const std::uint64_t accurate = pq::accurate_phase_calls() - before;
  std::printf("accurate phase: %llu of %d random calls\n",
              static_cast<unsigned long long>(accurate), kCalls);
  // The bound leaves about 2^-47 of random results undecided.
  EXPECT_LE(accurate, 1u);
}

}  // namespace
