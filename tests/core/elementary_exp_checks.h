// Comparison of the exponential family with MPFR, shared by the normal test
// (elementary_exp_test.cc) and the large runs (elementary_exp_large_test.cc):
// each function against its accurate phase, which is MPFR's correctly
// rounded result in the range of a double with its subnormals.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/elementary.h"
#include "core/elementary_accurate.h"

namespace pq_elementary_test {

using unary = double (*)(double);

struct exp_family_function {
  const char *name;
  unary fast;
  unary reference;
};

inline const exp_family_function kExpFamily[] = {
    {"exp", pq::cr_exp, pq::accurate_exp},
    {"expm1", pq::cr_expm1, pq::accurate_expm1},
    {"sinh", pq::cr_sinh, pq::accurate_sinh},
    {"tanh", pq::cr_tanh, pq::accurate_tanh},
};

// The bits agree, or both are NaN.
inline bool same_result(double a, double b) {
  if (a != a && b != b) return true;
  std::uint64_t ba;
  std::uint64_t bb;
  std::memcpy(&ba, &a, sizeof a);
  std::memcpy(&bb, &b, sizeof b);
  return ba == bb;
}

inline std::string describe(const char *name, double x, double got, double expected) {
  char text[160];
  std::snprintf(text, sizeof text, "%s(%a) = %a, MPFR %a", name, x, got, expected);
  return text;
}

// The disagreements (at most a few, described) over count arguments.
struct comparison {
  std::uint64_t mismatches = 0;
  std::uint64_t accurate_calls = 0;
  std::vector<std::string> examples;
};

template <typename Generator>
comparison compare(const exp_family_function &f, Generator next, std::uint64_t count) {
  comparison result;
  for (std::uint64_t i = 0; i < count; ++i) {
    const double x = next();
    const std::uint64_t before = pq::accurate_phase_calls();
    const double got = f.fast(x);
    result.accurate_calls += pq::accurate_phase_calls() - before;
    const double expected = f.reference(x);
    if (!same_result(got, expected)) {
      ++result.mismatches;
      if (result.examples.size() < 5) result.examples.push_back(describe(f.name, x, got, expected));
    }
  }
  return result;
}

// Uniform arguments in [lowest, highest].
inline auto uniform_arguments(std::uint64_t seed, double lowest, double highest) {
  return [generator = std::mt19937_64(seed),
          uniform = std::uniform_real_distribution<double>(lowest, highest)]() mutable {
    return uniform(generator);
  };
}

// Arguments with uniformly random bits: every sign, exponent (subnormals,
// infinities and NaNs included) and significand.
inline auto any_double_arguments(std::uint64_t seed) {
  return [generator = std::mt19937_64(seed)]() mutable {
    const std::uint64_t bits = generator();
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
  };
}

// Arguments whose magnitude is 2^e for e uniform in [lowest_exponent,
// highest_exponent], with a random significand and sign: the small arguments
// where expm1, sinh and tanh follow their series.
inline auto log_uniform_arguments(std::uint64_t seed, double lowest_exponent,
                                  double highest_exponent) {
  return [generator = std::mt19937_64(seed),
          exponent = std::uniform_real_distribution<double>(lowest_exponent, highest_exponent),
          sign = std::bernoulli_distribution(0.5)]() mutable {
    const double x = std::exp2(exponent(generator));
    return sign(generator) ? -x : x;
  };
}

// The argument ranges of the library's calls (src/): exp mostly in
// [-50, 5] (decays, weightings, pole radii), expm1 in [-40, 0] (the
// ECMA-418-2 tonality weights), sinh in [0, 5] (the ECMA-418-2 Bark scale),
// tanh in [-6, 6] (the ECMA-418-2 roughness exponent).
struct library_range {
  const exp_family_function *function;
  double lowest;
  double highest;
};

inline const library_range kLibraryRanges[] = {
    {&kExpFamily[0], -50.0, 5.0},
    {&kExpFamily[1], -40.0, 0.0},
    {&kExpFamily[2], 0.0, 5.0},
    {&kExpFamily[3], -6.0, 6.0},
};

}  // namespace pq_elementary_test
