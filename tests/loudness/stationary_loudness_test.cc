// Third-octave levels of signals and the stationary loudness built on
// them: calibration, filter behaviour, argument checks and their order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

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

// Exact mid-band frequency of band b on the base-ten third-octave series,
// 1 kHz * 10^((b - 16) / 10).
double exact_centre_hz(std::size_t band) {
  return 1000.0 * std::pow(10.0, (static_cast<double>(band) - 16.0) / 10.0);
}

// Sum of the squared impulse response of every band: the levels of a
// single click of `amplitude_pa`, followed by enough zeros for the slowest
// band to ring out, turned back from dB re 20 uPa into a mean square.
std::vector<double> impulse_response_energies(double amplitude_pa, std::size_t count) {
  std::vector<double> click(count, 0.0);
  click[0] = amplitude_pa;
  const std::vector<double> levels = levels_of(click);
  std::vector<double> energies(28);
  for (std::size_t b = 0; b < 28; ++b) {
    const double mean_square = pq_test::kReferencePressurePa * pq_test::kReferencePressurePa *
                               std::pow(10.0, levels[b] / 10.0);
    energies[b] = mean_square * static_cast<double>(count) / (amplitude_pa * amplitude_pa);
  }
  return energies;
}

// Each band is a third-octave band-pass of unit gain at mid-band: by
// Parseval, its impulse response energy times fs / 2 is its one-sided
// equivalent noise bandwidth, which lies close to the nominal width
// f_m (10^0.05 - 10^-0.05) and so grows by the same ratio, 10^0.1, from
// band to band (constant relative bandwidth). Towards the Nyquist
// frequency the digital bands deviate a little more from that shape.
TEST(ThirdOctaveLevels, BandsHaveThirdOctaveNoiseBandwidths) {
  const std::vector<double> energies = impulse_response_energies(1000.0, 2 * kOneSecond);
  const double relative_width = std::pow(10.0, 0.05) - std::pow(10.0, -0.05);
  constexpr std::size_t kBand5000Hz = 23;
  std::vector<double> bandwidth_hz(28);
  for (std::size_t b = 0; b < 28; ++b) {
    bandwidth_hz[b] = energies[b] * kRate / 2.0;
    const double width_tolerance = b < kBand5000Hz ? 0.03 : 0.05;
    EXPECT_NEAR(bandwidth_hz[b] / (relative_width * exact_centre_hz(b)), 1.0, width_tolerance) << b;
    if (b > 0) {
      const double step_tolerance = b < kBand5000Hz ? 0.005 : 0.02;
      EXPECT_NEAR(bandwidth_hz[b] / bandwidth_hz[b - 1], std::pow(10.0, 0.1), step_tolerance) << b;
    }
  }
}

// The samples before `start` only settle the filters. Leading zeros leave
// them at rest, so measuring after them reads exactly the levels of the
// signal without them; a click before `start` still rings into the
// measured part.
TEST(ThirdOctaveLevels, StartMeasuresFromThatSample) {
  const std::vector<double> noise = pq_test::pink_noise(90.0, 3001, 3);
  const std::vector<double> alone = levels_of(noise);
  for (std::size_t lead : {std::size_t{1}, std::size_t{600}, std::size_t{3000}}) {
    std::vector<double> delayed(lead, 0.0);
    delayed.insert(delayed.end(), noise.begin(), noise.end());
    EXPECT_EQ(levels_of(delayed, lead), alone) << lead;
    // Measuring from the first zero instead adds the silent samples to the
    // mean: every band drops by 10 lg((lead + n) / n).
    const std::vector<double> diluted = levels_of(delayed, 0);
    const double drop_db =
        10.0 * std::log10(static_cast<double>(delayed.size()) / static_cast<double>(noise.size()));
    for (std::size_t b = 0; b < 28; ++b) {
      EXPECT_NEAR(alone[b] - diluted[b], drop_db, 1e-6) << lead << " " << b;
    }
  }
  std::vector<double> click_then_silence(4000, 0.0);
  click_then_silence[0] = 1.0;
  const std::vector<double> ringing = levels_of(click_then_silence, 100);
  EXPECT_GT(ringing[kBand1000Hz], kSilentBandLevelDb + 10.0);
}

// Two signals filtered side by side keep apart: each gets, to the bit, the
// levels it has measured alone, whatever the other holds. The lengths cover
// every remainder of the bank's steps of three samples.
TEST(ThirdOctaveLevels, PairGivesEachSignalItsOwnLevelsBitForBit) {
  for (std::size_t count : {std::size_t{3000}, std::size_t{3001}, std::size_t{3002}}) {
    std::vector<double> noise = pq_test::pink_noise(70.0, count, 3);
    const std::vector<double> tone = pq_test::am_tone(250.0, 0.0, 40.0, count);
    for (std::size_t start : {std::size_t{0}, std::size_t{1}, std::size_t{601}, count - 1}) {
      const std::vector<double> noise_expected = levels_of(noise, start);
      const std::vector<double> tone_expected = levels_of(tone, start);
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

TEST(ThirdOctaveLevels, LeavingOutTheOnsetReadsTheSettledLevel) {
  // A 1 kHz tone at 40 dB reads 40 dB in its band once the band has
  // settled, even measured over very few samples.
  const std::vector<double> tone = pq_test::sine(1000.0, 40.0, 12000);
  const std::vector<double> settled = levels_of(tone, 600);
  EXPECT_NEAR(settled[kBand1000Hz], 39.99, 0.02);
  const std::vector<double> last_period = levels_of(tone, tone.size() - 48);
  EXPECT_NEAR(last_period[kBand1000Hz], 40.0, 0.1);
}

TEST(StationaryLoudness, OneKilohertzSineAtFortyDecibelsIsOneSone) {
  const std::vector<double> tone = pq_test::sine(1000.0, 40.0, kOneSecond);
  const std::vector<double> levels = levels_of(tone);
  EXPECT_NEAR(levels[kBand1000Hz], 39.99, 0.005);
  EXPECT_NEAR(stationary_loudness(tone, PQ_FIELD_FREE), 1.000, 0.0005);
  // In a diffuse field the ear receives 1 kHz some 3 dB more strongly,
  // which adds about a quarter to the loudness.
  const double diffuse = stationary_loudness(tone, PQ_FIELD_DIFFUSE);
  EXPECT_GT(diffuse, 1.15);
  EXPECT_LT(diffuse, 1.35);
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
