// The pair bank against the bank of one signal: the pair runs a group's
// three sections skewed by a sample each, so its stretches begin and end
// with partial steps; on every short stretch and every first measured
// sample, both signals must leave the states and sums of the bank of one
// signal, to the bit.
#include "loudness/third_octave_bank.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "test_signals.h"

namespace {

// settle_band_filters then add_band_powers, from the state `bank` holds.
void run_alone(pq::band_power_bank &bank, const double *x, std::size_t start, std::size_t n) {
  const std::size_t settled = start < n ? start : n;
  pq::settle_band_filters(bank, x, settled);
  pq::add_band_powers(bank, x + settled, n - settled);
}

bool same_bits(const pq::band_power_bank &a, const pq::band_power_bank &b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(ThirdOctavePairBank, EveryShortStretchAndStartGivesTheBitsOfEachSignalAlone) {
  const std::vector<double> noise = pq_test::pink_noise(80.0, 64, 5);
  const std::vector<double> tone = pq_test::am_tone(1000.0, 0.0, 70.0, 64);
  // States already running, as a stretch after others leaves them.
  pq::band_power_bank warm_x{};
  pq::band_power_bank warm_y{};
  run_alone(warm_x, tone.data(), 0, 40);
  run_alone(warm_y, noise.data(), 0, 40);
  for (std::size_t n = 0; n <= 8; ++n) {
    for (std::size_t start = 0; start <= n + 1; ++start) {
      pq::band_power_bank alone_x = warm_x;
      pq::band_power_bank alone_y = warm_y;
      run_alone(alone_x, noise.data() + 40, start, n);
      run_alone(alone_y, tone.data() + 40, start, n);
      pq::band_power_bank pair_x = warm_x;
      pq::band_power_bank pair_y = warm_y;
      pq::add_band_powers_pair(pair_x, pair_y, noise.data() + 40, tone.data() + 40, start, n);
      EXPECT_TRUE(same_bits(pair_x, alone_x)) << "n " << n << " start " << start;
      EXPECT_TRUE(same_bits(pair_y, alone_y)) << "n " << n << " start " << start;
    }
  }
}

}  // namespace
