// The large MPFR run of the elementary functions (ctest -C elementary_large,
// scripts/ci-elementary.sh): 10^7 random arguments per function over the
// library's ranges, 10^6 over the whole double range, and a wider search
// for near-midpoints, each function cut into chunks that the CTest shards
// spread over the cores.
#include <gtest/gtest.h>

#include <tuple>

#include "elementary_expect.h"
#include "elementary_table.h"

namespace pq_test {
namespace {

constexpr std::size_t kChunks = 10;
constexpr std::uint64_t kInRangeArguments = 10000000;
constexpr std::uint64_t kWholeRangeArguments = 1000000;
constexpr int kSearchSteps = 1 << 13;
constexpr int kSearchKeep = 16;

class ElementaryLarge : public ::testing::TestWithParam<std::tuple<std::size_t, std::size_t>> {
 protected:
  const elementary_row &row() const { return elementary_rows()[std::get<0>(GetParam())]; }
  // Seeds of their own, apart from the normal run's.
  std::uint64_t seed() const {
    return 0x1A26E000000ULL + std::get<0>(GetParam()) * 4096 + std::get<1>(GetParam()) * 16;
  }
};

TEST_P(ElementaryLarge, InLibraryRanges) {
  compare_ranges(row(), row().library_ranges, kInRangeArguments / kChunks, seed());
}

TEST_P(ElementaryLarge, OverTheWholeRange) {
  compare_ranges(row(), row().whole_ranges, kWholeRangeArguments / kChunks, seed() + 8);
}

// The search once per function, in the first chunk.
TEST_P(ElementaryLarge, NearestMidpointsFound) {
  if (std::get<1>(GetParam()) != 0) return;
  comparison result;
  compare_cases(row(), nearest_midpoint_cases(row(), kSearchSteps, kSearchKeep), &result);
  expect_no_mismatch(result);
}

INSTANTIATE_TEST_SUITE_P(Functions, ElementaryLarge,
                         ::testing::Combine(::testing::Range<std::size_t>(0,
                                                                          elementary_rows().size()),
                                            ::testing::Range<std::size_t>(0, kChunks)),
                         [](const auto &info) {
                           return test_name(std::get<0>(info.param)) + "_chunk" +
                                  std::to_string(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace pq_test
