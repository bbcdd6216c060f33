// The summary rules of the command-line analyser on constructed series.
#include "summaries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace pq::cli;

TEST(CliSummaries, LoudnessLevelFollowsTheTwoBranchesOfTheSoneRelation) {
  struct Case {
    double sone, phon, tolerance;
  };
  const Case cases[] = {
      {1.0, 40.0, 0.0},                              // the reference: 1 sone is 40 phon
      {2.0, 40.0 + 33.22 * std::log10(2.0), 1e-12},  // doubling adds about 10 phon
      {16.0, 40.0 + 33.22 * std::log10(16.0), 1e-12},
      {0.5, 40.0 * std::pow(0.5005, 0.35), 1e-12},
      {0.0, 40.0 * std::pow(0.0005, 0.35), 1e-12},  // the threshold end of the low branch
  };
  for (const Case &c : cases) {
    EXPECT_NEAR(loudness_level_phon(c.sone), c.phon, c.tolerance) << c.sone << " sone";
  }
  EXPECT_NEAR(loudness_level_phon(2.0) - loudness_level_phon(1.0), 10.0, 0.001);
  // The low branch meets the high one at 1 sone within a hundredth of a phon.
  EXPECT_NEAR(loudness_level_phon(std::nextafter(1.0, 0.0)), 40.0, 0.01);
}

TEST(CliSummaries, PercentileInterpolatesBetweenClosestRanksOfTheSortedSeries) {
  const std::vector<double> shuffled = {7, 1, 9, 3, 5, 2, 10, 8, 4, 6};  // 1..10
  EXPECT_EQ(percentile(shuffled, 0.0), 1.0);
  EXPECT_EQ(percentile(shuffled, 100.0), 10.0);
  EXPECT_DOUBLE_EQ(percentile(shuffled, 50.0), 5.5);
  EXPECT_DOUBLE_EQ(percentile(shuffled, 90.0), 9.1);  // position 8.1
  EXPECT_EQ(percentile({4.0}, 90.0), 4.0);
  EXPECT_TRUE(std::isnan(percentile({}, 50.0)));
}

TEST(CliSummaries, ExceedanceLevelsOfARampAreItsUpperPercentiles) {
  // 0, 1, ..., 1000 sone: N5 is exceeded by 5 % of the frames.
  std::vector<double> ramp(1001);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<double>(i);
  EXPECT_DOUBLE_EQ(exceeded_percent_of_time(ramp, 5.0), 950.0);
  EXPECT_DOUBLE_EQ(exceeded_percent_of_time(ramp, 10.0), 900.0);
  // A constant series has every exceedance level equal to its value.
  const std::vector<double> constant(500, 3.25);
  EXPECT_EQ(exceeded_percent_of_time(constant, 5.0), 3.25);
  // A short burst above a steady level: N5 sees it only if it lasts > 5 %.
  std::vector<double> burst(1000, 1.0);
  for (std::size_t i = 0; i < 40; ++i) burst[i] = 8.0;  // 4 % of the time
  EXPECT_EQ(exceeded_percent_of_time(burst, 5.0), 1.0);
  for (std::size_t i = 40; i < 60; ++i) burst[i] = 8.0;  // now 6 %
  EXPECT_EQ(exceeded_percent_of_time(burst, 5.0), 8.0);
}

TEST(CliSummaries, MeanAndMaximumTakeTheFirstFrameOfTheMaximum) {
  const MeanAndMaximum s = mean_and_maximum({1.0, 4.0, 2.0, 4.0, 0.0});
  EXPECT_DOUBLE_EQ(s.mean, 2.2);
  EXPECT_EQ(s.maximum, 4.0);
  EXPECT_EQ(s.at_frame, 1u);
  const MeanAndMaximum empty = mean_and_maximum({});
  EXPECT_TRUE(std::isnan(empty.mean));
  EXPECT_TRUE(std::isnan(empty.maximum));
}

TEST(CliSummaries, FrameTonalityIsTheLargestBandWithItsFrequency) {
  // Two frame records of the analyser: 5 planes of 53 bands each.
  constexpr std::size_t kBands = 53;
  constexpr std::size_t kRecord = 5 * kBands;
  std::vector<double> records(2 * kRecord, 0.1);
  for (std::size_t f = 0; f < 2; ++f) {
    for (std::size_t k = 0; k < kBands; ++k) {
      records[kRecord * f + kBands * 2 + k] = 100.0 * static_cast<double>(k + 1);  // frequency
    }
  }
  records[kBands * 3 + 20] = 0.7;  // specific tonality plane
  records[kBands * 3 + 35] = 0.7;  // a tie: the lower band wins
  records[kRecord + kBands * 3 + 52] = 0.2;
  std::vector<double> tonality, frequency;
  append_frame_tonality(records.data(), 2, tonality, frequency);
  ASSERT_EQ(tonality.size(), 2u);
  EXPECT_EQ(tonality[0], 0.7);
  EXPECT_EQ(frequency[0], 2100.0);
  EXPECT_EQ(tonality[1], 0.2);
  EXPECT_EQ(frequency[1], 5300.0);
}

TEST(CliSummaries, EcmaTonalityAveragesSettledFramesAboveTheFloor) {
  // Frames every 256 samples: frame 56 is at 0.2987 s, frame 57 at 0.304 s.
  std::vector<double> tonality(100, 0.0);
  for (std::size_t f = 0; f < 57; ++f) tonality[f] = 5.0;  // settling: ignored
  tonality[57] = 0.5;
  tonality[58] = 0.3;
  tonality[59] = 0.02;  // not above the floor: ignored
  tonality[60] = 0.01;
  EXPECT_DOUBLE_EQ(ecma_representative_tonality(tonality), 0.4);
  // Nothing above the floor after settling gives 0.
  std::vector<double> quiet(100, 0.015);
  quiet[10] = 3.0;
  EXPECT_EQ(ecma_representative_tonality(quiet), 0.0);
}

TEST(CliSummaries, EcmaRoughnessIsHalfTheBandSumAndTheSettledNinetiethPercentile) {
  std::vector<double> specific(53, 0.02);
  std::vector<double> frame;
  append_frame_roughness(specific.data(), 1, frame);
  ASSERT_EQ(frame.size(), 1u);
  EXPECT_DOUBLE_EQ(frame[0], 0.5 * 53 * 0.02);
  // Frames every 960 samples: frame 15 is exactly at 0.3 s and counts.
  std::vector<double> roughness(26, 100.0);  // frames 0..14 settle and are ignored
  for (std::size_t s = 15; s < 26; ++s) roughness[s] = static_cast<double>(s - 15);  // 0..10
  EXPECT_DOUBLE_EQ(ecma_representative_roughness(roughness), 9.0);
  EXPECT_TRUE(std::isnan(ecma_representative_roughness(std::vector<double>(15, 1.0))));
}

}  // namespace
