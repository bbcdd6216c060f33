// Third-octave levels of signals and the stationary loudness built on
// them: calibration, filter behaviour, argument checks and their order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "loudness/third_octave_filter_table.h"
#include "loudness/third_octave_levels.h"
#include "psyquant.h"
#include "test_signals.h"

namespace {

constexpr double kSentinel = -12345.0;
constexpr int kRate = PQ_SAMPLE_RATE;
constexpr std::size_t kOneSecond = 48000;
constexpr std::size_t kBand1000Hz = 16;
constexpr double kSilentBandLevelDb = -26.020599913279625;

std::vector<double> levels_of(const std::vector<double> &signal, std::size_t start = 0) {
  std::vector<double> levels(28, kSentinel);
  EXPECT_EQ(pq::third_octave_levels(signal.data(), signal.size(), start, levels.data()), PQ_OK);
  return levels;
}

double stationary_loudness(const std::vector<double> &signal, int field = PQ_FIELD_FREE) {
  double loudness = kSentinel;
  EXPECT_EQ(
      pq_loudness_stationary(signal.data(), signal.size(), kRate, field, &loudness, nullptr, 0),
      PQ_OK);
  return loudness;
}

// The band filters written out plainly from their definition: a cascade of
// three direct form II sections with b = (1, 2, 1), (1, 0, -1), (1, -2, 1)
// and a = reference minus the stored difference.
std::vector<double> reference_levels(const std::vector<double> &x, std::size_t start) {
  static const double numerator[3][3] = {{1, 2, 1}, {1, 0, -1}, {1, -2, 1}};
  std::vector<double> levels(28);
  for (std::size_t b = 0; b < 28; ++b) {
    double w1[3] = {0, 0, 0};
    double w2[3] = {0, 0, 0};
    double sum = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      double v = x[i];
      for (std::size_t s = 0; s < 3; ++s) {
        const double gain = s == 0 ? pq::THIRD_OCTAVE_GAIN[b] : 1.0;
        const double a1 = -2.0 - pq::THIRD_OCTAVE_DENOMINATOR_DIFF[b][s][0];
        const double a2 = 1.0 - pq::THIRD_OCTAVE_DENOMINATOR_DIFF[b][s][1];
        const double w = gain * v - a1 * w1[s] - a2 * w2[s];
        v = numerator[s][0] * w + numerator[s][1] * w1[s] + numerator[s][2] * w2[s];
        w2[s] = w1[s];
        w1[s] = w;
      }
      if (i >= start) sum += v * v;
    }
    levels[b] =
        (std::log10(1e-12 + sum / static_cast<double>(x.size() - start)) + 9.397940008672037) *
        10.0;
  }
  return levels;
}

TEST(ThirdOctaveLevels, MatchTheFilterDefinitionBitForBit) {
  const std::vector<double> noise = pq_test::pink_noise(70.0, 3001, 3);
  for (std::size_t start : {std::size_t{0}, std::size_t{600}, std::size_t{3000}}) {
    const std::vector<double> expected = reference_levels(noise, start);
    const std::vector<double> measured = levels_of(noise, start);
    for (std::size_t b = 0; b < 28; ++b) EXPECT_EQ(measured[b], expected[b]) << b << " " << start;
  }
}

