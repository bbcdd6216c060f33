// Shortest signals, ECMA-418-2 band centres and the loudness level.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

#include "ecma418/front_end.h"
#include "psyquant.h"

namespace {

// Checks four small lookups and conversions of the C interface: the shortest accepted signal of a
// metric, the ECMA band centres, sone to phon, and dB SPL to RMS pressure. Values are compared
// with a second source, such as the one-shot functions, the front end or a closed formula. Refused
// calls are then made on a preset output, which must keep its value.
TEST(ShortestSignal, IsWhereEachFunctionStartsToAcceptASignal) {
  const std::vector<double> quiet(20000, 0.0);
  double scalar = 0;
  std::vector<double> out(300000);
  std::size_t frames = 0;
  // Whether the one-shot function of a metric refuses `count` samples as too
  // short.
  auto too_short = [&](pq_metric metric, std::size_t count) {
    // Metrics whose case calls a frame-count function judge the length from the count alone. The
    // other two read the silent buffer, so their shortest length must fit in its 20000 samples.
    const double *x = quiet.data();
    const int fs = PQ_SAMPLE_RATE;
    pq_status s = PQ_OK;
    pq_sound_levels levels{};
    switch (metric) {
      case PQ_METRIC_LOUDNESS_STATIONARY:
        s = pq_loudness_stationary(x, count, fs, PQ_FIELD_FREE, &scalar, nullptr, 0);
        break;
      case PQ_METRIC_LOUDNESS_TIME:
        s = pq_loudness_time_frame_count(count, fs, &frames);
        break;
      case PQ_METRIC_ROUGHNESS_DW:
        s = pq_roughness_frame_count(count, fs, &frames);
        break;
      case PQ_METRIC_TONALITY_AURES:
        s = pq_tonality_frame_count(count, fs, &frames);
        break;
      case PQ_METRIC_ECMA_TONALITY:
        s = pq_ecma_tonal_frame_count(count, fs, &frames);
        break;
      case PQ_METRIC_ECMA_ROUGHNESS:
        s = pq_ecma_roughness_frame_count(count, fs, &frames);
        break;
      case PQ_METRIC_SOUND_LEVEL:
        s = pq_sound_level(x, count, fs, &levels);
        break;
      default:
        // The loop below runs over the metric numbers up to PQ_METRIC_COUNT, so a metric added
        // without a case here fails the test.
        ADD_FAILURE();
    }
    return s == PQ_ERR_INPUT_TOO_SHORT;
  };
  for (pq_metric metric = 0; metric < PQ_METRIC_COUNT; ++metric) {
    std::size_t shortest = 0;
    ASSERT_EQ(pq_metric_shortest_signal(metric, &shortest), PQ_OK);
    EXPECT_FALSE(too_short(metric, shortest)) << metric;
    // One sample less must be refused, which pins the reported length as the exact boundary and
    // not merely a sufficient length.
    EXPECT_TRUE(too_short(metric, shortest - 1)) << metric;
  }
  std::size_t untouched = 77;
  EXPECT_EQ(pq_metric_shortest_signal(PQ_METRIC_COUNT, &untouched), PQ_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(pq_metric_shortest_signal(-1, &untouched), PQ_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(untouched, 77u);
  EXPECT_EQ(pq_metric_shortest_signal(PQ_METRIC_LOUDNESS_TIME, nullptr), PQ_ERR_NULL_POINTER);
}

TEST(EcmaBandCentres, AreTheFrontEndsCentresBitForBit) {
  const double *centres = pq_ecma_band_centres_hz();
  ASSERT_NE(centres, nullptr);
  // A repeated call must return the same address, so a caller sees one table and not a fresh copy
  // per call.
  EXPECT_EQ(centres, pq_ecma_band_centres_hz());
  for (std::size_t k = 0; k < PQ_ECMA_BANDS; ++k) {
    const double expected = pq::ecma_band_centre_hz(k);
    EXPECT_EQ(std::memcmp(&centres[k], &expected, sizeof expected), 0) << "band " << k;
    if (k > 0) {
      EXPECT_GT(centres[k], centres[k - 1]);
    }
  }
  // Band 7 sits at 4 Bark_HMS and band 52 at 26.5 Bark_HMS: the scale,
  // asinh(0.1618 f / 81.9289 Hz) / 0.1618, read at their centres.
  EXPECT_NEAR(std::asinh(0.1618 * centres[7] / 81.9289) / 0.1618, 4.0, 1e-12);
  // Both indices fit z = (k + 1) / 2: (7 + 1) / 2 = 4 and (52 + 1) / 2 = 26.5.
  EXPECT_NEAR(std::asinh(0.1618 * centres[52] / 81.9289) / 0.1618, 26.5, 1e-12);
}

TEST(LoudnessLevel, FollowsTheSoneToPhonLaw) {
  struct Case {
    double sone, phon, tolerance;
  };
  const Case cases[] = {
      {1.0, 40.0, 0.0},   // the reference: 1 sone is 40 phon
      {2.0, 50.0, 0.01},  // each doubling adds 10 phon
      {4.0, 60.0, 0.02},
      {16.0, 80.0, 0.03},
      {0.999999, 40.0, 0.01},  // the branches meet within 0.007 phon
      {0.0, 40.0 * std::pow(0.0005, 0.35), 1e-12},
  };
  // The zero tolerance of the first case demands exactly 40 phon. The last case shows that 0 sone
  // is valid input and gives about 2.8 phon, not minus infinity.
  for (const Case &c : cases) {
    double phon = 0;
    ASSERT_EQ(pq_loudness_level_phon(c.sone, &phon), PQ_OK) << c.sone;
    EXPECT_NEAR(phon, c.phon, c.tolerance) << c.sone;
  }
  double phon = 123.0;
  EXPECT_EQ(pq_loudness_level_phon(-0.1, &phon), PQ_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(pq_loudness_level_phon(std::numeric_limits<double>::quiet_NaN(), &phon),
            PQ_ERR_NON_FINITE_INPUT);
  EXPECT_EQ(pq_loudness_level_phon(std::numeric_limits<double>::infinity(), &phon),
            PQ_ERR_NON_FINITE_INPUT);
  // Still the preset value after three refusals.
  EXPECT_EQ(phon, 123.0);
  EXPECT_EQ(pq_loudness_level_phon(1.0, nullptr), PQ_ERR_NULL_POINTER);
}

}  // namespace

// A level in dB SPL gives its RMS pressure: 0 dB is the reference pressure,
// every 20 dB a factor of ten, 94 dB the calibrator's 1.0024 Pa.
TEST(RmsPressure, FollowsTheDecibelScale) {
  double pa = 0.0;
  ASSERT_EQ(pq_rms_pressure_pa(0.0, &pa), PQ_OK);
  EXPECT_EQ(pa, 20e-6);
  ASSERT_EQ(pq_rms_pressure_pa(40.0, &pa), PQ_OK);
  // 40 dB is a factor of 10^(40 / 20) = 100, expected without rounding error.
  EXPECT_EQ(pa, 20e-6 * 100.0);
  ASSERT_EQ(pq_rms_pressure_pa(94.0, &pa), PQ_OK);
  EXPECT_NEAR(pa, 1.0024, 1e-4);
  // Negative levels are valid: -20 dB is a tenth of the reference pressure.
  ASSERT_EQ(pq_rms_pressure_pa(-20.0, &pa), PQ_OK);
  EXPECT_DOUBLE_EQ(pa, 2e-6);
}

TEST(RmsPressure, RefusesWhatItCannotConvert) {
  double pa = 7.0;
  EXPECT_EQ(pq_rms_pressure_pa(60.0, nullptr), PQ_ERR_NULL_POINTER);
  EXPECT_EQ(pq_rms_pressure_pa(std::nan(""), &pa), PQ_ERR_NON_FINITE_INPUT);
  EXPECT_EQ(pq_rms_pressure_pa(INFINITY, &pa), PQ_ERR_NON_FINITE_INPUT);
  EXPECT_EQ(pa, 7.0);
}
