/*
 * Builds one table row per tested elementary function and compares the library's results with
 * MPFR's. A row bundles the library call, the MPFR reference, the distance of a result from a
 * rounding midpoint, two lists of random ranges, a generator of constructed cases and, for some
 * functions, seeds for a midpoint search. Arguments reach a comparison by three paths: drawn from
 * a range, built by a hard-case generator, or found by walking outwards from seeds. Each path ends
 * in the same single-argument check, which adds to a tally owned by the caller. The generators use
 * fixed seeds, so a failing argument comes back on the next run with the same standard library.
 */
#include "elementary_table.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <utility>

#include "core/elementary.h"

namespace pq_test {
namespace {

// --- Distributions --------------------------------------------------------

double uniform(std::mt19937_64 &rng, double lo, double hi) {
  // Half-open: lo can come out, hi is not meant to. The distribution object is built anew for each
  // call, so the engine is the sole state. Its algorithm is left to the standard library, so the
  // same seed may give other arguments on another platform.
  return std::uniform_real_distribution<double>(lo, hi)(rng);
}

// Uniform over the binades 2^lo .. 2^(hi + 1), the significand uniform in
// each: every scale of magnitude gets the same share. Normal range only.
double binades(std::mt19937_64 &rng, int lo, int hi) {
  // Both ends are included, which is why the values reach up to 2^(hi + 1): binades(rng, -24, -1)
  // covers [2^-24, 1).
  const int exponent = std::uniform_int_distribution<int>(lo, hi)(rng);
  // Dropping 12 of 64 random bits leaves the 52 that a double stores as its fraction.
  const std::uint64_t significand = rng() >> 12;
  // The exponent must stay within -1022 .. 1023. Then the biased field is 1 .. 2046; a field of 0
  // would give subnormals or zero, and 2047 infinities or NaN. Exponent -1 with a zero fraction
  // gives the field 1022, which is 0.5.
  const std::uint64_t bits = (static_cast<std::uint64_t>(exponent + 1023) << 52) | significand;
  return std::bit_cast<double>(bits);
}

// Takes one draw of its own after the magnitude has been computed, so replacing it by a plain
// value shifts the rest of the random sequence.
double random_sign(std::mt19937_64 &rng, double magnitude) {
  return (rng() & 1) != 0 ? -magnitude : magnitude;
}

// Any double: NaN, infinities, subnormals and zeros at their share of the
// bit patterns.
double any_double(std::mt19937_64 &rng) { return std::bit_cast<double>(rng()); }

// Clearing the sign bit still leaves +0, +infinity and NaN possible. One exponent field in 2048 is
// the all-ones one, so about 0.05 % of the draws are not finite, and callers must cope with them.
double any_positive(std::mt19937_64 &rng) { return std::fabs(any_double(rng)); }

// Both ends can be drawn, and an int converts to double exactly, so pow sees true integer
// exponents.
double integer_in(std::mt19937_64 &rng, int lo, int hi) {
  return static_cast<double>(std::uniform_int_distribution<int>(lo, hi)(rng));
}

// Wraps the operand of a one-argument function; the rows of those functions ignore the second
// member.
arguments one(double x) { return {x, 0.0}; }

// --- Hard cases shared by several functions ---------------------------------

// 2^-k and their neighbours, k from 27 to 1074, both signs: an odd function
// that starts as x + a x^3 gives a result within 2^(52 - 2k) ulp of x.
std::vector<arguments> tiny_arguments() {
  std::vector<arguments> cases;
  for (int k = 27; k <= 1074; ++k) {
    const double x = std::ldexp(1.0, -k);
    for (double v : {x, std::nextafter(x, 1.0), std::nextafter(x, 0.0)}) {
      // At k = 1074, x is the smallest subnormal and its lower neighbour is zero, which is no tiny
      // argument. For the other k the three values are nonzero.
      if (v == 0.0) continue;
      cases.push_back(one(v));
      cases.push_back(one(-v));
    }
  }
  return cases;
}

// The `count` doubles on either side of x, and x.
void add_neighbours(double x, int count, std::vector<arguments> *cases, double y = 0.0) {
  // Appends 2 count + 1 cases, x first, then alternately one step up and one step down. The walk
  // does not stop at the ends of the range: above DBL_MAX it reaches infinity and stays there, and
  // below the smallest positive double it passes zero into the negative numbers.
  double up = x;
  double down = x;
  cases->push_back({x, y});
  for (int i = 0; i < count; ++i) {
    up = std::nextafter(up, INFINITY);
    down = std::nextafter(down, -INFINITY);
    cases->push_back({up, y});
    cases->push_back({down, y});
  }
}

// Seeds where the cubic term of x + a x^3 + ... is an odd number of half
// ulps of x: x^3 |a| = n 2^(e - 53) for x in [2^e, 2^(e + 1)), n odd. The
// search then walks to the nearest of the neighbours.
std::vector<arguments> cubic_term_seeds(double cubic_coefficient) {
  std::vector<arguments> seeds;
  for (int e = -30; e <= -20; ++e) {
    for (int n = 1; n <= 31; n += 2) {
      // Solves |a| x^3 = n 2^(e - 53) for x = c 2^e, which gives c^3 = n 2^(-2e - 53) / |a|. The
      // caller passes the magnitude of the coefficient, since its sign only decides on which side
      // of x the midpoint lies.
      const double c3 = n * std::ldexp(1.0, -2 * e - 53) / cubic_coefficient;
      const double c = std::cbrt(c3);
      // A c outside [1, 2) would put x in another binade, where the half ulp assumed above is
      // wrong. With a = 1/6 and e = -26, n = 1 gives c^3 = 3 and c = 1.44, which is kept; n = 3
      // gives c^3 = 9 and c = 2.08, which is dropped. For that coefficient only e from -26 to -23
      // yield seeds.
      if (c < 1.0 || c >= 2.0) continue;
      seeds.push_back(one(std::ldexp(c, e)));
      seeds.push_back(one(-std::ldexp(c, e)));
    }
  }
  return seeds;
}

// --- Exponentials -----------------------------------------------------------

std::vector<arguments> exp_hard_cases() {
  std::vector<arguments> cases = {one(0.0), one(-0.0), one(1.0), one(-1.0)};
  // exp(m 2^-53) = 1 + m 2^-53 + m^2 2^-107: m^2 2^-55 ulp above the
  // midpoint 1 + m 2^-53 for odd m; below 1 the same with m 2^-54.
  for (int m = 1; m < 2048; m += 2) {
    // With m = 1 the value is 1 + 2^-53 + 2^-107. Without the last term it would be a tie and go
    // to the even neighbour 1; the term lifts it over the midpoint, so the right result is 1 +
    // 2^-52. Doubles below 1 lie twice as close, hence 2^-54 for the negative arguments.
    cases.push_back(one(m * 0x1p-53));
    cases.push_back(one(-m * 0x1p-54));
  }
  // Overflow, the onset of subnormal results, underflow to zero.
  for (double edge : {709.782712893384, -708.3964185322641, -745.1332191019411}) {
    // The true thresholds are not doubles, so 64 steps to each side give arguments before and
    // after the change of behaviour.
    add_neighbours(edge, 64, &cases);
  }
  return cases;
}

std::vector<arguments> expm1_hard_cases() {
  std::vector<arguments> cases = tiny_arguments();
  // expm1(x) = x + x^2 / 2 + ...: for x = +-2^-52 (1 + j 2^-52) the square
  // term is the half ulp 2^-105 plus j 2^-156, so the result is within
  // about 2^-52 ulp of a midpoint.
  for (int j = 0; j < 1024; ++j) {
    // At j = 0 the sum is 2^-52 + 2^-105 + 2^-156 / 6. The second term is half of the spacing
    // 2^-104, and the third decides the rounding from about 2^-52 / 6 ulp away.
    const double x = 0x1p-52 * (1.0 + j * 0x1p-52);
    cases.push_back(one(x));
    // For x = -2^-52 the square term moves the result below 2^-52 in magnitude, where doubles lie
    // 2^-105 apart. The term is then a whole ulp and the result sits next to a double, not a
    // midpoint, so j = 0 is left out here.
    if (j > 0) cases.push_back(one(-x));
  }
  // Where the result rounds to -1, and overflow.
  for (double edge : {-37.42994775023705, 709.782712893384}) add_neighbours(edge, 64, &cases);
  return cases;
}

std::vector<arguments> sinh_hard_cases() {
  std::vector<arguments> cases = tiny_arguments();
  // For large x, sinh(x) is close to exp(x) / 2, so it overflows ln 2 later than exp: 709.7827 +
  // 0.6931 = 710.4759.
  add_neighbours(710.4758600739439, 64, &cases);
  add_neighbours(-710.4758600739439, 64, &cases);
  return cases;
}

// sinh(x) = x + x^3 / 6 + ..., so the cubic term pushes results away from zero.
std::vector<arguments> sinh_seeds() { return cubic_term_seeds(1.0 / 6.0); }

std::vector<arguments> tanh_hard_cases() {
  std::vector<arguments> cases = tiny_arguments();
  // Where tanh first rounds to 1.
  add_neighbours(19.061547465398498, 64, &cases);
  // tanh(x) = 1 - 2 exp(-2x) + ..., and doubles just below 1 are 2^-53 apart. The result becomes 1
  // once 2 exp(-2x) falls under 2^-54, at x = 55 ln 2 / 2, about 19.06. The odd symmetry gives the
  // same edge at -1.
  add_neighbours(-19.061547465398498, 64, &cases);
  return cases;
}

// Serves both atan and tanh: each starts as x - x^3 / 3, and the seeds need just the magnitude of
// that coefficient.
std::vector<arguments> third_order_seeds() { return cubic_term_seeds(1.0 / 3.0); }

// --- Logarithms ---------------------------------------------------------------

// 1 and its neighbours, where log is near 0 and its first bits cancel.
void add_near_one(std::vector<arguments> *cases) { add_neighbours(1.0, 256, cases); }

std::vector<arguments> log_hard_cases() {
  std::vector<arguments> cases;
  add_near_one(&cases);
  // Down to 2^-1074, so subnormal inputs, whose exponent field no longer holds their scale, are
  // covered too. For log2 the results are the exact integers k.
  for (int k = -1074; k <= 1023; ++k) cases.push_back(one(std::ldexp(1.0, k)));
  // The eight steps above DBL_MAX are all infinity. The repeats cost a little time and do no harm.
  add_neighbours(DBL_MAX, 8, &cases);
  // The steps below the smallest subnormal are zero and then seven negative subnormals, which
  // bring in the pole and the domain error of the logarithms.
  add_neighbours(DBL_TRUE_MIN, 8, &cases);
  return cases;
}

std::vector<arguments> log10_hard_cases() {
  std::vector<arguments> cases = log_hard_cases();
  // Exact: log10(10^k) = k for the powers of ten that are doubles.
  double power = 1.0;
  for (int k = 0; k <= 22; ++k) {
    // 10^22 is the last exact power because 5^22 still fits in 53 bits and 5^23 does not. The
    // neighbours matter as much as the power itself: there the result must not be mistaken for the
    // exact integer k. At k = 0 they repeat cases already added around 1.
    add_neighbours(power, 4, &cases);
    power *= 10.0;
  }
  return cases;
}

// --- Power --------------------------------------------------------------------

std::vector<arguments> pow_hard_cases() {
  std::vector<arguments> cases;
  // Exact midpoints: a^2 for odd a in (2^26.5, 2^27) has 54 bits and an
  // odd last bit, e.g. (2^27 - 1)^2; scaled by powers of two it stays one.
  // Likewise b^3 for odd b in [2^(53/3), 2^18), and (b^2)^1.5 = b^3.
  std::mt19937_64 rng(20270102);
  for (int i = 0; i < 2000; ++i) {
    // Doubling a floor and adding 1 makes a odd, from 94906267, just above 2^26.5, to 2^27 - 1.
    // Its square then lies between 2^53 and 2^54, where doubles are 2 apart, and an odd integer
    // falls halfway between two of them.
    const double a = 2.0 * std::floor(uniform(rng, 47453133.0, 67108864.0)) + 1.0;
    // The square is scaled by twice this exponent, so it stays between 2^-947 and 2^954. In the
    // subnormal range the spacing would change and the result would no longer be a midpoint.
    const int scale = std::uniform_int_distribution<int>(-500, 450)(rng);
    cases.push_back({std::ldexp(a, scale), 2.0});
    // b runs from 208065 to 262143, so b^3 also lies between 2^53 and 2^54 and is odd.
    const double b = 2.0 * std::floor(uniform(rng, 104032.0, 131072.0)) + 1.0;
    cases.push_back({b, 3.0});
    // b * b is below 2^36 and therefore exact; a rounded square would lose the midpoint.
    cases.push_back({b * b, 1.5});
    // An odd integer exponent keeps the sign, so this is the mirrored midpoint with a negative
    // base.
    cases.push_back({-b, 3.0});
  }
  // The largest a of the loop, listed so that it is tested whatever the random draws give.
  cases.push_back({134217727.0, 2.0});
  // Exact results: powers of ten and of two, square and fourth roots of
  // squares and fourth powers, the identities at 0 and 1.
  for (int k = -30; k <= 30; ++k) cases.push_back({10.0, static_cast<double>(k)});
  // Runs past both ends: 2^1024 overflows, and 2^-1075 is the exact tie between zero and the
  // smallest subnormal, which goes to the even one, zero.
  for (int k = -1080; k <= 1030; ++k) cases.push_back({2.0, static_cast<double>(k)});
  for (int i = 0; i < 500; ++i) {
    // a is below 2^26, so a * a is exact and its square root is exactly a. Likewise c below 2^13
    // keeps its fourth power under 2^52.
    const double a = std::floor(uniform(rng, 1.0, 67108864.0));
    cases.push_back({a * a, 0.5});
    const double c = std::floor(uniform(rng, 1.0, 8192.0));
    cases.push_back({(c * c) * (c * c), 0.25});
    const double x = binades(rng, -60, 60);
    cases.push_back({x, 1.0});
    cases.push_back({x, 0.0});
    cases.push_back({x, -1.0});
    // The integer exponent keeps a negative base in the domain of pow, and its parity sets the
    // sign of the result. With x below 2^61 the magnitude stays under 2^488, far from overflow.
    cases.push_back({-x, integer_in(rng, -8, 8)});
  }
  // Overflow, the onset of subnormals and underflow of pow(10, y).
  for (double edge : {308.25471555991675, -307.6526555685888, -323.60620035506143}) {
    // The edges are exponents, but add_neighbours varies the first operand. They are collected
    // there and then moved to the second operand with base 10.
    std::vector<arguments> exponents;
    add_neighbours(edge, 32, &exponents);
    for (const arguments &e : exponents) cases.push_back({10.0, e.x});
  }
  return cases;
}

// --- Trigonometric functions --------------------------------------------------

// Doubles nearest to multiples of pi / 2, where sin or cos is tiny and the
// argument reduction cancels most bits.
std::vector<arguments> trig_hard_cases() {
  std::vector<arguments> cases = tiny_arguments();
  // The steps 1, 4, 13, 40, ... alternate between odd and even. Odd multiples of pi / 2 make cos
  // tiny and even ones make sin tiny, so one list serves both functions.
  for (long long k = 1; k <= (1LL << 24); k = k * 3 + 1) {
    // The rounded constant and the rounded product are together off by less than one ulp, so two
    // neighbours on each side take in the double nearest to the true multiple.
    add_neighbours(static_cast<double>(k) * 1.5707963267948966, 2, &cases);
  }
  for (double x : {0.7853981633974483, 1.5707963267948966, 3.141592653589793, 6.283185307179586,
                   1e22, 0x1p1023, DBL_MAX}) {
    // Above DBL_MAX the neighbours are infinite, where sin and cos give NaN.
    add_neighbours(x, 4, &cases);
    add_neighbours(-x, 4, &cases);
  }
  return cases;
}

std::vector<arguments> sine_seeds() { return cubic_term_seeds(1.0 / 6.0); }

// cos(x) = 1 - x^2 / 2 + ...: x^2 / 2 = n 2^-54, an odd number of half ulps
// below 1.
std::vector<arguments> cosine_seeds() {
  std::vector<arguments> seeds;
  // Since cos is even, positive seeds are enough. The next term, x^4 / 24, lifts the value
  // slightly above the midpoint, so rounding the first two terms alone cannot settle it.
  for (int n = 1; n < 64; n += 2) seeds.push_back(one(std::sqrt(n * 0x1p-53)));
  return seeds;
}

std::vector<arguments> atan_hard_cases() {
  std::vector<arguments> cases = tiny_arguments();
  // atan(x) = pi / 2 - 1 / x + ... for large x.
  for (int k = 27; k <= 1023; ++k) {
    // The term 2^-k still changes the rounded result at k = 52. From k = 53 on the result is the
    // double nearest to pi / 2, whatever x is.
    cases.push_back(one(std::ldexp(1.0, k)));
    cases.push_back(one(-std::ldexp(1.0, k)));
  }
  add_neighbours(1.0, 16, &cases);
  add_neighbours(-1.0, 16, &cases);
  return cases;
}

std::vector<arguments> atan2_hard_cases() {
  std::vector<arguments> cases;
  std::mt19937_64 rng(20270103);
  for (int i = 0; i < 2000; ++i) {
    // Quotients that are tiny, huge, one, and operands near the ends of the
    // range, in every quadrant.
    const double x = random_sign(rng, binades(rng, -1000, 1000));
    // The exponents go beyond what x can absorb, so some scaled operands become infinite,
    // subnormal or zero.
    const int ratio = std::uniform_int_distribution<int>(-1100, 1100)(rng);
    // The first member is the ordinate, since the atan2 row takes its operands as (y, x). Unless
    // the scaling leaves the normal range, the quotient is exactly a power of two up to its sign.
    cases.push_back({std::ldexp(x, ratio), random_sign(rng, std::fabs(x))});
    // Equal magnitudes put the angle at an odd multiple of pi / 4, with the two signs choosing the
    // quadrant.
    cases.push_back({x, random_sign(rng, std::fabs(x))});
    // Both operands are powers of two that start at the smallest subnormal. The first cycles
    // through 60 exponents, and the second advances once per cycle.
    cases.push_back({random_sign(rng, std::ldexp(1.0, -1074 + i % 60)),
                     random_sign(rng, std::ldexp(1.0, -1074 + (i / 60) % 60))});
  }
  return cases;
}

// --- hypot ------------------------------------------------------------------

std::vector<arguments> hypot_hard_cases() {
  std::vector<arguments> cases;
  std::mt19937_64 rng(20270104);
  // Exact results: 3, 4, 5 at every scale, subnormal ones included.
  for (int k = -1074; k <= 1021; ++k) cases.push_back({std::ldexp(3.0, k), std::ldexp(4.0, k)});
  // Exact midpoints: the triple (m^2 - n^2, 2 m n, m^2 + n^2) with a 54-bit
  // odd hypotenuse (m + n odd) and legs below 2^53, so that both are doubles.
  int found = 0;
  // Counts accepted triples rather than attempts, so rejected draws do not thin out the cases.
  while (found < 2000) {
    const double m = std::floor(uniform(rng, 0x1p26, 1.55 * 0x1p26));
    const double n = std::floor(uniform(rng, 0.3 * 0x1p26, 0.8 * 0x1p26));
    // Both factors are small integers and the product is accepted only below 2^53, so the leg
    // carries no rounding error that would spoil the midpoint.
    const double leg_a = (m - n) * (m + n);  // exact, where m * m may not be
    const double leg_b = 2.0 * m * n;
    const double hypotenuse = m * m + n * n;  // near enough for the range check
    // m^2 + n^2 has the parity of m + n, so an odd sum gives an odd hypotenuse. The small triple
    // of this kind is m = 2, n = 1, which gives 3, 4, 5.
    if (std::fmod(m + n, 2.0) != 1.0 || leg_a >= 0x1p53 || leg_b >= 0x1p53) continue;
    // Below 2^53 the hypotenuse would be a double itself. From above, the ranges of m and n hold
    // it under 3.05 * 2^52, so it needs exactly 54 bits.
    if (hypotenuse < 0x1p53) continue;
    const int scale = std::uniform_int_distribution<int>(-1000, 900)(rng);
    // The negated leg also checks that the sign of an operand does not matter. The scale keeps the
    // legs and the result in the normal range, where the midpoint survives.
    cases.push_back({std::ldexp(leg_a, scale), -std::ldexp(leg_b, scale)});
    ++found;
  }
  // Ratios at the edge where the smaller operand stops mattering, at every
  // scale, and the ends of the range.
  for (int i = 0; i < 2000; ++i) {
    const double big = binades(rng, -1022, 1023);
    const double small =
        big * std::ldexp(uniform(rng, 1.0, 2.0), -std::uniform_int_distribution<int>(50, 64)(rng));
    cases.push_back({big, small});
    // Both operands are subnormal here. Few bits of the significand remain, since ldexp rounds to
    // multiples of 2^-1074.
    cases.push_back({random_sign(rng, std::ldexp(uniform(rng, 1.0, 2.0), -1040 - i % 30)),
                     random_sign(rng, std::ldexp(uniform(rng, 1.0, 2.0), -1040 - (i / 30) % 34))});
  }
  // The first pair overflows, as its result is sqrt(2) DBL_MAX. In the third pair 0.7 * sqrt(2) is
  // 0.99, so the result is finite although the squares overflow. In the last two pairs the squares
  // underflow while the results do not vanish.
  cases.push_back({DBL_MAX, DBL_MAX});
  cases.push_back({DBL_MAX, 1.0});
  cases.push_back({DBL_MAX * 0.7, DBL_MAX * 0.7});
  cases.push_back({DBL_TRUE_MIN, DBL_TRUE_MIN});
  cases.push_back({0x1p-1022, 0x1p-1022});
  return cases;
}

// --- The rows -------------------------------------------------------------

double distance_exp(double x, double) { return midpoint_distance_ulps(mpfr_exp, x); }
// Wrappers like this give MPFR's one- and two-operand functions the single signature a row can
// store.
double distance_expm1(double x, double) { return midpoint_distance_ulps(mpfr_expm1, x); }
double distance_log(double x, double) { return midpoint_distance_ulps(mpfr_log, x); }
double distance_log2(double x, double) { return midpoint_distance_ulps(mpfr_log2, x); }
double distance_log10(double x, double) { return midpoint_distance_ulps(mpfr_log10, x); }
double distance_pow(double x, double y) { return midpoint_distance_ulps(mpfr_pow, x, y); }
double distance_sin(double x, double) { return midpoint_distance_ulps(mpfr_sin, x); }
double distance_cos(double x, double) { return midpoint_distance_ulps(mpfr_cos, x); }
double distance_atan(double x, double) { return midpoint_distance_ulps(mpfr_atan, x); }
// The ordinate comes first, as in C's atan2, so in this row the member x of the arguments holds y.
double distance_atan2(double y, double x) { return midpoint_distance_ulps(mpfr_atan2, y, x); }
double distance_hypot(double x, double y) { return midpoint_distance_ulps(mpfr_hypot, x, y); }
double distance_sinh(double x, double) { return midpoint_distance_ulps(mpfr_sinh, x); }
double distance_tanh(double x, double) { return midpoint_distance_ulps(mpfr_tanh, x); }

// Ranges of the library's calls (see the call sites in src/, support/ and
// tools/). Trigonometric ones: window tables, phases of atan2, filter
// angles and FFT twiddles within [-8, 8]; the generated test and built-in
// sounds' phases 2 pi f t up to 24 kHz over a minute, below 2^24.
const std::vector<argument_range> kTrigRanges = {
    {"windows, phases, twiddles [-8, 8]",
     [](std::mt19937_64 &r) { return one(uniform(r, -8.0, 8.0)); }},
    {"signal phases [0, 2^24]", [](std::mt19937_64 &r) { return one(uniform(r, 0.0, 0x1p24)); }},
};
const std::vector<argument_range> kAnyArgument = {
    {"any double", [](std::mt19937_64 &r) { return one(any_double(r)); }},
};
// Zero, infinity and NaN are among the draws. Negative arguments are left to the special values
// and the hard cases.
const std::vector<argument_range> kAnyPositive = {
    {"any positive double", [](std::mt19937_64 &r) { return one(any_positive(r)); }},
};
// FFT bins of any level: magnitudes over a wide span, every sign.
arguments fft_bin_pair(std::mt19937_64 &r) {
  // Operands in braces are evaluated left to right, so the order of the draws is fixed. As
  // arguments of an ordinary function call their order would be unspecified.
  return {random_sign(r, binades(r, -60, 40)), random_sign(r, binades(r, -60, 40))};
}
const std::vector<argument_range> kAnyPair = {
    {"any pair",
     [](std::mt19937_64 &r) {
       return arguments{any_double(r), any_double(r)};
     }},
    {"any pair of one scale",
     [](std::mt19937_64 &r) {
       const double x = any_double(r);
       // Two independent bit patterns usually lie hundreds of binades apart, so one operand
       // dominates. This one follows the scale of the first: for x = 12, ilogb gives 3 and the
       // second falls in [-16, 16). For a zero, infinite or NaN x, ilogb returns an extreme int
       // and ldexp makes the second operand zero or infinite.
       return arguments{x, std::ldexp(uniform(r, -2.0, 2.0), std::ilogb(x))};
     }},
};

// The position of a row is part of the interface: the tests use the index as their parameter and
// mix it into their random seeds. A row inserted in the middle changes the arguments drawn for the
// rows after it. The braces fill the members in declaration order, ending with the search seeds,
// or nullptr where library ranges alone start the search.
std::vector<elementary_row> make_rows() {
  std::vector<elementary_row> rows;
  // Random bit patterns mostly give results near 1, zero or infinity: just 63 of the 2046 normal
  // binades lie between 2^-53 and 2^10. The second whole range therefore draws where exp has a
  // varied finite result.
  rows.push_back({"exp",
                  [](double x, double) { return pq::cr_exp(x); },
                  [](double x, double) { return mpfr_rounded(mpfr_exp, x); },
                  distance_exp,
                  {{"weights and decays [-110, 8]",
                    [](std::mt19937_64 &r) { return one(uniform(r, -110.0, 8.0)); }},
                   {"smoothing poles -[2^-24, 1]",
                    [](std::mt19937_64 &r) { return one(-binades(r, -24, -1)); }}},
                  {{"any double", kAnyArgument[0].draw},
                   {"finite results [-746, 710]",
                    [](std::mt19937_64 &r) { return one(uniform(r, -746.0, 710.0)); }}},
                  exp_hard_cases,
                  nullptr});
  rows.push_back({"expm1",
                  [](double x, double) { return pq::cr_expm1(x); },
                  [](double x, double) { return mpfr_rounded(mpfr_expm1, x); },
                  distance_expm1,
                  {{"tonality weights [-40, 0]",
                    [](std::mt19937_64 &r) { return one(uniform(r, -40.0, 0.0)); }},
                   {"weights near onset -[2^-40, 1]",
                    [](std::mt19937_64 &r) { return one(-binades(r, -40, -1)); }}},
                  {{"any double", kAnyArgument[0].draw},
                   {"finite results [-40, 710]",
                    [](std::mt19937_64 &r) { return one(uniform(r, -40.0, 710.0)); }}},
                  expm1_hard_cases,
                  nullptr});
  // 1.0 - u turns [0, 1) into (0, 1], so this range does not draw zero.
  rows.push_back(
      {"log",
       [](double x, double) { return pq::cr_log(x); },
       [](double x, double) { return mpfr_rounded(mpfr_log, x); },
       distance_log,
       {{"Box-Muller (0, 1]", [](std::mt19937_64 &r) { return one(1.0 - uniform(r, 0.0, 1.0)); }},
        {"Box-Muller [2^-53, 1]", [](std::mt19937_64 &r) { return one(binades(r, -53, -1)); }}},
       kAnyPositive,
       log_hard_cases,
       nullptr});
  rows.push_back({"log2",
                  [](double x, double) { return pq::cr_log2(x); },
                  [](double x, double) { return mpfr_rounded(mpfr_log2, x); },
                  distance_log2,
                  {{"band centres in kHz [2^-8, 2^5]",
                    [](std::mt19937_64 &r) { return one(binades(r, -8, 4)); }}},
                  kAnyPositive,
                  log_hard_cases,
                  nullptr});
  rows.push_back({"log10",
                  [](double x, double) { return pq::cr_log10(x); },
                  [](double x, double) { return mpfr_rounded(mpfr_log10, x); },
                  distance_log10,
                  {{"powers and pressures [2^-160, 2^80]",
                    [](std::mt19937_64 &r) { return one(binades(r, -160, 79)); }},
                   {"ratios and sones [0.5, 8]",
                    [](std::mt19937_64 &r) { return one(uniform(r, 0.5, 8.0)); }}},
                  kAnyPositive,
                  log10_hard_cases,
                  nullptr});
  rows.push_back({"pow",
                  [](double x, double y) { return pq::cr_pow(x, y); },
                  [](double x, double y) { return mpfr_rounded(mpfr_pow, x, y); },
                  distance_pow,
                  {{"levels: 10^[-30, 30]",
                    [](std::mt19937_64 &r) {
                      return arguments{10.0, uniform(r, -30.0, 30.0)};
                    }},
                   {"loudness exponents [2^-40, 2^40]^[-4, 4]",
                    [](std::mt19937_64 &r) {
                      return arguments{binades(r, -40, 39), uniform(r, -4.0, 4.0)};
                    }},
                   {"pole powers (-1, 1)^{0..8}",
                    [](std::mt19937_64 &r) {
                      // The base may be negative, so the exponent has to be an integer to avoid
                      // NaN. Exponent 0 is included and gives 1.
                      return arguments{uniform(r, -1.0, 1.0), integer_in(r, 0, 8)};
                    }}},
                  {{"any pair", kAnyPair[0].draw},
                   {"finite results",
                    [](std::mt19937_64 &r) {
                      // y log2(x) within [-1100, 1100], log2(x) taken as the
                      // binary exponent (1 in [1, 2)).
                      const double x = any_positive(r);
                      const int e = std::isfinite(x) && x != 0.0 ? std::ilogb(x) : 1;
                      return arguments{x, uniform(r, -1100.0, 1100.0) / (e != 0 ? e : 1)};
                    }}},
                  pow_hard_cases,
                  nullptr});
  rows.push_back({"sin", [](double x, double) { return pq::cr_sin(x); },
                  [](double x, double) { return mpfr_rounded(mpfr_sin, x); }, distance_sin,
                  kTrigRanges, kAnyArgument, trig_hard_cases, sine_seeds});
  rows.push_back({"cos", [](double x, double) { return pq::cr_cos(x); },
                  [](double x, double) { return mpfr_rounded(mpfr_cos, x); }, distance_cos,
                  kTrigRanges, kAnyArgument, trig_hard_cases, cosine_seeds});
  // A row compares one double, so the two outputs of cr_sincos get a row each, held to the same
  // references as cr_sin and cr_cos.
  rows.push_back({"sincos.sine",
                  [](double x, double) {
                    double s = 0.0, c = 0.0;
                    pq::cr_sincos(x, &s, &c);
                    return s;
                  },
                  [](double x, double) { return mpfr_rounded(mpfr_sin, x); }, distance_sin,
                  kTrigRanges, kAnyArgument, trig_hard_cases, sine_seeds});
  rows.push_back({"sincos.cosine",
                  [](double x, double) {
                    double s = 0.0, c = 0.0;
                    pq::cr_sincos(x, &s, &c);
                    return c;
                  },
                  [](double x, double) { return mpfr_rounded(mpfr_cos, x); }, distance_cos,
                  kTrigRanges, kAnyArgument, trig_hard_cases, cosine_seeds});
  rows.push_back(
      {"atan",
       [](double x, double) { return pq::cr_atan(x); },
       [](double x, double) { return mpfr_rounded(mpfr_atan, x); },
       distance_atan,
       {{"Bark scale [-64, 64]", [](std::mt19937_64 &r) { return one(uniform(r, -64.0, 64.0)); }}},
       kAnyArgument,
       atan_hard_cases,
       third_order_seeds});
  rows.push_back({"atan2",
                  [](double y, double x) { return pq::cr_atan2(y, x); },
                  [](double y, double x) { return mpfr_rounded(mpfr_atan2, y, x); },
                  distance_atan2,
                  {{"FFT bins", fft_bin_pair}},
                  kAnyPair,
                  atan2_hard_cases,
                  nullptr});
  rows.push_back({"hypot",
                  [](double x, double y) { return pq::cr_hypot(x, y); },
                  [](double x, double y) { return mpfr_rounded(mpfr_hypot, x, y); },
                  distance_hypot,
                  {{"FFT bins", fft_bin_pair},
                   {"band widths [0, 4000]^2",
                    [](std::mt19937_64 &r) {
                      return arguments{uniform(r, 0.0, 4000.0), uniform(r, 0.0, 4000.0)};
                    }}},
                  kAnyPair,
                  hypot_hard_cases,
                  nullptr});
  rows.push_back(
      {"sinh",
       [](double x, double) { return pq::cr_sinh(x); },
       [](double x, double) { return mpfr_rounded(mpfr_sinh, x); },
       distance_sinh,
       {{"Bark-rate centres [0, 8]", [](std::mt19937_64 &r) { return one(uniform(r, 0.0, 8.0)); }}},
       {{"any double", kAnyArgument[0].draw},
        {"finite results [-711, 711]",
         [](std::mt19937_64 &r) { return one(uniform(r, -711.0, 711.0)); }}},
       sinh_hard_cases,
       sinh_seeds});
  rows.push_back({"tanh",
                  [](double x, double) { return pq::cr_tanh(x); },
                  [](double x, double) { return mpfr_rounded(mpfr_tanh, x); },
                  distance_tanh,
                  {{"roughness concentration [-20, 20]",
                    [](std::mt19937_64 &r) { return one(uniform(r, -20.0, 20.0)); }}},
                  kAnyArgument,
                  tanh_hard_cases,
                  third_order_seeds});
  return rows;
}

std::string describe(const elementary_row &row, const char *what, arguments a, double got,
                     double want) {
  char text[256];
  // The format %a prints a double exactly in hexadecimal, so the arguments can be pasted back into
  // a test. An overlong text is cut off at the buffer's size.
  std::snprintf(text, sizeof text, "%s(%a, %a) [%s]: library %a, MPFR %a", row.name, a.x, a.y, what,
                got, want);
  return text;
}

// The one place where library and reference meet. It adds to the tally without resetting it, so
// several calls can share one.
void compare_one(const elementary_row &row, const char *what, arguments a, comparison *result) {
  const double got = row.library(a.x, a.y);
  const double want = row.reference(a.x, a.y);
  ++result->compared;
  if (same_result(got, want)) return;
  ++result->mismatched;
  // At most ten messages are kept per tally, while the mismatch count goes on; a broken function
  // would otherwise store one text per argument.
  if (result->messages.size() < 10) result->messages.push_back(describe(row, what, a, got, want));
}

}  // namespace

const std::vector<elementary_row> &elementary_rows() {
  // Built on the first call and kept until the program ends, so references to rows stay valid. The
  // rows copy range lists defined at namespace scope above, so the first call must come after
  // those have been initialised, not from another file's static initialiser.
  static const std::vector<elementary_row> rows = make_rows();
  return rows;
}

const std::vector<double> &special_values() {
  // The tests also pair these values with one another, 30 * 30 = 900 pairs, so they are chosen for
  // both operands. As exponents of pow, 3 is odd, 2 and 2^53 are even and 0.5 is no integer.
  static const std::vector<double> values = {0.0,
                                             -0.0,
                                             INFINITY,
                                             -INFINITY,
                                             NAN,
                                             -NAN,
                                             DBL_TRUE_MIN,
                                             -DBL_TRUE_MIN,
                                             DBL_MIN,
                                             -DBL_MIN,
                                             DBL_MAX,
                                             -DBL_MAX,
                                             1.0,
                                             -1.0,
                                             0.5,
                                             -0.5,
                                             2.0,
                                             -2.0,
                                             3.0,
                                             -3.0,
                                             1e300,
                                             -1e300,
                                             1e-300,
                                             -1e-300,
                                             0x1p-1023,
                                             0x1.fffffffffffffp-1,
                                             0x1.0000000000001p0,
                                             0x1p53,
                                             -0x1p53,
                                             0x1p53 + 2.0};
  return values;
}

std::vector<arguments> nearest_midpoint_cases(const elementary_row &row, int steps, int keep) {
  std::vector<arguments> seeds;
  // Seeding by name gives each function its own sequence, independent of the row's position. The
  // value of std::hash depends on the standard library, and so do the seeds.
  std::mt19937_64 rng(std::hash<std::string>{}(row.name));
  for (const argument_range &range : row.library_ranges) {
    for (int i = 0; i < 4; ++i) seeds.push_back(range.draw(rng));
  }
  if (row.search_seeds != nullptr) {
    const std::vector<arguments> more = row.search_seeds();
    seeds.insert(seeds.end(), more.begin(), more.end());
  }
  std::vector<arguments> found;
  for (const arguments &seed : seeds) {
    std::vector<std::pair<double, arguments>> scored;
    double up = seed.x;
    double down = seed.x;
    // Moves before it scores, so the candidates are the 2 * steps doubles around the seed, without
    // the seed itself. The second operand stays fixed. With 256 steps and results spread evenly,
    // the nearest of 512 candidates is expected about 0.001 ulp from a midpoint.
    for (int i = 0; i < steps; ++i) {
      up = std::nextafter(up, INFINITY);
      down = std::nextafter(down, -INFINITY);
      scored.push_back({row.midpoint_distance(up, seed.y), {up, seed.y}});
      scored.push_back({row.midpoint_distance(down, seed.y), {down, seed.y}});
    }
    // Keeps the partial sort within the list when more are asked for than were scored; with zero
    // steps nothing is kept.
    const int kept = std::min<int>(keep, static_cast<int>(scored.size()));
    // Puts just the nearest ones in order, which is cheaper than a full sort. The comparison needs
    // distances that are not NaN, or the ordering breaks down.
    std::partial_sort(scored.begin(), scored.begin() + kept, scored.end(),
                      [](const auto &a, const auto &b) { return a.first < b.first; });
    for (int i = 0; i < kept; ++i) found.push_back(scored[i].second);
  }
  return found;
}

void compare_random(const elementary_row &row, const argument_range &range, std::uint64_t seed,
                    std::uint64_t count, comparison *result) {
  // The engine is local, so the same seed and range give the same arguments whatever ran before.
  // Calls meant to cover different arguments need different seeds.
  std::mt19937_64 rng(seed);
  for (std::uint64_t i = 0; i < count; ++i) compare_one(row, range.label, range.draw(rng), result);
}

void compare_cases(const elementary_row &row, const std::vector<arguments> &cases,
                   comparison *result) {
  for (const arguments &a : cases) compare_one(row, "case", a, result);
}

}  // namespace pq_test
