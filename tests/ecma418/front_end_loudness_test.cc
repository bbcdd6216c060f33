#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "ecma418/front_end.h"
#include "ecma418/front_end_whole.h"
#include "test_signals.h"

namespace {

TEST(EcmaSpecificLoudness, InvalidArgumentsGiveNaN) {
  // Bands run from 0 to 52, so 53 is the first one refused.
  EXPECT_TRUE(std::isnan(pq::ecma_specific_loudness(53, 0.1)));
  EXPECT_TRUE(std::isnan(pq::ecma_specific_loudness(0, -1e-300)));
  EXPECT_TRUE(std::isnan(pq::ecma_specific_loudness(0, std::numeric_limits<double>::infinity())));
  EXPECT_TRUE(std::isnan(pq::ecma_specific_loudness(0, std::nan(""))));
  // So large a pressure overflows the nonlinearity.
  EXPECT_TRUE(std::isnan(pq::ecma_specific_loudness(0, 1e300)));
}

// Four bands at once give each band the one-band bits, over pressures from
// silence to far above the model's range, refused pressures and the last
// bands (where a group of four runs past band 52) included.
TEST(EcmaSpecificLoudness, FourBandsAtOnceGiveTheOneBandBits) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double pressures[] = {0.0,  1e-9,  2e-5, 1e-3, 0.02, 0.2,     1.0,
                              20.0, 200.0, 1e6,  -1.0, nan,  INFINITY};
  const std::size_t count = sizeof pressures / sizeof pressures[0];
  for (std::size_t first_band :
       {std::size_t{0}, std::size_t{17}, std::size_t{49}, std::size_t{50}}) {
    for (std::size_t start = 0; start < count; ++start) {
      double rms[4], lanes[4];
      for (std::size_t l = 0; l < 4; ++l) rms[l] = pressures[(start + 3 * l) % count];
      pq::ecma_specific_loudness_lanes(first_band, rms, lanes);
      for (std::size_t l = 0; l < 4; ++l) {
        const double one = pq::ecma_specific_loudness(first_band + l, rms[l]);
        EXPECT_TRUE(std::memcmp(&one, &lanes[l], sizeof one) == 0 ||
                    (std::isnan(one) && std::isnan(lanes[l])))
            << "band " << first_band + l << " rms " << rms[l];
      }
    }
  }
}

TEST(EcmaSpecificLoudness, SilenceAndQuietBlocksGiveZero) {
  for (std::size_t band = 0; band < pq::kEcmaBands; ++band) {
    // The exact zeros matter: loudness has the band's threshold subtracted, and without a floor at
    // zero these quiet inputs would come out negative.
    EXPECT_EQ(pq::ecma_specific_loudness(band, 0.0), 0.0);
    EXPECT_EQ(pq::ecma_specific_loudness(band, pq_test::rms_pa(-20.0)), 0.0);
    EXPECT_GT(pq::ecma_specific_loudness(band, pq_test::rms_pa(60.0)), 0.0);
  }
}

TEST(EcmaSpecificLoudness, GrowsWithLevelWithTheHighLevelExponent) {
  for (std::size_t band : {0u, 17u, 52u}) {
    double previous = 0.0;
    for (double level = 0.0; level <= 120.0; level += 5.0) {
      const double n = pq::ecma_specific_loudness(band, pq_test::rms_pa(level));
      // Equality has to be allowed, because the lowest levels can all give 0 until the threshold
      // is passed.
      EXPECT_GE(n, previous) << band << " " << level;
      previous = n;
    }
  }
  // Far above the last breakpoint (85 dB) loudness grows as p to the last
  // exponent: a 10 dB step multiplies it by 10^(exponent / 2).
  const double t = pq::kEcmaThresholdLoudness[17];
  // Adding the threshold back undoes its subtraction, so that the ratio below is that of the power
  // law alone.
  const double n130 = pq::ecma_specific_loudness(17, pq_test::rms_pa(130.0)) + t;
  const double n140 = pq::ecma_specific_loudness(17, pq_test::rms_pa(140.0)) + t;
  // There is one more exponent than there are breakpoints, so this index is the last element and
  // not one past it.
  const double last_exponent = pq::kEcmaLoudnessExponents[pq::kEcmaLoudnessBreakpoints];
  EXPECT_NEAR(n140 / n130, std::pow(10.0, last_exponent / 2.0), 2e-3);
  // Far below the first breakpoint (15 dB) the nonlinearity is linear in p;
  // there the loudness stays under every band's threshold.
  for (std::size_t band = 0; band < pq::kEcmaBands; ++band) {
    // Relative to 2e-5 Pa, 1e-7 Pa is about -46 dB.
    EXPECT_EQ(pq::ecma_specific_loudness(band, 1e-7), 0.0) << band;
  }
}

