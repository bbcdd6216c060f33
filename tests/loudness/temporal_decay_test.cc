// The decay of the core loudness runs band by band: each group of four
// bands, run alone over a stretch of points, gives the bits that all groups
// run side by side give, which lets the analysers share the groups out.
#include "loudness/temporal_decay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kPoints = 400;

// Core loudness of every band: bursts of different lengths and heights per
// band, so that every band rises, falls through the coupled pair and falls
// once both states agree.
std::vector<double> bursts() {
  std::vector<double> core(kPoints * pq::kCriticalBands, 0.0);
  for (std::size_t k = 0; k < kPoints; ++k) {
    for (std::size_t b = 0; b + 1 < pq::kCriticalBands; ++b) {
      const std::size_t period = 40 + 7 * b;
      const bool on = k % period < period / 3 + b % 5;
      core[k * pq::kCriticalBands + b] = on ? 0.5 + 0.1 * static_cast<double>(b) : 0.0;
    }
  }
  return core;
}

TEST(TemporalDecay, EachGroupAloneGivesTheBitsOfAllGroupsTogether) {
  for (std::size_t split : {std::size_t{0}, kPoints / 3}) {  // one stretch, or two
    std::vector<double> together = bursts();
    pq::core_decay_state together_state{};
    std::vector<double> alone = together;
    pq::core_decay_state alone_state{};
    std::size_t start = 0;
    for (std::size_t end : {split, kPoints}) {
      if (end == start) continue;
      double *rows = together.data() + start * pq::kCriticalBands;
      pq::decay_core_loudness(together_state, 0, pq::kLiveDecayGroups, rows, pq::kCriticalBands,
                              end - start, start == 0);
      for (std::size_t g = 0; g < pq::kLiveDecayGroups; ++g) {
        double *group_rows = alone.data() + start * pq::kCriticalBands + g * pq::kLanes;
        pq::decay_core_loudness(alone_state, g, g + 1, group_rows, pq::kCriticalBands, end - start,
                                start == 0);
      }
      start = end;
    }
    EXPECT_EQ(std::memcmp(together.data(), alone.data(), together.size() * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(&together_state, &alone_state, sizeof together_state), 0);
    // The decay holds the loudness up after each burst: a band that has been
    // on is not 0 at the next point.
    const std::vector<double> input = bursts();
    std::size_t held = 0;
    for (std::size_t k = 1; k < kPoints; ++k) {
      for (std::size_t b = 0; b + 1 < pq::kCriticalBands; ++b) {
        const std::size_t i = k * pq::kCriticalBands + b;
        if (input[i] == 0.0 && input[i - pq::kCriticalBands] > 0.0) {
          EXPECT_GT(together[i], 0.0) << "point " << k << ", band " << b;
          ++held;
        }
      }
    }
    EXPECT_GT(held, 0u);
  }
}

}  // namespace
