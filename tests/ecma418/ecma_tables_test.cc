// Shapes of the ECMA-418-2 hearing model's tables that hold for physical or
// mathematical reasons. The values themselves are pinned through the
// outputs (tests/pinned).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>

#include "ecma418/front_end.h"
#include "ecma418/roughness_block.h"

namespace {

// The parabolic estimate of a peak's frequency errs symmetrically: a true
// peak i/32 of a bin above the bin centre is pulled towards it as much as
// one i/32 below the next bin centre is pushed away, so the bias is odd
// about half a bin and vanishes at whole and half bins.
TEST(EcmaTables, RoughnessBiasIsOddAboutHalfABin) {
  const double *bias = pq::kEcmaRoughnessBiasTable;
  const std::size_t half = pq::kEcmaBiasTableOffsets / 2;  // 16
  for (std::size_t i = 0; i <= half; ++i) {
    EXPECT_EQ(bias[half + i], -bias[half - i]) << i;
  }
  EXPECT_EQ(bias[0], 0.0);
  EXPECT_EQ(bias[half], 0.0);
  EXPECT_EQ(bias[2 * half], 0.0);
  EXPECT_EQ(bias[pq::kEcmaBiasTableOffsets], 0.0);
  // One hump in each half: rising from 0, then back to 0 at half a bin.
  std::size_t top = 0;
  for (std::size_t i = 1; i < half; ++i) {
    if (bias[i] > bias[top]) top = i;
  }
  for (std::size_t i = 1; i <= half; ++i) {
    if (i <= top) {
      EXPECT_GT(bias[i], bias[i - 1]) << i;
    } else {
      EXPECT_LT(bias[i], bias[i - 1]) << i;
    }
  }
}

// Every second-order section of the outer and middle ear filter is stable:
// both poles lie inside the unit circle.
TEST(EcmaTables, EarFilterSectionsAreStable) {
  for (std::size_t s = 0; s < pq::kEcmaOuterMiddleEarSectionCount; ++s) {
    const double a1 = pq::kEcmaOuterMiddleEarSections[s][3];
    const double a2 = pq::kEcmaOuterMiddleEarSections[s][4];
    const std::complex<double> root = std::sqrt(std::complex<double>(a1 * a1 - 4.0 * a2, 0.0));
    EXPECT_LT(std::abs((-a1 + root) / 2.0), 1.0) << "section " << s;
    EXPECT_LT(std::abs((-a1 - root) / 2.0), 1.0) << "section " << s;
  }
}

// The filter's gain at a frequency, through the sections first..7.
double ear_filter_gain_db(std::size_t first, double frequency_hz) {
  const std::complex<double> z1 =
      std::polar(1.0, -2.0 * 3.141592653589793 * frequency_hz / 48000.0);
  std::complex<double> h = 1.0;
  for (std::size_t s = first; s < pq::kEcmaOuterMiddleEarSectionCount; ++s) {
    const double *c = pq::kEcmaOuterMiddleEarSections[s];
    h *= (c[0] + c[1] * z1 + c[2] * z1 * z1) / (1.0 + c[3] * z1 + c[4] * z1 * z1);
  }
  return 20.0 * std::log10(std::abs(h));
}

// The ear transmits best in the middle: the filter passes 1 kHz with
// little change, gains around the ear-canal resonance (2.5 to 4 kHz) and
// attenuates the lowest and highest frequencies, in both sound fields.
TEST(EcmaTables, EarFilterIsABandPassCentredOnTheMiddleFrequencies) {
  for (std::size_t first : {std::size_t{0}, pq::kEcmaDiffuseFieldFirstSection}) {
    const double at_1k = ear_filter_gain_db(first, 1000.0);
    EXPECT_LT(std::abs(at_1k), 3.0) << first;
    EXPECT_GT(ear_filter_gain_db(first, 3000.0), at_1k) << first;
    EXPECT_LT(ear_filter_gain_db(first, 20.0), at_1k - 10.0) << first;
    EXPECT_LT(ear_filter_gain_db(first, 18000.0), at_1k) << first;
  }
}

// Loudness grows linearly with pressure below the first breakpoint and
// compressively above it: every exponent lies in (0, 1], the first is 1.
TEST(EcmaTables, LoudnessExponentsAreCompressive) {
  EXPECT_EQ(pq::kEcmaLoudnessExponents[0], 1.0);
  for (double v : pq::kEcmaLoudnessExponents) {
    EXPECT_GT(v, 0.0);
    EXPECT_LE(v, 1.0);
  }
}

// The threshold of hearing falls from the lowest band to the middle of the
// hearing range, is lowest there (1 to 2 kHz and above) and rises again
// towards the highest band; it is positive everywhere.
TEST(EcmaTables, ThresholdLoudnessFallsFromTheLowBands) {
  const double *t = pq::kEcmaThresholdLoudness;
  std::size_t lowest = 0;
  for (std::size_t k = 0; k < pq::kEcmaBands; ++k) {
    EXPECT_GT(t[k], 0.0) << k;
    if (t[k] < t[lowest]) lowest = k;
  }
  EXPECT_GE(pq::ecma_band_centre_hz(lowest), 1000.0);
  EXPECT_LE(pq::ecma_band_centre_hz(lowest), 4000.0);
  for (std::size_t k = 1; k <= lowest; ++k) EXPECT_LE(t[k], t[k - 1]) << k;
  EXPECT_EQ(t[0], *std::max_element(t, t + pq::kEcmaBands));
  EXPECT_GT(t[pq::kEcmaBands - 1], 5.0 * t[lowest]);
}

// The nonlinearity joins its power laws smoothly: through each breakpoint
// (15, 25, ..., 85 dB) a step of 0.01 dB changes the loudness by about the
// same factor on both sides.
TEST(EcmaTables, SpecificLoudnessIsSmoothThroughTheBreakpoints) {
  const std::size_t band = 17;
  for (std::size_t i = 1; i <= pq::kEcmaLoudnessBreakpoints; ++i) {
    const double level = 10.0 * static_cast<double>(i) + 5.0;
    const auto loudness = [&](double db) {
      return pq::ecma_specific_loudness(band, 2e-5 * std::pow(10.0, db / 20.0)) +
             pq::kEcmaThresholdLoudness[band];
    };
    const double below = loudness(level - 0.01) / loudness(level - 0.02);
    const double at = loudness(level + 0.005) / loudness(level - 0.005);
    const double above = loudness(level + 0.02) / loudness(level + 0.01);
    EXPECT_NEAR(at, below, 1e-4) << level;
    EXPECT_NEAR(at, above, 1e-4) << level;
  }
}

}  // namespace