TEST(EcmaBlockLoudness, HalfWaveRectifiedSineHasTheSineRms) {
  // Whole periods of a 1 kHz sine: the positive half-waves carry half the
  // energy, doubled back by the block rule, so the effective pressure is the
  // sine's RMS.
  const double level = 60.0;
  const std::vector<double> x = pq_test::sine(1000.0, level, 4800);
  double out[3] = {};
  // The arguments after the count are first sample, block length, hop, number of blocks and band.
  // The blocks start at 0, 1920 and 3840, and the last ends at 4800, exactly the signal's length.
  // At 48 kHz a 1 kHz period is 48 samples, so each block holds 20 whole periods.
  ASSERT_EQ(pq::ecma_block_loudness(x.data(), x.size(), 0, 960, 1920, 3, 17, out), PQ_OK);
  const double expected = pq::ecma_specific_loudness(17, pq_test::rms_pa(level));
  for (double n : out) EXPECT_NEAR(n, expected, 1e-9 * expected);

  std::vector<double> negative(x.size());
  // With no positive samples, rectification leaves nothing, so the result is exactly 0 although
  // the signal is loud.
  for (std::size_t i = 0; i < x.size(); ++i) negative[i] = -std::fabs(x[i]);
  ASSERT_EQ(pq::ecma_block_loudness(negative.data(), x.size(), 0, 960, 1920, 3, 17, out), PQ_OK);
  for (double n : out) EXPECT_EQ(n, 0.0);
}

TEST(EcmaBlockLoudness, ArgumentChecks) {
  const std::vector<double> x(100, 0.01);
  double out[4] = {};
  struct block_case {
    const char *what;
    const double *signal;
    double *out;
    std::size_t count, first, length, hop, blocks, band;
    pq_status status;
  };
  const std::size_t huge = std::numeric_limits<std::size_t>::max();
  // The last block ends at first + (blocks - 1) * hop + length, which may equal count but not pass
  // it: 10 + 2 * 30 + 30 = 100 fits, while starting at 11 gives 101. In the overflow rows, 3 *
  // (huge / 2) exceeds size_t by itself, whereas huge - 5 does so only once a hop of 10 is added.
  // These sums must be checked before use, as a wrapped end could look short enough.
  const block_case cases[] = {
      {"null signal", nullptr, out, 100, 0, 10, 10, 1, 0, PQ_ERR_NULL_POINTER},
      {"null out", x.data(), nullptr, 100, 0, 10, 10, 1, 0, PQ_ERR_NULL_POINTER},
      {"length 1", x.data(), out, 100, 0, 1, 10, 1, 0, PQ_ERR_INVALID_ARGUMENT},
      {"hop 0", x.data(), out, 100, 0, 10, 0, 1, 0, PQ_ERR_INVALID_ARGUMENT},
      {"no blocks", x.data(), out, 100, 0, 10, 10, 0, 0, PQ_ERR_INVALID_ARGUMENT},
      {"band 53", x.data(), out, 100, 0, 10, 10, 1, 53, PQ_ERR_INVALID_ARGUMENT},
      {"hops overflow", x.data(), out, 100, 0, 10, huge / 2, 4, 0, PQ_ERR_SIZE_OVERFLOW},
      {"start overflows", x.data(), out, 100, huge - 5, 10, 10, 2, 0, PQ_ERR_SIZE_OVERFLOW},
      {"ends at count", x.data(), out, 100, 10, 30, 30, 3, 0, PQ_OK},
      {"one sample over", x.data(), out, 100, 11, 30, 30, 3, 0, PQ_ERR_INPUT_TOO_SHORT},
      {"starts at count", x.data(), out, 100, 100, 2, 1, 1, 0, PQ_ERR_INPUT_TOO_SHORT},
  };
  for (const block_case &c : cases) {
    EXPECT_EQ(pq::ecma_block_loudness(c.signal, c.count, c.first, c.length, c.hop, c.blocks, c.band,
                                      c.out),
              c.status)
        << c.what;
  }
  // The samples are finite, but their squares of 1e400 exceed the largest double, about 1.8e308.
  std::vector<double> loud(100, 1e200);
  EXPECT_EQ(pq::ecma_block_loudness(loud.data(), 100, 0, 10, 10, 1, 0, out), PQ_ERR_NUMERICAL);
}

}  // namespace
