// The large runs: 10^7 random arguments per function over the library's
// ranges, every result against MPFR, on four threads. Prints the share of
// calls that reached the accurate phase. ctest -L elementary_large.
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "elementary_exp_checks.h"

namespace {

using namespace pq_elementary_test;

constexpr std::uint64_t kArgumentsPerFunction = 10000000;
constexpr unsigned kThreads = 4;

TEST(ExpFamilyLarge, LibraryRangesAgreeWithMpfr) {
  for (const library_range &range : kLibraryRanges) {
    comparison parts[kThreads];
    std::thread threads[kThreads];
    for (unsigned t = 0; t < kThreads; ++t) {
      threads[t] = std::thread([&, t] {
        parts[t] = compare(*range.function, uniform_arguments(100 + t, range.lowest, range.highest),
                           kArgumentsPerFunction / kThreads);
      });
    }
    std::uint64_t mismatches = 0;
    std::uint64_t accurate = 0;
    for (unsigned t = 0; t < kThreads; ++t) {
      threads[t].join();
      mismatches += parts[t].mismatches;
      accurate += parts[t].accurate_calls;
      for (const std::string &example : parts[t].examples) ADD_FAILURE() << example;
    }
    EXPECT_EQ(mismatches, 0u) << range.function->name;
    std::printf("%-6s [%g, %g]: %llu arguments, %llu accurate-phase calls (%.3g per call)\n",
                range.function->name, range.lowest, range.highest,
                static_cast<unsigned long long>(kArgumentsPerFunction),
                static_cast<unsigned long long>(accurate),
                static_cast<double>(accurate) / static_cast<double>(kArgumentsPerFunction));
  }
}

}  // namespace
