// Sharpness of specific loudness patterns: single lines along the Bark
// axis, patterns as centres of gravity, invariance to the pattern's scale,
// argument checks and their order, and sounds measured end to end.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "psyquant.h"
#include "test_signals.h"

namespace {

constexpr double kSentinel = -12345.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double sharpness_of(const std::vector<double> &pattern) {
  double s = kSentinel;
  EXPECT_EQ(pq_sharpness_din(pattern.data(), pattern.size(), &s), PQ_OK);
  return s;
}

std::vector<double> single_line(std::size_t index, double value = 1.0) {
  std::vector<double> pattern(240, 0.0);
  pattern[index] = value;
  return pattern;
}

// Sharpness is a weighted centre of gravity along the Bark axis. A single
// line weighs its own critical-band rate: up to 15.8 Bark the weighting is
// 1 and sharpness is proportional to the rate, above it the weighting rises
// steeply, several times over at 24 Bark. A narrow pattern at 1 kHz
// (8.5 Bark) is close to 1 acum, the sharpness of the reference noise.
TEST(SharpnessDin, SingleLineIsProportionalToItsRateUpToTheKnee) {
  const double *z = pq_bark_axis();
  const std::size_t knee = 157;  // 15.8 Bark
  ASSERT_NEAR(z[knee], 15.8, 1e-12);
  const double per_bark = sharpness_of(single_line(knee)) / z[knee];
  for (std::size_t i = 0; i <= knee; ++i) {
    EXPECT_NEAR(sharpness_of(single_line(i)) / z[i], per_bark, 1e-14) << i;
  }
  double previous = per_bark;
  for (std::size_t i = knee + 1; i < 240; ++i) {
    const double weighted = sharpness_of(single_line(i)) / z[i];
    EXPECT_GT(weighted, previous) << i;
    previous = weighted;
  }
  EXPECT_GT(previous / per_bark, 4.0);
  EXPECT_NEAR(sharpness_of(single_line(84)), 1.0, 0.1);  // 8.5 Bark
}

// Lines combine as masses: two lines give the loudness-weighted mean of
// their sharpnesses, and a flat pattern the mean over every line.
TEST(SharpnessDin, LinesCombineAsACentreOfGravity) {
  struct pair_case {
    std::size_t low, high;
    double low_value, high_value;
  };
  for (const pair_case c : {pair_case{20, 100, 1.0, 1.0}, pair_case{50, 200, 1.0, 3.0},
                            pair_case{160, 239, 2.0, 0.5}}) {
    std::vector<double> pattern(240, 0.0);
    pattern[c.low] = c.low_value;
    pattern[c.high] = c.high_value;
    const double expected = (c.low_value * sharpness_of(single_line(c.low)) +
                             c.high_value * sharpness_of(single_line(c.high))) /
                            (c.low_value + c.high_value);
    EXPECT_NEAR(sharpness_of(pattern), expected, 1e-12 * expected) << c.low << " " << c.high;
  }
  double mean = 0.0;
  for (std::size_t i = 0; i < 240; ++i) mean += sharpness_of(single_line(i)) / 240.0;
  EXPECT_NEAR(sharpness_of(std::vector<double>(240, 1.0)), mean, 1e-12 * mean);
}

TEST(SharpnessDin, RisesWithThePositionOfALine) {
  double previous = 0.0;
  for (std::size_t i = 0; i < 240; ++i) {
    const double s = sharpness_of(single_line(i));
    EXPECT_GT(s, previous) << i;
    previous = s;
  }
}

TEST(SharpnessDin, IndependentOfThePatternsScale) {
  const std::vector<double> flat(240, 1.0);
  for (double value : {1e-300, 3e-7, 0.25, 7.0, 1e300}) {
    EXPECT_NEAR(sharpness_of(std::vector<double>(240, value)), sharpness_of(flat), 1e-13) << value;
  }
  std::vector<double> shaped(240);
  for (std::size_t i = 0; i < 240; ++i)
    shaped[i] = std::exp(-0.5 * std::pow((i - 120.0) / 30.0, 2));
  const double base = sharpness_of(shaped);
  for (double factor : {1e-9, 0.5, 3.0, 1e9}) {
    std::vector<double> scaled = shaped;
    for (double &v : scaled) v *= factor;
    EXPECT_NEAR(sharpness_of(scaled), base, 1e-13 * base) << factor;
  }
}

TEST(SharpnessDin, SilenceHasNoSharpness) {
  std::vector<double> zeros(240, 0.0);
  zeros[5] = -0.0;
  EXPECT_EQ(sharpness_of(zeros), 0.0);
}

struct FailureCase {
  const char *name;
  std::vector<std::pair<std::size_t, double>> elements;  // set on a pattern of ones
  std::size_t count;
  bool give_pattern;
  bool give_result;
  pq_status expected;
};

TEST(SharpnessDin, ChecksInOrderAndNothingWrittenOnFailure) {
  const FailureCase cases[] = {
      {"null pattern", {}, 241, false, true, PQ_ERR_NULL_POINTER},
      {"null result", {}, 241, true, false, PQ_ERR_NULL_POINTER},
      {"count 241 with a longer buffer", {}, 241, true, true, PQ_ERR_INVALID_ARGUMENT},
      {"count 239", {}, 239, true, true, PQ_ERR_INVALID_ARGUMENT},
      {"count before elements", {{0, kNaN}}, 0, true, true, PQ_ERR_INVALID_ARGUMENT},
      {"tiny negative", {{100, -1e-300}}, 240, true, true, PQ_ERR_INVALID_ARGUMENT},
      {"negative before NaN", {{3, -1.0}, {10, kNaN}}, 240, true, true, PQ_ERR_INVALID_ARGUMENT},
      {"NaN before negative", {{3, kNaN}, {10, -1.0}}, 240, true, true, PQ_ERR_NON_FINITE_INPUT},
      {"infinity",
       {{239, std::numeric_limits<double>::infinity()}},
       240,
       true,
       true,
       PQ_ERR_NON_FINITE_INPUT},
  };
  for (const FailureCase &c : cases) {
    std::vector<double> pattern(241, 1.0);
    for (const auto &[index, value] : c.elements) pattern[index] = value;
    double result = kSentinel;
    EXPECT_EQ(pq_sharpness_din(c.give_pattern ? pattern.data() : nullptr, c.count,
                               c.give_result ? &result : nullptr),
              c.expected)
        << c.name;
    EXPECT_EQ(result, kSentinel) << c.name;
  }
  std::vector<double> negative_zero(240, 1.0);
  negative_zero[0] = -0.0;
  EXPECT_GT(sharpness_of(negative_zero), 0.0);
}

// Noise one critical band wide around `centre_hz`, made of many equal tones
// with scattered phases, at the given level.
std::vector<double> band_noise(double centre_hz, double width_hz, double level_db) {
  const std::size_t count = 12000;
  const int tones = 40;
  std::vector<double> x(count, 0.0);
  pq_test::Random rng(static_cast<std::uint64_t>(centre_hz));
  for (int t = 0; t < tones; ++t) {
    const double f = centre_hz - width_hz / 2 + width_hz * (t + 0.5) / tones;
    const double phase = 2.0 * pq_test::kPi * rng.uniform();
    for (std::size_t i = 0; i < count; ++i) {
      x[i] += std::sin(2.0 * pq_test::kPi * f * static_cast<double>(i) / pq_test::kSampleRateHz +
                       phase);
    }
  }
  pq_test::scale_to_level(x, level_db);
  return x;
}

double sharpness_of_sound(const std::vector<double> &sound) {
  double loudness = 0.0;
  std::vector<double> pattern(240);
  EXPECT_EQ(pq_loudness_stationary(sound.data(), sound.size(), PQ_SAMPLE_RATE, PQ_FIELD_FREE,
                                   &loudness, pattern.data(), pattern.size()),
            PQ_OK);
  return sharpness_of(pattern);
}

TEST(SharpnessDin, ReferenceNoiseIsAboutOneAcum) {
  // The acum is defined by critical-band noise at 1 kHz and 60 dB. Seen
  // through the third-octave bank (whose 1 kHz band is wider than the
  // critical band) it comes out within 15 % of 1 acum.
  EXPECT_NEAR(sharpness_of_sound(band_noise(1000.0, 160.0, 60.0)), 1.0, 0.15);
}

TEST(SharpnessDin, HigherBandNoiseIsSharper) {
  double previous = 0.0;
  for (double centre_hz : {500.0, 1000.0, 2000.0, 4000.0, 8000.0}) {
    const double s = sharpness_of_sound(band_noise(centre_hz, 0.16 * centre_hz, 60.0));
    EXPECT_GT(s, previous) << centre_hz << " Hz";
    previous = s;
  }
}

}  // namespace