// Two signals filtered side by side keep apart: each gets the levels of
// the plain filter definition, whatever the other holds. The lengths cover
// every remainder of the bank's steps of three samples.
TEST(ThirdOctaveLevels, PairGivesEachSignalItsOwnLevelsBitForBit) {
  for (std::size_t count : {std::size_t{3000}, std::size_t{3001}, std::size_t{3002}}) {
    std::vector<double> noise = pq_test::pink_noise(70.0, count, 3);
    const std::vector<double> tone = pq_test::am_tone(250.0, 0.0, 40.0, count);
    for (std::size_t start : {std::size_t{0}, std::size_t{1}, std::size_t{601}, count - 1}) {
      const std::vector<double> noise_expected = reference_levels(noise, start);
      const std::vector<double> tone_expected = reference_levels(tone, start);
      std::vector<double> noise_levels(28, kSentinel);
      std::vector<double> tone_levels(28, kSentinel);
      ASSERT_EQ(pq::third_octave_levels_pair(noise.data(), tone.data(), count, start,
                                             noise_levels.data(), tone_levels.data()),
                PQ_OK);
      for (std::size_t b = 0; b < 28; ++b) {
        EXPECT_EQ(noise_levels[b], noise_expected[b]) << count << " " << start << " " << b;
        EXPECT_EQ(tone_levels[b], tone_expected[b]) << count << " " << start << " " << b;
      }
    }
  }
}

TEST(ThirdOctaveLevels, PairChecksLikeOneSignalAndWritesNothingOnFailure) {
  const std::vector<double> signal(300, 0.0);
  const std::vector<double> huge(300, 1e200);  // squares overflow in the upper bands
  struct Case {
    const char *name;
    const double *first;
    const double *second;
    std::size_t count;
    std::size_t start;
    pq_status expected;
  } cases[] = {
      {"null first", nullptr, signal.data(), 300, 0, PQ_ERR_NULL_POINTER},
      {"null second", signal.data(), nullptr, 300, 0, PQ_ERR_NULL_POINTER},
      {"too short", signal.data(), signal.data(), 255, 0, PQ_ERR_INPUT_TOO_SHORT},
      {"start at count", signal.data(), signal.data(), 300, 300, PQ_ERR_INVALID_ARGUMENT},
      {"first overflows", huge.data(), signal.data(), 300, 0, PQ_ERR_NUMERICAL},
      {"second overflows", signal.data(), huge.data(), 300, 0, PQ_ERR_NUMERICAL},
  };
  for (const Case &c : cases) {
    std::vector<double> first_levels(28, kSentinel);
    std::vector<double> second_levels(28, kSentinel);
    EXPECT_EQ(pq::third_octave_levels_pair(c.first, c.second, c.count, c.start, first_levels.data(),
                                           second_levels.data()),
              c.expected)
        << c.name;
    for (std::size_t b = 0; b < 28; ++b) {
      ASSERT_EQ(first_levels[b], kSentinel) << c.name;
      ASSERT_EQ(second_levels[b], kSentinel) << c.name;
    }
  }
}

TEST(ThirdOctaveLevels, SilenceReadsTheFloorAndGivesZeroLoudness) {
  const std::vector<double> zeros(256, 0.0);
  for (double level : levels_of(zeros)) EXPECT_EQ(level, kSilentBandLevelDb);

  double loudness = kSentinel;
  std::vector<double> pattern(240, kSentinel);
  ASSERT_EQ(pq_loudness_stationary(zeros.data(), zeros.size(), kRate, PQ_FIELD_FREE, &loudness,
                                   pattern.data(), pattern.size()),
            PQ_OK);
  EXPECT_EQ(loudness, 0.0);
  for (double value : pattern) EXPECT_EQ(value, 0.0);
}

TEST(ThirdOctaveLevels, SineAtBandCentreReadsItsLevelInThatBand) {
  // A tone at a band's nominal centre passes that band at about unit gain
  // and is attenuated in the bands two away.
  const double *centres = pq_third_octave_centres_hz();
  for (std::size_t band : {6, 10, 14, 18, 22, 25}) {
    const std::vector<double> tone = pq_test::sine(centres[band], 60.0, kOneSecond / 2);
    const std::vector<double> levels = levels_of(tone);
    EXPECT_NEAR(levels[band], 60.0, 0.6) << centres[band] << " Hz";
    EXPECT_LT(levels[band - 2], 45.0) << centres[band] << " Hz";
    EXPECT_LT(levels[band + 2], 45.0) << centres[band] << " Hz";
  }
}

