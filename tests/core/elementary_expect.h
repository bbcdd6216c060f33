// GoogleTest checks over the table of elementary functions, shared by the
// normal and the large MPFR run.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/elementary_accurate.h"
#include "elementary_table.h"

namespace pq_test {

inline void expect_no_mismatch(const comparison &result) {
  EXPECT_EQ(result.mismatched, 0u) << "of " << result.compared << " compared";
  for (const std::string &message : result.messages) ADD_FAILURE() << message;
}

// Shares `total` arguments over the ranges, compares, and reports the share
// of the library's calls that took the accurate phase (the reference's own
// MPFR calls bypass the library and do not count).
inline void compare_ranges(const elementary_row &row, const std::vector<argument_range> &ranges,
                           std::uint64_t total, std::uint64_t seed) {
  comparison result;
  const std::uint64_t calls_before = pq::accurate_phase_calls();
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    compare_random(row, ranges[i], seed + i, total / ranges.size(), &result);
  }
  const double share =
      static_cast<double>(pq::accurate_phase_calls() - calls_before) / result.compared;
  std::printf("%s: %llu arguments, accurate phase on %.3g of the calls\n", row.name,
              static_cast<unsigned long long>(result.compared), share);
  expect_no_mismatch(result);
}

// A row's name as a test name ("sincos.sine" -> "sincos_sine").
inline std::string test_name(std::size_t row) {
  std::string name = elementary_rows()[row].name;
  for (char &c : name) {
    if (c == '.') c = '_';
  }
  return name;
}

}  // namespace pq_test
