// Shapes of the loudness model's constant tables that hold for physical
// reasons, and the derivations of its temporal coefficients. The values
// themselves are pinned through the outputs (tests/pinned).
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>

#include "loudness/core_loudness_tables.h"
#include "loudness/temporal_decay.h"
#include "loudness/third_octave_filter_table.h"
#include "psyquant.h"

namespace {

// The ear needs less correction of low tones the louder they are (equal-
// loudness contours flatten with level), and the correction grows towards
// the lowest band; it never raises a level.
TEST(LoudnessTables, LowFrequencyCorrectionShrinksWithLevelAndGrowsTowardsLowBands) {
  for (std::size_t j = 1; j + 1 < pq::kLowFrequencyRows; ++j) {
    EXPECT_LT(pq::kLfLevelRanges[j - 1], pq::kLfLevelRanges[j]) << j;
  }
  for (std::size_t band = 0; band < pq::kLowFrequencyBands; ++band) {
    for (std::size_t j = 0; j < pq::kLowFrequencyRows; ++j) {
      EXPECT_LE(pq::kLfLevelCorrection[j][band], 0.0) << j << " " << band;
      if (j > 0) {
        EXPECT_GE(pq::kLfLevelCorrection[j][band], pq::kLfLevelCorrection[j - 1][band])
            << "row " << j << " band " << band;
      }
    }
  }
  // 25 Hz to 80 Hz: the further below 80 Hz, the larger the correction.
  for (std::size_t j = 0; j < pq::kLowFrequencyRows; ++j) {
    for (std::size_t band = 1; band <= 5; ++band) {
      EXPECT_LT(pq::kLfLevelCorrection[j][band - 1], pq::kLfLevelCorrection[j][band])
          << "row " << j << " band " << band;
    }
  }
}

// The critical bands tile 0 to 24 Bark; the threshold in quiet falls from
// the lowest band and then stays flat.
TEST(LoudnessTables, CriticalBandsTileTheBarkAxisAndTheThresholdFalls) {
  EXPECT_GT(pq::kBandUpperBark[0], 0.0);
  for (std::size_t k = 1; k < pq::kCriticalBands; ++k) {
    EXPECT_LT(pq::kBandUpperBark[k - 1], pq::kBandUpperBark[k]) << k;
  }
  EXPECT_EQ(pq::kBandUpperBark[pq::kCriticalBands - 1], 24.0);
  for (std::size_t k = 1; k + 1 < pq::kCriticalBands; ++k) {
    EXPECT_LE(pq::kQuietThresholdDb[k], pq::kQuietThresholdDb[k - 1]) << k;
  }
  // The ear's transmission and the diffuse field change nothing at low
  // frequencies, where the head is small against the wavelength.
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(pq::kEarTransmissionDb[k], 0.0);
    EXPECT_EQ(pq::kDiffuseFieldDb[k], 0.0);
  }
}

// A louder band masks further: the upper slope is steeper the higher the
// specific loudness (down each column, the range limits falling row by
// row to 0) and, at equal loudness, flatter in higher critical bands
// (along each row).
TEST(LoudnessTables, UpperSlopesFallWithLoudnessAndAlongTheBands) {
  for (std::size_t r = 1; r < pq::kSlopeRows; ++r) {
    EXPECT_GT(pq::kSlopeRangeLimits[r - 1], pq::kSlopeRangeLimits[r]) << r;
  }
  EXPECT_EQ(pq::kSlopeRangeLimits[pq::kSlopeRows - 1], 0.0);
  for (std::size_t r = 0; r < pq::kSlopeRows; ++r) {
    for (std::size_t c = 0; c < pq::kSlopeColumns; ++c) {
      EXPECT_GT(pq::kSlopeTable[r][c], 0.0);
      if (r > 0) {
        EXPECT_LT(pq::kSlopeTable[r][c], pq::kSlopeTable[r - 1][c]) << r << " " << c;
      }
      if (c > 0) {
        EXPECT_LE(pq::kSlopeTable[r][c], pq::kSlopeTable[r][c - 1]) << r << " " << c;
      }
    }
  }
}

