// sin, cos, sincos, atan and atan2 against MPFR's correctly rounded values
// (pq::accurate_*), bit for bit: random arguments in the ranges the library
// calls them with and over the whole double range, C's special values, and
// arguments constructed to be hard (near multiples of pi/2, at the edges of
// the fast paths, tiny and subnormal). Correct rounding has one answer, so
// any difference is a fault of the fast path.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/elementary.h"
#include "core/elementary_accurate.h"
#include "core/elementary_trig_tables.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kTwoPi = 6.283185307179586;
constexpr double kMinSubnormal = 0x1p-1074;

// Same bits, or both NaN.
bool same_bits(double a, double b) {
  if (a != a && b != b) return true;
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

std::string hex(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%a", v);
  return text;
}

// Counts and reports the first few differences of a run.
class mismatch_log {
 public:
  void check(const char *name, double got, double expected, double x, double y = 0.0) {
    if (same_bits(got, expected)) return;
    if (++count_ <= 5) {
      ADD_FAILURE() << name << "(" << hex(x) << ", " << hex(y) << ") = " << hex(got)
                    << ", MPFR gives " << hex(expected);
    }
  }
  int count() const { return count_; }

 private:
  int count_ = 0;
};

// Every function of one argument on x, sincos included, against MPFR.
void check_unary_all(double x, mismatch_log *log) {
  log->check("sin", pq::cr_sin(x), pq::accurate_sin(x), x);
  log->check("cos", pq::cr_cos(x), pq::accurate_cos(x), x);
  double s = 0.0;
  double c = 0.0;
  pq::cr_sincos(x, &s, &c);
  log->check("sincos.sin", s, pq::accurate_sin(x), x);
  log->check("sincos.cos", c, pq::accurate_cos(x), x);
  log->check("atan", pq::cr_atan(x), pq::accurate_atan(x), x);
}

void check_atan2(double y, double x, mismatch_log *log) {
  log->check("atan2", pq::cr_atan2(y, x), pq::accurate_atan2(y, x), y, x);
}

using draw = std::function<double(std::mt19937_64 &)>;

double uniform(std::mt19937_64 &g, double low, double high) {
  return std::uniform_real_distribution<double>(low, high)(g);
}

// 2^e times a uniform significand in [1, 2), e uniform in [low, high].
double log_uniform(std::mt19937_64 &g, int low, int high) {
  const int e = std::uniform_int_distribution<int>(low, high)(g);
  return std::ldexp(uniform(g, 1.0, 2.0), e);
}

double random_bits(std::mt19937_64 &g) { return std::bit_cast<double>(g()); }

// --- Ranges the library calls them with ------------------------------------

struct unary_range {
  const char *name;
  double (*function)(double);
  double (*reference)(double);
  draw argument;
};

double sincos_sine(double x) {
  double s;
  double c;
  pq::cr_sincos(x, &s, &c);
  return s;
}

double sincos_cosine(double x) {
  double s;
  double c;
  pq::cr_sincos(x, &s, &c);
  return c;
}

std::vector<unary_range> library_ranges() {
  const draw window = [](std::mt19937_64 &g) { return uniform(g, 0.0, kTwoPi); };
  const draw twiddle = [](std::mt19937_64 &g) { return uniform(g, 0.0, kTwoPi / 8.0); };
  const draw phase = [](std::mt19937_64 &g) { return uniform(g, -kTwoPi / 2.0, kTwoPi / 2.0); };
  // 2 pi f t for tones up to 20 kHz over hours: every magnitude to 2^31.
  const draw long_phase = [](std::mt19937_64 &g) { return log_uniform(g, -10, 30); };
  const draw bark = [](std::mt19937_64 &g) { return uniform(g, 0.0, 20.0); };
  const draw wide = [](std::mt19937_64 &g) {
    const double v = log_uniform(g, -30, 60);
    return g() & 1 ? -v : v;
  };
  return {
      {"sin_window", pq::cr_sin, pq::accurate_sin, window},
      {"cos_window", pq::cr_cos, pq::accurate_cos, window},
      {"sin_twiddle", pq::cr_sin, pq::accurate_sin, twiddle},
      {"cos_twiddle", pq::cr_cos, pq::accurate_cos, twiddle},
      {"sin_phase", pq::cr_sin, pq::accurate_sin, phase},
      {"cos_phase", pq::cr_cos, pq::accurate_cos, phase},
      {"sin_long_phase", pq::cr_sin, pq::accurate_sin, long_phase},
      {"cos_long_phase", pq::cr_cos, pq::accurate_cos, long_phase},
      {"sincos_sin_phase", sincos_sine, pq::accurate_sin, phase},
      {"sincos_cos_long_phase", sincos_cosine, pq::accurate_cos, long_phase},
      {"atan_bark", pq::cr_atan, pq::accurate_atan, bark},
      {"atan_wide", pq::cr_atan, pq::accurate_atan, wide},
  };
}

// FFT bins as atan2 sees them: Gaussian parts over many magnitudes.
void draw_bin(std::mt19937_64 &g, double *re, double *im) {
  std::normal_distribution<double> normal;
  const double scale = std::ldexp(1.0, std::uniform_int_distribution<int>(-40, 20)(g));
  *re = normal(g) * scale;
  *im = normal(g) * scale;
}

// Runs `count` random arguments of every library range; returns how many
// calls of the functions under test (not of the references) took the
// accurate phase.
std::uint64_t run_library_ranges(long count, std::uint64_t seed) {
  std::uint64_t accurate = 0;
  for (const unary_range &range : library_ranges()) {
    std::mt19937_64 g(seed);
    mismatch_log log;
    for (long i = 0; i < count; ++i) {
      const double x = range.argument(g);
      const std::uint64_t before = pq::accurate_phase_calls();
      const double got = range.function(x);
      accurate += pq::accurate_phase_calls() - before;
      log.check(range.name, got, range.reference(x), x);
    }
    EXPECT_EQ(log.count(), 0) << range.name;
  }
  std::mt19937_64 g(seed);
  mismatch_log log;
  for (long i = 0; i < count; ++i) {
    double re;
    double im;
    draw_bin(g, &re, &im);
    const std::uint64_t before = pq::accurate_phase_calls();
    const double got = pq::cr_atan2(im, re);
    accurate += pq::accurate_phase_calls() - before;
    log.check("atan2_bin", got, pq::accurate_atan2(im, re), im, re);
  }
  EXPECT_EQ(log.count(), 0) << "atan2_bin";
  return accurate;
}

TEST(ElementaryTrig, MatchesMpfrInTheLibraryRanges) {
  const std::uint64_t accurate = run_library_ranges(100000, 1);
  // The fast paths' bounds (2^-83 and 2^-82 relative) leave about one call
  // in 2^28 undecided; a fast path that failed its test often would still
  // give the right bits, through MPFR, so the rarity is checked as well.
  EXPECT_LE(accurate, 10u);
}

TEST(ElementaryTrigLarge, MatchesMpfrInTheLibraryRanges) {
  const std::uint64_t accurate = run_library_ranges(10000000, 2);
  EXPECT_LE(accurate, 100u);
}

TEST(ElementaryTrig, MatchesMpfrOverTheWholeDoubleRange) {
  std::mt19937_64 g(3);
  mismatch_log log;
  for (int i = 0; i < 100000; ++i) {
    check_unary_all(random_bits(g), &log);
    check_atan2(random_bits(g), random_bits(g), &log);
    // Exponents close together, where atan2 leaves its tiny-ratio path.
    const double x = random_bits(g);
    check_atan2(
        x * std::ldexp(uniform(g, -1.0, 1.0), std::uniform_int_distribution<int>(-60, 60)(g)), x,
        &log);
  }
  EXPECT_EQ(log.count(), 0);
}

// --- Special values -----------------------------------------------------------

TEST(ElementaryTrig, SpecialValuesAsCRequires) {
  const double pi = 0x1.921fb54442d18p+1;
  const double half_pi = 0x1.921fb54442d18p+0;
  struct unary_case {
    double (*function)(double);
    double x;
    double expected;
  };
  const unary_case unary[] = {
      {pq::cr_sin, 0.0, 0.0},       {pq::cr_sin, -0.0, -0.0},       {pq::cr_sin, kInf, kNan},
      {pq::cr_sin, -kInf, kNan},    {pq::cr_sin, kNan, kNan},       {pq::cr_cos, 0.0, 1.0},
      {pq::cr_cos, -0.0, 1.0},      {pq::cr_cos, kInf, kNan},       {pq::cr_cos, -kInf, kNan},
      {pq::cr_cos, kNan, kNan},     {pq::cr_atan, 0.0, 0.0},        {pq::cr_atan, -0.0, -0.0},
      {pq::cr_atan, kInf, half_pi}, {pq::cr_atan, -kInf, -half_pi}, {pq::cr_atan, kNan, kNan},
  };
  for (const unary_case &c : unary) {
    EXPECT_TRUE(same_bits(c.function(c.x), c.expected)) << hex(c.x);
  }
  double s = 1.0;
  double co = 1.0;
  pq::cr_sincos(-0.0, &s, &co);
  EXPECT_TRUE(same_bits(s, -0.0));
  EXPECT_TRUE(same_bits(co, 1.0));
  pq::cr_sincos(kInf, &s, &co);
  EXPECT_TRUE(s != s && co != co);

  // atan2(y, x): the signed zeros pick the half-plane, the infinities the
  // octant.
  struct binary_case {
    double y;
    double x;
    double expected;
  };
  const binary_case binary[] = {
      {0.0, 0.0, 0.0},
      {-0.0, 0.0, -0.0},
      {0.0, -0.0, pi},
      {-0.0, -0.0, -pi},
      {0.0, 3.0, 0.0},
      {-0.0, 3.0, -0.0},
      {0.0, -3.0, pi},
      {-0.0, -3.0, -pi},
      {2.0, 0.0, half_pi},
      {2.0, -0.0, half_pi},
      {-2.0, 0.0, -half_pi},
      {-2.0, -0.0, -half_pi},
      {2.0, kInf, 0.0},
      {-2.0, kInf, -0.0},
      {2.0, -kInf, pi},
      {-2.0, -kInf, -pi},
      {kInf, 2.0, half_pi},
      {-kInf, -2.0, -half_pi},
      {kInf, kInf, 0x1.921fb54442d18p-1},
      {-kInf, kInf, -0x1.921fb54442d18p-1},
      {kInf, -kInf, 0x1.2d97c7f3321d2p+1},
      {-kInf, -kInf, -0x1.2d97c7f3321d2p+1},
      {kNan, 1.0, kNan},
      {1.0, kNan, kNan},
      {kNan, kInf, kNan},
      {0.0, kNan, kNan},
  };
  for (const binary_case &c : binary) {
    EXPECT_TRUE(same_bits(pq::cr_atan2(c.y, c.x), c.expected)) << hex(c.y) << ", " << hex(c.x);
    // And the accurate phase agrees, constants included.
    EXPECT_TRUE(same_bits(pq::accurate_atan2(c.y, c.x), c.expected))
        << hex(c.y) << ", " << hex(c.x);
  }
}

// --- Constructed hard cases -------------------------------------------------

// Doubles p 2^e closest to multiples q pi/2: the convergents p/q of
// (pi/2) 2^-e with p below 2^53, and the doubles on either side.
std::vector<double> near_multiples_of_half_pi(int e) {
  std::vector<double> out;
  MPFR_DECL_INIT(alpha, 600);
  MPFR_DECL_INIT(floor_part, 600);
  mpfr_const_pi(alpha, MPFR_RNDN);
  mpfr_mul_2si(alpha, alpha, -1 - e, MPFR_RNDN);
  unsigned __int128 p_prev = 1;
  unsigned __int128 p = 0;
  unsigned __int128 q_prev = 0;
  unsigned __int128 q = 1;
  for (int step = 0; step < 80; ++step) {
    mpfr_floor(floor_part, alpha);
    const double a = mpfr_get_d(floor_part, MPFR_RNDN);
    if (a > 0x1p60) break;
    const auto term = static_cast<unsigned __int128>(a);
    const unsigned __int128 p_next = term * p_prev + p;
    const unsigned __int128 q_next = term * q_prev + q;
    p = p_prev;
    q = q_prev;
    p_prev = p_next;
    q_prev = q_next;
    if (p_prev >= (static_cast<unsigned __int128>(1) << 53)) break;
    if (p_prev >= (static_cast<unsigned __int128>(1) << 20)) {
      const double x = std::ldexp(static_cast<double>(p_prev), e);
      out.push_back(x);
      out.push_back(std::nextafter(x, kInf));
      out.push_back(std::nextafter(x, 0.0));
    }
    mpfr_sub(alpha, alpha, floor_part, MPFR_RNDN);
    if (mpfr_zero_p(alpha)) break;
    mpfr_ui_div(alpha, 1, alpha, MPFR_RNDN);
  }
  return out;
}

TEST(ElementaryTrig, NearMultiplesOfHalfPi) {
  mismatch_log log;
  int count = 0;
  for (int e = -60; e <= 40; ++e) {
    for (const double x : near_multiples_of_half_pi(e)) {
      check_unary_all(x, &log);
      check_unary_all(-x, &log);
      ++count;
    }
  }
  EXPECT_GT(count, 500);
  EXPECT_EQ(log.count(), 0);
}

// Arguments at the edges of the fast paths and their tiny-argument rules.
TEST(ElementaryTrig, EdgesTinyAndSubnormalArguments) {
  std::vector<double> edges = {kMinSubnormal,
                               3 * kMinSubnormal,
                               0x1p-1022,
                               0x1.fffffffffffffp-1023,
                               0x1p-60,
                               0x1p-27,
                               0x1p-26,
                               0x1.6a09e667f3bcdp-27,
                               0x1p-8,
                               0x1p-7,
                               0.5,
                               1.0,
                               0x1p31,
                               0x1p53,
                               0x1p60,
                               1e300,
                               0x1.fffffffffffffp+1023,
                               0x1.921fb54442d18p+0,
                               0x1.921fb54442d18p-1,
                               0x1.2d97c7f3321d2p+1};
  // The table points j / 128 of both fast paths.
  for (int j = 0; j <= 256; ++j) edges.push_back(j / 128.0);
  mismatch_log log;
  for (const double edge : edges) {
    for (const double x : {edge, std::nextafter(edge, 0.0), std::nextafter(edge, kInf)}) {
      check_unary_all(x, &log);
      check_unary_all(-x, &log);
      check_atan2(x, 1.0, &log);
      check_atan2(1.0, -x, &log);
    }
  }
  std::mt19937_64 g(4);
  for (int i = 0; i < 20000; ++i) {
    const double tiny = log_uniform(g, -1074, -20);
    check_unary_all(tiny, &log);
    check_unary_all(-tiny, &log);
  }
  EXPECT_EQ(log.count(), 0);
}

// atan2 where the ratio is tiny, the result subnormal or exactly a
// midpoint of two subnormals (y / x = 1.5 2^-1074: atan lies just below it
// and rounds down, where the quotient would round to even), and the
// exponents extreme.
TEST(ElementaryTrig, Atan2RatiosAtTheEdges) {
  mismatch_log log;
  const double values[] = {kMinSubnormal, 3 * kMinSubnormal, 0x1p-1022, 0x1p-1000,
                           0x1p-900,      0x1p-500,          1.0,       3.0,
                           0x1p42,        0x1p500,           0x1p1000,  0x1.fffffffffffffp+1023};
  for (const double a : values) {
    for (const double b : values) {
      for (const double sa : {1.0, -1.0}) {
        for (const double sb : {1.0, -1.0}) {
          check_atan2(sa * a, sb * b, &log);
          check_atan2(sa * std::nextafter(a, kInf), sb * b, &log);
        }
      }
    }
  }
  check_atan2(3 * kMinSubnormal, 2.0, &log);
  std::mt19937_64 g(5);
  for (int i = 0; i < 20000; ++i) {
    const double x = log_uniform(g, -1074, 1023);
    // Ratios around 2^-42, where the tiny-ratio path begins.
    check_atan2(x * std::ldexp(uniform(g, 0.5, 2.0), -42), x, &log);
    check_atan2(x, -x * std::ldexp(uniform(g, 0.5, 2.0), 42), &log);
    check_atan2(x, x, &log);
    check_atan2(-x, x, &log);
  }
  EXPECT_EQ(log.count(), 0);
}

// --- Tables ------------------------------------------------------------------

// Each entry {hi, lo} must be hi = RN(v), lo = RN(v - hi) with v MPFR's value.
void expect_double_double(const pq::dd &entry, mpfr_srcptr v, const std::string &what) {
  MPFR_DECL_INIT(rest, 300);
  const double hi = mpfr_get_d(v, MPFR_RNDN);
  mpfr_sub_d(rest, v, hi, MPFR_RNDN);
  EXPECT_TRUE(same_bits(entry.hi, hi)) << what;
  EXPECT_TRUE(same_bits(entry.lo, mpfr_get_d(rest, MPFR_RNDN))) << what;
}

TEST(ElementaryTrig, TableEntriesAreMpfrValues) {
  namespace tables = pq::trig_tables;
  MPFR_DECL_INIT(a, 300);
  MPFR_DECL_INIT(v, 300);
  for (int j = 0; j < 102; ++j) {
    mpfr_set_d(a, j / 128.0, MPFR_RNDN);
    mpfr_sin(v, a, MPFR_RNDN);
    expect_double_double(tables::kSinTable[j], v, "sin " + std::to_string(j));
    mpfr_cos(v, a, MPFR_RNDN);
    expect_double_double(tables::kCosTable[j], v, "cos " + std::to_string(j));
  }
  for (int j = 0; j < 129; ++j) {
    mpfr_set_d(a, j / 128.0, MPFR_RNDN);
    mpfr_atan(v, a, MPFR_RNDN);
    expect_double_double(tables::kAtanTable[j], v, "atan " + std::to_string(j));
  }
  for (int i = 0; i <= 256; ++i) {
    mpfr_const_pi(a, MPFR_RNDN);
    mpfr_mul_si(a, a, i, MPFR_RNDN);
    mpfr_div_2ui(a, a, 9, MPFR_RNDN);
    mpfr_sin(v, a, MPFR_RNDN);
    expect_double_double(tables::kSinOfPiSteps[i], v, "sin of pi step " + std::to_string(i));
  }
  mpfr_const_pi(v, MPFR_RNDN);
  expect_double_double(tables::kPi, v, "pi");
  mpfr_div_2ui(v, v, 1, MPFR_RNDN);
  expect_double_double(tables::kPiOver2, v, "pi/2");
  // The three parts of pi/2 leave less than 2^-163.
  mpfr_sub_d(v, v, tables::kPiOver2Part1, MPFR_RNDN);
  mpfr_sub_d(v, v, tables::kPiOver2Part2, MPFR_RNDN);
  mpfr_sub_d(v, v, tables::kPiOver2Part3, MPFR_RNDN);
  EXPECT_LT(mpfr_get_exp(v), -162);
  mpfr_const_pi(v, MPFR_RNDN);
  mpfr_ui_div(v, 2, v, MPFR_RNDN);
  EXPECT_TRUE(same_bits(tables::kTwoOverPi, mpfr_get_d(v, MPFR_RNDN)));
  mpfr_set_ui(v, 1, MPFR_RNDN);
  mpfr_div_ui(v, v, 6, MPFR_RNDN);
  expect_double_double(tables::kOneSixth, v, "1/6");
  mpfr_set_ui(v, 1, MPFR_RNDN);
  mpfr_div_ui(v, v, 3, MPFR_RNDN);
  expect_double_double(tables::kOneThird, v, "1/3");
}

}  // namespace
