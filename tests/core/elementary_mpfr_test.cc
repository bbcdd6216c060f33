// Every elementary function of the library against MPFR, rounded once to a
// double: random arguments over the ranges where the library calls it and
// over the whole double range, special values, constructed hard cases and
// the nearest midpoints found next to seeds. Every result must have MPFR's
// bits (any NaN for a NaN). The large run (elementary_large_test.cc) draws
// a hundred times more.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/elementary_accurate.h"
#include "elementary_expect.h"
#include "elementary_table.h"

namespace pq_test {
namespace {

constexpr std::uint64_t kInRangeArguments = 100000;
constexpr std::uint64_t kWholeRangeArguments = 100000;
// The near-midpoint search: doubles on each side of a seed, and how many
// of the nearest are kept.
constexpr int kSearchSteps = 256;
constexpr int kSearchKeep = 8;

class ElementaryMpfr : public ::testing::TestWithParam<std::size_t> {
 protected:
  const elementary_row &row() const { return elementary_rows()[GetParam()]; }
};

TEST_P(ElementaryMpfr, InLibraryRanges) {
  compare_ranges(row(), row().library_ranges, kInRangeArguments, 0x5EED0000 + GetParam() * 16);
}

TEST_P(ElementaryMpfr, OverTheWholeRange) {
  compare_ranges(row(), row().whole_ranges, kWholeRangeArguments, 0x5EED8000 + GetParam() * 16);
}

TEST_P(ElementaryMpfr, SpecialValues) {
  std::vector<arguments> cases;
  for (double x : special_values()) {
    for (double y : special_values()) cases.push_back({x, y});
  }
  comparison result;
  compare_cases(row(), cases, &result);
  expect_no_mismatch(result);
}

// How hard the constructed cases are: exact midpoints, results within
// 2^-60 ulp of a midpoint, and within 2^-60 ulp of a double.
void report_hardness(const elementary_row &row, const std::vector<arguments> &cases) {
  int midpoints = 0;
  int near_midpoints = 0;
  int near_doubles = 0;
  for (const arguments &a : cases) {
    const double distance = row.midpoint_distance(a.x, a.y);
    if (distance == 0.0) ++midpoints;
    if (distance < 0x1p-60) ++near_midpoints;
    if (0.5 - distance < 0x1p-60) ++near_doubles;
  }
  std::printf(
      "%s: %zu constructed cases, %d exact midpoints, %d within 2^-60 ulp of one, "
      "%d within 2^-60 ulp of a double\n",
      row.name, cases.size(), midpoints, near_midpoints, near_doubles);
}

TEST_P(ElementaryMpfr, ConstructedHardCases) {
  const std::vector<arguments> cases = row().hard_cases();
  report_hardness(row(), cases);
  const std::uint64_t calls_before = pq::accurate_phase_calls();
  comparison result;
  compare_cases(row(), cases, &result);
  std::printf("%s: the accurate phase took %llu of them\n", row().name,
              static_cast<unsigned long long>(pq::accurate_phase_calls() - calls_before));
  expect_no_mismatch(result);
}

TEST_P(ElementaryMpfr, NearestMidpointsFound) {
  const std::vector<arguments> cases = nearest_midpoint_cases(row(), kSearchSteps, kSearchKeep);
  double nearest = 0.5;
  for (const arguments &a : cases) nearest = std::min(nearest, row().midpoint_distance(a.x, a.y));
  std::printf("%s: %zu searched cases, the nearest %.3g ulp from a midpoint\n", row().name,
              cases.size(), nearest);
  comparison result;
  compare_cases(row(), cases, &result);
  expect_no_mismatch(result);
}

INSTANTIATE_TEST_SUITE_P(Functions, ElementaryMpfr,
                         ::testing::Range<std::size_t>(0, elementary_rows().size()),
                         [](const auto &info) { return test_name(info.param); });

}  // namespace
}  // namespace pq_test