// The third-octave bands widen with frequency, so a band-pass of equal
// shape passes more of a flat spectrum: the input gain grows band by band.
TEST(LoudnessTables, ThirdOctaveGainsGrowWithTheBand) {
  for (std::size_t b = 1; b < pq::kFilterBands; ++b) {
    EXPECT_GT(pq::kThirdOctaveGain[b], pq::kThirdOctaveGain[b - 1]) << b;
  }
}

// The temporal coefficients are one-sample transitions of their time
// constants at 48 kHz.
TEST(LoudnessTables, TemporalCoefficientsFollowFromTheirTimeConstants) {
  const double step_s = 1.0 / 48000.0;
  const auto pole = [&](double tau_s) { return std::exp(-step_s / tau_s); };
  EXPECT_NEAR(pq::kJointDecay, pole(0.015), 2e-16);
  EXPECT_NEAR(pq::kLongRise, pole(0.075), 2e-16);
  EXPECT_NEAR(pq::kFastWeightingPole, pole(0.0035), 2e-16);
  EXPECT_NEAR(pq::kSlowWeightingPole, pole(0.070), 2e-16);
  EXPECT_EQ(pq::kFastWeightingGain, 1.0 - pq::kFastWeightingPole);
  EXPECT_EQ(pq::kSlowWeightingGain, 1.0 - pq::kSlowWeightingPole);
  EXPECT_EQ(pq::kFastWeightingShare + pq::kSlowWeightingShare, 1.0);

  // The coupled pair du/dt = -u / 5 ms - (u - o) / 37.5 ms,
  // do/dt = (u - o) / 75 ms over one sample: exp(A dt) by its series.
  const long double a[2][2] = {{-(1.0L / 0.005L + 1.0L / 0.0375L), 1.0L / 0.0375L},
                               {1.0L / 0.075L, -1.0L / 0.075L}};
  const long double dt = 1.0L / 48000.0L;
  long double term[2][2] = {{1, 0}, {0, 1}};
  long double sum[2][2] = {{1, 0}, {0, 1}};
  for (int n = 1; n < 12; ++n) {
    long double next[2][2];
    for (int i = 0; i < 2; ++i) {
      for (int j = 0; j < 2; ++j) {
        next[i][j] = (term[i][0] * a[0][j] + term[i][1] * a[1][j]) * dt / n;
      }
    }
    for (int i = 0; i < 2; ++i) {
      for (int j = 0; j < 2; ++j) {
        term[i][j] = next[i][j];
        sum[i][j] += next[i][j];
      }
    }
  }
  EXPECT_NEAR(pq::kCoupledDecayUU, static_cast<double>(sum[0][0]), 2e-16);
  EXPECT_NEAR(pq::kCoupledDecayUO, static_cast<double>(sum[0][1]), 1e-12 * pq::kCoupledDecayUO);
  EXPECT_NEAR(pq::kCoupledDecayOU, static_cast<double>(sum[1][0]), 1e-12 * pq::kCoupledDecayOU);
  EXPECT_NEAR(pq::kCoupledDecayOO, static_cast<double>(sum[1][1]), 2e-16);
}

// Louder is louder: the loudness of a flat spectrum grows with its level in
// both sound fields, across every row of the low-frequency correction and
// of the slope table.
TEST(LoudnessTables, LoudnessGrowsWithLevel) {
  for (int field : {PQ_FIELD_FREE, PQ_FIELD_DIFFUSE}) {
    double previous = -1.0;
    for (double level = 0.0; level <= 120.0; level += 2.5) {
      double levels[PQ_THIRD_OCTAVE_BANDS];
      for (double &l : levels) l = level;
      double n = 0.0;
      ASSERT_EQ(pq_loudness_from_levels(levels, PQ_THIRD_OCTAVE_BANDS, field, &n, nullptr, 0),
                PQ_OK);
      if (previous > 0.0) {
        EXPECT_GT(n, previous) << field << " " << level;
      }
      previous = n;
    }
  }
}

}  // namespace
