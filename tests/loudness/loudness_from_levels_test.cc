// Loudness from third-octave levels: calibration points, argument checks
// and their order, and physical properties of the core loudness and the
// specific loudness pattern.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "loudness/core_loudness.h"
#include "loudness/core_loudness_tables.h"
#include "psyquant.h"
#include "test_signals.h"

namespace {

constexpr double kSentinel = -12345.0;
constexpr std::size_t kBand1000Hz = 16;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using Levels = std::array<double, 28>;

Levels uniform_levels(double level_db) {
  Levels levels;
  levels.fill(level_db);
  return levels;
}

// Silence everywhere but one third-octave band.
Levels single_band(std::size_t band, double level_db) {
  Levels levels = uniform_levels(-100.0);
  levels[band] = level_db;
  return levels;
}

struct Result {
  pq_status status;
  double loudness;
  std::vector<double> pattern;
};

Result loudness_of(const Levels &levels, int field = PQ_FIELD_FREE) {
  Result r{PQ_OK, kSentinel, std::vector<double>(240, kSentinel)};
  r.status = pq_loudness_from_levels(levels.data(), levels.size(), field, &r.loudness,
                                     r.pattern.data(), r.pattern.size());
  return r;
}

// A 1 kHz tone at 40 dB is 1 sone. Its 1 kHz band alone carries most of
// that loudness; the rest comes from what the neighbouring bands' skirts
// pass of the tone. The diffuse-field correction of that band raises both
// alike.
TEST(LoudnessFromLevels, OneKilohertzBandAtFortyDecibelsIsMostOfTheTone) {
  const Levels levels = single_band(kBand1000Hz, 40.0);
  const std::vector<double> tone = pq_test::sine(1000.0, 40.0, 48000);
  double tone_loudness[2] = {};
  double band_loudness[2] = {};
  for (int field : {PQ_FIELD_FREE, PQ_FIELD_DIFFUSE}) {
    ASSERT_EQ(pq_loudness_stationary(tone.data(), tone.size(), PQ_SAMPLE_RATE, field,
                                     &tone_loudness[field], nullptr, 0),
              PQ_OK);
    const Result band = loudness_of(levels, field);
    ASSERT_EQ(band.status, PQ_OK);
    band_loudness[field] = band.loudness;
    EXPECT_EQ(band.pattern[0], 0.0);
    EXPECT_LT(band.loudness, tone_loudness[field]) << field;
    EXPECT_GT(band.loudness, 0.85 * tone_loudness[field]) << field;
  }
  EXPECT_NEAR(tone_loudness[PQ_FIELD_FREE], 1.0, 0.001);
  EXPECT_GT(band_loudness[PQ_FIELD_DIFFUSE], band_loudness[PQ_FIELD_FREE]);
  EXPECT_NEAR(band_loudness[PQ_FIELD_DIFFUSE] / band_loudness[PQ_FIELD_FREE],
              tone_loudness[PQ_FIELD_DIFFUSE] / tone_loudness[PQ_FIELD_FREE], 0.03);
}

// Every band at 0 dB lies at the threshold in quiet over most of the
// spectrum: barely any loudness, spread thinly.
TEST(LoudnessFromLevels, AllBandsAtZeroDecibelsAreBarelyAudible) {
  const Result r = loudness_of(uniform_levels(0.0));
  ASSERT_EQ(r.status, PQ_OK);
  EXPECT_GT(r.loudness, 0.0);
  EXPECT_LT(r.loudness, 0.01);
  for (double value : r.pattern) EXPECT_LT(value, 0.0015);
}

TEST(LoudnessFromLevels, PatternIsNonNegativeAndIntegratesToTheTotal) {
  // A broadband spectrum and a few single bands: the 240 points sample the
  // segment chain, so their sum times 0.1 Bark is close to its integral.
  std::vector<Levels> cases = {uniform_levels(60.0), single_band(kBand1000Hz, 80.0),
                               single_band(5, 100.0), single_band(27, 70.0)};
  for (const Levels &levels : cases) {
    const Result r = loudness_of(levels);
    ASSERT_EQ(r.status, PQ_OK);
    double sum = 0.0;
    for (double value : r.pattern) {
      EXPECT_GE(value, 0.0);
      sum += value;
    }
    EXPECT_GT(r.loudness, 0.0);
    EXPECT_NEAR(sum * 0.1, r.loudness, 0.03 * r.loudness);
  }
  // The pattern reaches z = 24.0 Bark: a loud 12.5 kHz band leaves a value
  // in the last element.
  EXPECT_GT(loudness_of(single_band(27, 90.0)).pattern[239], 0.0);
}

TEST(LoudnessFromLevels, TenDecibelsMoreRoughlyDoublesLoudness) {
  for (double level_db : {50.0, 60.0, 70.0, 80.0}) {
    const double quieter = loudness_of(single_band(kBand1000Hz, level_db)).loudness;
    const double louder = loudness_of(single_band(kBand1000Hz, level_db + 10.0)).loudness;
    EXPECT_NEAR(louder / quieter, 2.0, 0.25) << level_db << " dB";
  }
}

TEST(LoudnessFromLevels, LouderBandNeverLowersLoudness) {
  Levels levels = uniform_levels(40.0);
  for (std::size_t band = 0; band < 28; ++band) {
    const double before = loudness_of(levels).loudness;
    levels[band] += 15.0;
    EXPECT_GE(loudness_of(levels).loudness, before) << "band " << band;
  }
}

TEST(LoudnessFromLevels, DiffuseFieldActsOnlyThroughItsCorrection) {
  // Core loudness band by band: the two fields agree exactly where the
  // diffuse-field correction is 0 (critical bands 0, 1 and 10).
  const Levels levels = uniform_levels(65.0);
  double free_core[21];
  double diffuse_core[21];
  pq::core_loudness_bands(levels.data(), PQ_FIELD_FREE, free_core);
  pq::core_loudness_bands(levels.data(), PQ_FIELD_DIFFUSE, diffuse_core);
  for (std::size_t k = 0; k < 20; ++k) {
    if (pq::kDiffuseFieldDb[k] == 0.0) {
      EXPECT_EQ(free_core[k], diffuse_core[k]) << "critical band " << k;
    } else {
      EXPECT_NE(free_core[k], diffuse_core[k]) << "critical band " << k;
      EXPECT_EQ(free_core[k]<diffuse_core[k], pq::kDiffuseFieldDb[k]> 0.0);
    }
  }
  EXPECT_EQ(free_core[20], 0.0);
  EXPECT_EQ(diffuse_core[20], 0.0);
  // A sound only in the 1600 Hz band (critical band 10) is as loud in
  // either field.
  const Levels band_1600 = single_band(18, 60.0);
  EXPECT_EQ(loudness_of(band_1600, PQ_FIELD_FREE).loudness,
            loudness_of(band_1600, PQ_FIELD_DIFFUSE).loudness);
}

TEST(SpecificLoudnessSlopes, SilenceGivesZeroEverywhere) {
  const double core[21] = {};
  double pattern[240];
  std::fill(std::begin(pattern), std::end(pattern), kSentinel);
  EXPECT_EQ(pq::specific_loudness_slopes(core, pattern), 0.0);
  for (double value : pattern) EXPECT_EQ(value, 0.0);
}

TEST(SpecificLoudnessSlopes, FlatCoreIntegratesToValueTimesWidth) {
  // Equal core loudness in every band up to 23.6 Bark, 0 in the closing
  // band: a plateau of 23.6 Bark followed by the falling slope.
  double core[21];
  std::fill(std::begin(core), std::end(core), 1.0);
  core[20] = 0.0;
  double pattern[240];
  const double total = pq::specific_loudness_slopes(core, pattern);
  EXPECT_GT(total, 23.6);
  EXPECT_LT(total, 24.0);
  for (std::size_t i = 0; i < 235; ++i) EXPECT_EQ(pattern[i], 1.0) << i;
  EXPECT_LT(pattern[239], 1.0);
}

struct LevelLimitCase {
  const char *name;
  std::size_t band;
  double level_db;
  pq_status expected;
};

TEST(LoudnessFromLevels, LowBandLevelLimit) {
  const LevelLimitCase cases[] = {
      {"120 dB at 250 Hz accepted", 10, 120.0, PQ_OK},
      {"just above 120 dB at 250 Hz", 10, 120.000001, PQ_ERR_INVALID_ARGUMENT},
      {"130 dB at 25 Hz", 0, 130.0, PQ_ERR_INVALID_ARGUMENT},
      {"130 dB at 315 Hz accepted", 11, 130.0, PQ_OK},
      {"+inf at 1 kHz", kBand1000Hz, std::numeric_limits<double>::infinity(),
       PQ_ERR_NON_FINITE_INPUT},
      {"NaN at 12.5 kHz", 27, kNaN, PQ_ERR_NON_FINITE_INPUT},
      {"core loudness overflows", kBand1000Hz, 5000.0, PQ_ERR_NUMERICAL},
  };
  for (const LevelLimitCase &c : cases) {
    const Result r = loudness_of(single_band(c.band, c.level_db));
    EXPECT_EQ(r.status, c.expected) << c.name;
    if (r.status != PQ_OK) {
      EXPECT_EQ(r.loudness, kSentinel) << c.name;
      for (double value : r.pattern) ASSERT_EQ(value, kSentinel) << c.name;
    }
  }
}

TEST(LoudnessFromLevels, LowestFailingBandDecides) {
  Levels levels = uniform_levels(50.0);
  levels[27] = kNaN;
  levels[0] = 130.0;
  EXPECT_EQ(loudness_of(levels).status, PQ_ERR_INVALID_ARGUMENT);

  levels = uniform_levels(50.0);
  levels[0] = kNaN;
  levels[1] = 130.0;
  EXPECT_EQ(loudness_of(levels).status, PQ_ERR_NON_FINITE_INPUT);
}

TEST(LoudnessFromLevels, CheckOrderAndNothingWrittenOnFailure) {
  const Levels good = uniform_levels(50.0);
  const Levels bad = single_band(0, kNaN);
  struct Case {
    const char *name;
    const double *levels;
    std::size_t level_count;
    int field;
    bool give_loudness;
    bool give_pattern;
    std::size_t capacity;
    pq_status expected;
  } cases[] = {
      {"null levels before everything", nullptr, 27, 5, true, true, 1, PQ_ERR_NULL_POINTER},
      {"null loudness before count", good.data(), 27, 5, false, true, 1, PQ_ERR_NULL_POINTER},
      {"count before sound field", good.data(), 27, 5, true, true, 1, PQ_ERR_INVALID_ARGUMENT},
      {"count 29", good.data(), 29, 0, true, true, 240, PQ_ERR_INVALID_ARGUMENT},
      {"sound field before capacity", good.data(), 28, -1, true, true, 1,
       PQ_ERR_INVALID_SOUND_FIELD},
      {"sound field 2", good.data(), 28, 2, true, true, 240, PQ_ERR_INVALID_SOUND_FIELD},
      {"capacity before levels", bad.data(), 28, 0, true, true, 239, PQ_ERR_OUTPUT_TOO_SMALL},
      {"null pattern with capacity", good.data(), 28, 0, true, false, 240, PQ_ERR_OUTPUT_TOO_SMALL},
      {"non-finite level", bad.data(), 28, 1, true, true, 240, PQ_ERR_NON_FINITE_INPUT},
  };
  for (const Case &c : cases) {
    double loudness = kSentinel;
    std::vector<double> pattern(240, kSentinel);
    const pq_status status = pq_loudness_from_levels(
        c.levels, c.level_count, c.field, c.give_loudness ? &loudness : nullptr,
        c.give_pattern ? pattern.data() : nullptr, c.capacity);
    EXPECT_EQ(status, c.expected) << c.name;
    EXPECT_EQ(loudness, kSentinel) << c.name;
    for (double value : pattern) ASSERT_EQ(value, kSentinel) << c.name;
  }
}

TEST(LoudnessFromLevels, PatternBufferIsOptionalAndWrittenOnlyInItsFirst240) {
  const Levels levels = single_band(kBand1000Hz, 60.0);
  double without_pattern = kSentinel;
  ASSERT_EQ(pq_loudness_from_levels(levels.data(), 28, PQ_FIELD_FREE, &without_pattern, nullptr, 0),
            PQ_OK);

  std::vector<double> wide(1000, kSentinel);
  double with_pattern = kSentinel;
  ASSERT_EQ(pq_loudness_from_levels(levels.data(), 28, PQ_FIELD_FREE, &with_pattern, wide.data(),
                                    wide.size()),
            PQ_OK);
  EXPECT_EQ(with_pattern, without_pattern);
  for (std::size_t i = 0; i < 240; ++i) EXPECT_NE(wide[i], kSentinel) << i;
  for (std::size_t i = 240; i < wide.size(); ++i) ASSERT_EQ(wide[i], kSentinel) << i;
}

}  // namespace
