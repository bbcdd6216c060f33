// One row per elementary function of the library: how to call it, its MPFR
// reference, the argument ranges in which the library calls it (found at its
// call sites), generators over the whole double range, special values and
// constructed hard cases. The MPFR tests, the normal run and the large run,
// go through this table.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "mpfr_reference.h"

namespace pq_test {

struct arguments {
  double x;
  double y;  // unused by the functions of one argument
};

using argument_generator = arguments (*)(std::mt19937_64 &);

// Random arguments from one distribution, named for the failure messages.
struct argument_range {
  const char *label;
  argument_generator draw;
};

struct elementary_row {
  const char *name;
  double (*library)(double, double);    // pq::cr_* under test
  double (*reference)(double, double);  // MPFR, rounded once
  // The MPFR function at full precision, for the search of near-midpoints.
  double (*midpoint_distance)(double, double);
  std::vector<argument_range> library_ranges;
  std::vector<argument_range> whole_ranges;
  // Constructed cases: exact results, exact midpoints, results within a
  // tiny fraction of an ulp of a double or of a midpoint, range edges.
  std::vector<arguments> (*hard_cases)();
  // Seeds of the near-midpoint search beyond the random ones from the
  // library ranges (null: none).
  std::vector<arguments> (*search_seeds)();
};

const std::vector<elementary_row> &elementary_rows();

// Values every function meets at its edges: zeros, infinities, NaN,
// subnormals, the largest double, and small integers and halves.
const std::vector<double> &special_values();

// Arguments next to the seeds (stepping x, one double at a time) whose
// results lie nearest to a midpoint between two doubles: the `keep`
// nearest of the `steps` on each side of each seed.
std::vector<arguments> nearest_midpoint_cases(const elementary_row &row, int steps, int keep);

// Runs `count` arguments of `range` from the seed and returns a message for
// each of the first mismatches (at most `report`), and counts the calls.
struct comparison {
  std::uint64_t compared = 0;
  std::uint64_t mismatched = 0;
  std::vector<std::string> messages;
};
void compare_random(const elementary_row &row, const argument_range &range, std::uint64_t seed,
                    std::uint64_t count, comparison *result);
void compare_cases(const elementary_row &row, const std::vector<arguments> &cases,
                   comparison *result);

}  // namespace pq_test