TEST(ThirdOctaveLevels, TenDecibelsMoreRaisesEveryBandByTen) {
  // The filter bank is linear: scaling the signal by sqrt(10) shifts every
  // band that lies well above the floor by 10 dB.
  const std::vector<double> noise = pq_test::white_noise(50.0, 9600, 5);
  std::vector<double> louder = noise;
  for (double &v : louder) v *= std::sqrt(10.0);
  const std::vector<double> base = levels_of(noise);
  const std::vector<double> raised = levels_of(louder);
  for (std::size_t b = 0; b < 28; ++b) {
    if (base[b] > 30.0) {
      EXPECT_NEAR(raised[b] - base[b], 10.0, 1e-4) << b;
    }
  }
}

TEST(ThirdOctaveLevels, StartSkipsTheSettlingSamples) {
  const std::vector<double> tone = pq_test::sine(1000.0, 40.0, 12000);
  // The last output alone: its square is the mean square.
  const std::vector<double> last = levels_of(tone, tone.size() - 1);
  const std::vector<double> last_expected = reference_levels(tone, tone.size() - 1);
  for (std::size_t b = 0; b < 28; ++b) EXPECT_EQ(last[b], last_expected[b]);
  // Leaving out the onset of a 1 kHz tone brings its level to the settled value.
  const std::vector<double> settled = levels_of(tone, 600);
  EXPECT_NEAR(settled[kBand1000Hz], 39.99, 0.02);
}

TEST(StationaryLoudness, OneKilohertzSineAtFortyDecibelsIsOneSone) {
  const std::vector<double> tone = pq_test::sine(1000.0, 40.0, kOneSecond);
  const std::vector<double> levels = levels_of(tone);
  EXPECT_NEAR(levels[kBand1000Hz], 39.99, 0.005);
  EXPECT_NEAR(stationary_loudness(tone, PQ_FIELD_FREE), 1.000, 0.0005);
  EXPECT_NEAR(stationary_loudness(tone, PQ_FIELD_DIFFUSE), 1.262, 0.002);
}

TEST(StationaryLoudness, EqualsLevelsThenLoudnessFromLevels) {
  const std::vector<double> sound = pq_test::benchmark_sound(4800);
  for (int field : {PQ_FIELD_FREE, PQ_FIELD_DIFFUSE}) {
    double direct = kSentinel;
    std::vector<double> direct_pattern(240, kSentinel);
    ASSERT_EQ(pq_loudness_stationary(sound.data(), sound.size(), kRate, field, &direct,
                                     direct_pattern.data(), 240),
              PQ_OK);
    const std::vector<double> levels = levels_of(sound);
    double composed = kSentinel;
    std::vector<double> composed_pattern(240, kSentinel);
    ASSERT_EQ(
        pq_loudness_from_levels(levels.data(), 28, field, &composed, composed_pattern.data(), 240),
        PQ_OK);
    EXPECT_EQ(direct, composed);
    EXPECT_EQ(direct_pattern, composed_pattern);
  }
}

TEST(StationaryLoudness, TenDecibelsMoreRoughlyDoublesLoudness) {
  const std::vector<double> noise = pq_test::pink_noise(60.0, kOneSecond / 4, 11);
  std::vector<double> louder = noise;
  for (double &v : louder) v *= std::sqrt(10.0);
  EXPECT_NEAR(stationary_loudness(louder) / stationary_loudness(noise), 2.0, 0.3);
}

TEST(StationaryLoudness, LowBandAbove120DecibelsIsRefused) {
  const std::vector<double> tone = pq_test::sine(100.0, 125.0, kOneSecond / 10);
  double loudness = kSentinel;
  EXPECT_EQ(
      pq_loudness_stationary(tone.data(), tone.size(), kRate, PQ_FIELD_FREE, &loudness, nullptr, 0),
      PQ_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(loudness, kSentinel);
}

TEST(ThirdOctaveLevels, ChecksInOrderAndNothingWrittenOnFailure) {
  const std::vector<double> signal(300, 0.0);
  const std::vector<double> huge(300, 1e200);  // squares overflow in the upper bands
  struct Case {
    const char *name;
    const double *signal;
    std::size_t count;
    std::size_t start;
    bool give_levels;
    pq_status expected;
  } cases[] = {
      {"null signal", nullptr, 10, 20, true, PQ_ERR_NULL_POINTER},
      {"null levels", signal.data(), 10, 20, false, PQ_ERR_NULL_POINTER},
      {"too short before start", signal.data(), 255, 300, true, PQ_ERR_INPUT_TOO_SHORT},
      {"start at count", signal.data(), 300, 300, true, PQ_ERR_INVALID_ARGUMENT},
      {"overflowing power", huge.data(), 300, 0, true, PQ_ERR_NUMERICAL},
  };
  for (const Case &c : cases) {
    std::vector<double> levels(28, kSentinel);
    EXPECT_EQ(pq::third_octave_levels(c.signal, c.count, c.start,
                                      c.give_levels ? levels.data() : nullptr),
              c.expected)
        << c.name;
    for (double level : levels) ASSERT_EQ(level, kSentinel) << c.name;
  }
}

TEST(StationaryLoudness, ChecksInOrderAndNothingWrittenOnFailure) {
  std::vector<double> signal(300, 0.0);
  std::vector<double> with_nan = signal;
  with_nan[299] = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> huge(300, 1e200);
  const std::size_t too_long = std::size_t{1} << 60;
  struct Case {
    const char *name;
    const double *signal;
    std::size_t count;
    int rate;
    int field;
    bool give_loudness;
    bool give_pattern;
    std::size_t capacity;
    pq_status expected;
  } cases[] = {
      {"null loudness first", nullptr, 0, 1, 9, false, true, 1, PQ_ERR_NULL_POINTER},
      {"sound field before capacity", nullptr, 0, 1, 9, true, true, 1, PQ_ERR_INVALID_SOUND_FIELD},
      {"capacity before signal", nullptr, 0, 1, 0, true, true, 239, PQ_ERR_OUTPUT_TOO_SMALL},
      {"null pattern with capacity", signal.data(), 300, kRate, 0, true, false, 240,
       PQ_ERR_OUTPUT_TOO_SMALL},
      {"null signal", nullptr, 300, kRate, 0, true, true, 240, PQ_ERR_NULL_POINTER},
      {"empty before rate", signal.data(), 0, 44100, 0, true, true, 240, PQ_ERR_INPUT_TOO_SHORT},
      {"wrong rate before samples", with_nan.data(), 300, 44100, 0, true, true, 240,
       PQ_ERR_INVALID_SAMPLE_RATE},
      {"too long, no sample read", signal.data(), too_long, kRate, 0, true, true, 240,
       PQ_ERR_SIZE_OVERFLOW},
      {"non-finite sample", with_nan.data(), 300, kRate, 1, true, true, 240,
       PQ_ERR_NON_FINITE_INPUT},
      {"255 samples", signal.data(), 255, kRate, 0, true, true, 240, PQ_ERR_INPUT_TOO_SHORT},
      {"overflowing power", huge.data(), 300, kRate, 0, true, true, 240, PQ_ERR_NUMERICAL},
  };
  for (const Case &c : cases) {
    double loudness = kSentinel;
    std::vector<double> pattern(240, kSentinel);
    EXPECT_EQ(pq_loudness_stationary(c.signal, c.count, c.rate, c.field,
                                     c.give_loudness ? &loudness : nullptr,
                                     c.give_pattern ? pattern.data() : nullptr, c.capacity),
              c.expected)
        << c.name;
    EXPECT_EQ(loudness, kSentinel) << c.name;
    for (double value : pattern) ASSERT_EQ(value, kSentinel) << c.name;
  }
}

}  // namespace
