// Frame stage of the ECMA-418-2 roughness: interpolation of block values
// onto 50 frames per second and the output transform.
#include "ecma418/roughness_frames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ecma418/roughness.h"
#include "ecma418/roughness_probes.h"

namespace {

using pq::kEcmaBands;

// Block times of the analysis of a signal of `count` samples.
std::vector<double> analysis_block_times(std::size_t count) {
  std::vector<double> times(pq::ecma_roughness_block_count(count));
  for (std::size_t w = 0; w < times.size(); ++w) {
    times[w] = pq::ecma_roughness_block_time_s(w, count);
  }
  return times;
}

// Block roughness array in which every band holds the block values `y`.
std::vector<double> same_in_every_band(const std::vector<double> &y) {
  std::vector<double> blocks(kEcmaBands * y.size());
  for (std::size_t w = 0; w < y.size(); ++w) {
    for (std::size_t z = 0; z < kEcmaBands; ++z) blocks[kEcmaBands * w + z] = y[w];
  }
  return blocks;
}

std::vector<double> interpolate(const std::vector<double> &times, const std::vector<double> &blocks,
                                std::size_t frame_count) {
  std::vector<double> frames(kEcmaBands * frame_count, -1.0);
  std::vector<double> slopes(times.size());
  pq::ecma_interpolate_frames(times.data(), blocks.data(), times.size(), frame_count, frames.data(),
                              slopes.data());
  return frames;
}

TEST(EcmaRoughnessInterpolation, ConstantBlocksGiveTheConstantAtEveryFrame) {
  const std::size_t count = 48000;
  const std::vector<double> times = analysis_block_times(count);
  const std::size_t frame_count = pq::ecma_roughness_frame_total(count);
  for (double value : {0.0, 0.074376, 0.3, 1.7}) {
    const std::vector<double> y(times.size(), value);
    const std::vector<double> frames = interpolate(times, same_in_every_band(y), frame_count);
    for (std::size_t i = 0; i < frames.size(); ++i) {
      // The Hermite basis functions sum to 1 only up to rounding.
      ASSERT_LE(std::fabs(frames[i] - value), std::nextafter(value, 2.0 * value + 1.0) - value)
          << "value " << value << " index " << i;
    }
  }
}

TEST(EcmaRoughnessInterpolation, MonotoneBlocksGiveMonotoneFramesWithoutOvershoot) {
  const std::size_t count = 48000;
  const std::vector<double> times = analysis_block_times(count);
  const std::size_t frame_count = pq::ecma_roughness_frame_total(count);
  // Rising with flat stretches and jumps of very different size.
  const std::vector<double> y = {0.0, 0.0, 0.0, 0.08, 0.5, 2.0, 2.0, 2.0, 2.1, 5.0, 5.0, 9.0, 9.0};
  ASSERT_EQ(y.size(), times.size());
  const std::vector<double> frames = interpolate(times, same_in_every_band(y), frame_count);
  std::size_t block = 1;
  for (std::size_t s = 0; s < frame_count; ++s) {
    const double t = static_cast<double>(s) / 50.0;
    while (block + 1 < times.size() && t > times[block]) ++block;
    for (std::size_t z = 0; z < kEcmaBands; ++z) {
      const double v = frames[kEcmaBands * s + z];
      EXPECT_GE(v, y[block - 1] - 1e-15) << "frame " << s;
      EXPECT_LE(v, y[block] + 1e-15) << "frame " << s;
      if (s > 0) {
        EXPECT_GE(v, frames[kEcmaBands * (s - 1) + z]) << "frame " << s;
      }
    }
  }
}

TEST(EcmaRoughnessInterpolation, ReproducesLinearDataAndHitsTheBlockValues) {
  // Block times every 0.5 s, so that every 25th frame falls on a block.
  const std::size_t block_count = 7;
  std::vector<double> times(block_count);
  std::vector<double> blocks(kEcmaBands * block_count);
  for (std::size_t w = 0; w < block_count; ++w) {
    times[w] = 0.5 * static_cast<double>(w);
    for (std::size_t z = 0; z < kEcmaBands; ++z) {
      // Band z rises linearly with slope z / 10 per second, from 0.2.
      blocks[kEcmaBands * w + z] = 0.2 + 0.1 * static_cast<double>(z) * times[w];
    }
  }
  const std::size_t frame_count = 151;  // up to 3 s, the last block
  const std::vector<double> frames = interpolate(times, blocks, frame_count);
  for (std::size_t s = 0; s < frame_count; ++s) {
    const double t = static_cast<double>(s) / 50.0;
    for (std::size_t z = 0; z < kEcmaBands; ++z) {
      const double expected = 0.2 + 0.1 * static_cast<double>(z) * t;
      EXPECT_NEAR(frames[kEcmaBands * s + z], expected, 1e-14 * (1.0 + expected))
          << "frame " << s << " band " << z;
      if (s % 25 == 0) {
        EXPECT_EQ(frames[kEcmaBands * s + z], blocks[kEcmaBands * (s / 25) + z]);
      }
    }
  }
}

TEST(EcmaRoughnessInterpolation, EndSlopesKeepTheirSignAndAreCappedAtATurn) {
  // Unit widths; the three-point end slope is (3 * near - far) / 2 for the
  // secant next to the end and the one after it.
  const std::vector<double> times = {0.0, 1.0, 2.0, 3.0};
  struct Case {
    const char *name;
    std::vector<double> y;
    double first_slope;
    double last_slope;
  };
  const Case cases[] = {
      // Secants 1, -1, 0: the start keeps (3 + 1) / 2 = 2; the end's
      // (0 + 1) / 2 points away from its flat secant and becomes 0.
      {"turn after the first piece", {0.0, 1.0, 0.0, 0.0}, 2.0, 0.0},
      // Secants 1, -4, 0: the start's (3 + 4) / 2 = 3.5 exceeds 3 times its
      // secant at a turn and is capped at 3.
      {"steep turn", {0.0, 1.0, -3.0, -3.0}, 3.0, 0.0},
      // Secants 0, 1, 2: the start's (0 - 1) / 2 has the wrong sign: 0; the
      // end has no turn and keeps (6 - 1) / 2 = 2.5.
      {"accelerating rise", {0.0, 0.0, 1.0, 3.0}, 0.0, 2.5},
  };
  for (const Case &c : cases) {
    std::vector<double> slopes(4, -99.0);
    pq::ecma_pchip_slopes(times.data(), c.y.data(), 1, 4, slopes.data());
    EXPECT_DOUBLE_EQ(slopes[0], c.first_slope) << c.name;
    EXPECT_DOUBLE_EQ(slopes[3], c.last_slope) << c.name;
  }
  // With the first case's slopes the first piece is x (2 - x): within its
  // end values, and the turn at point 1 is flat.
  const std::vector<double> &y = cases[0].y;
  std::vector<double> slopes(4);
  pq::ecma_pchip_slopes(times.data(), y.data(), 1, 4, slopes.data());
  EXPECT_EQ(slopes[1], 0.0);
  for (int i = 0; i <= 100; ++i) {
    const double x = i / 100.0;
    const double v = pq::ecma_pchip_value(times.data(), y.data(), 1, slopes.data(), 0, x);
    EXPECT_NEAR(v, x * (2.0 - x), 1e-15);
  }
  // Negative stretches are clamped at 0.
  std::vector<double> steep(4);
  pq::ecma_pchip_slopes(times.data(), cases[1].y.data(), 1, 4, steep.data());
  EXPECT_EQ(pq::ecma_pchip_value(times.data(), cases[1].y.data(), 1, steep.data(), 1, 1.9), 0.0);
}

TEST(EcmaRoughnessTransform, ExponentAtTheExtremesOfConcentration) {
  const double floor = 0.58449;
  const double ceiling = 0.58449 + 0.37106;
  struct Case {
    const char *name;
    double concentration;
    double expected;
    double tolerance;
  };
  const Case cases[] = {
      {"silent frame", 0.0, 0.5846, 1e-4},
      {"53 equal bands", 1.0, 0.5866, 1e-4},
      {"one band alone", std::sqrt(53.0), 0.95555, 1e-6},
  };
  for (const Case &c : cases) {
    const double e = pq::ecma_roughness_exponent(c.concentration);
    EXPECT_NEAR(e, c.expected, c.tolerance) << c.name;
    EXPECT_GT(e, floor) << c.name;
    EXPECT_LT(e, ceiling) << c.name;
  }
  // The exponent rises with concentration.
  double previous = pq::ecma_roughness_exponent(0.0);
  for (int i = 1; i <= 80; ++i) {
    const double e = pq::ecma_roughness_exponent(0.1 * i);
    EXPECT_GE(e, previous);
    previous = e;
  }
}

TEST(EcmaRoughnessTransform, ConcentrationOfEqualSingleAndSilentFrames) {
  std::vector<double> frame(kEcmaBands, 0.0);
  EXPECT_EQ(pq::ecma_roughness_concentration(frame.data()), 0.0);
  frame[17] = 0.8;
  EXPECT_NEAR(pq::ecma_roughness_concentration(frame.data()), std::sqrt(53.0), 1e-14);
  for (double &v : frame) v = 0.25;
  EXPECT_NEAR(pq::ecma_roughness_concentration(frame.data()), 1.0, 1e-14);
}

// The calibration factor of the transform: what a frame of ones in every
// band becomes (1 to any power is 1). Its value is fixed by the reference
// sound's 1 asper (roughness_export_test).
double transform_of_ones() {
  std::vector<double> ones(kEcmaBands, 1.0);
  EXPECT_EQ(pq::ecma_transform_frames(ones.data(), 1), PQ_OK);
  for (double v : ones) EXPECT_EQ(v, ones[0]);
  return ones[0];
}

TEST(EcmaRoughnessTransform, PowerLawWithTheFramesExponentAndCalibration) {
  // One calibration factor for every frame, then a power law: one band
  // alone takes the exponent of the largest concentration, all bands equal
  // that of concentration 1.
  const double calibration = transform_of_ones();
  EXPECT_GT(calibration, 0.0);
  std::vector<double> single(kEcmaBands, 0.0);
  single[20] = 3.0;
  ASSERT_EQ(pq::ecma_transform_frames(single.data(), 1), PQ_OK);
  EXPECT_NEAR(single[20], calibration * std::pow(3.0, pq::ecma_roughness_exponent(std::sqrt(53.0))),
              1e-14);
  for (std::size_t z = 0; z < kEcmaBands; ++z) {
    if (z != 20) {
      EXPECT_EQ(single[z], 0.0) << z;
    }
  }
  std::vector<double> equal(kEcmaBands, 3.0);
  ASSERT_EQ(pq::ecma_transform_frames(equal.data(), 1), PQ_OK);
  EXPECT_NEAR(equal[0], calibration * std::pow(3.0, pq::ecma_roughness_exponent(1.0)), 1e-14);
}

TEST(EcmaRoughnessTransform, RisesFastAndFallsSlowly) {
  // All bands equal throughout, so the exponent stays that of Z = 1: the
  // level 1, then 2 from frame 10, then 1 again from frame 40.
  const std::size_t frame_count = 80;
  std::vector<double> frames(kEcmaBands * frame_count);
  for (std::size_t s = 0; s < frame_count; ++s) {
    const double v = (s >= 10 && s < 40) ? 2.0 : 1.0;
    for (std::size_t z = 0; z < kEcmaBands; ++z) frames[kEcmaBands * s + z] = v;
  }
  ASSERT_EQ(pq::ecma_transform_frames(frames.data(), frame_count), PQ_OK);
  const double e = pq::ecma_roughness_exponent(1.0);
  const double low = transform_of_ones();
  const double high = low * std::pow(2.0, e);
  const double rise = std::exp(-0.32);  // per frame: 62.5 ms at 50 frames/s
  const double fall = std::exp(-0.04);  // per frame: 0.5 s
  const double at_39 = high + (low - high) * std::pow(rise, 30.0);
  for (std::size_t s = 0; s < frame_count; ++s) {
    double expected = low;
    if (s >= 10 && s < 40) {
      expected = high + (low - high) * std::pow(rise, static_cast<double>(s - 9));
    } else if (s >= 40) {
      expected = low + (at_39 - low) * std::pow(fall, static_cast<double>(s - 39));
    }
    for (std::size_t z = 0; z < kEcmaBands; z += 13) {
      EXPECT_NEAR(frames[kEcmaBands * s + z], expected, 1e-14) << "frame " << s;
    }
  }
}

TEST(EcmaRoughnessTransform, SilenceStaysZeroAndANonFiniteValueFails) {
  const std::size_t frame_count = 4;
  std::vector<double> frames(kEcmaBands * frame_count, 0.0);
  ASSERT_EQ(pq::ecma_transform_frames(frames.data(), frame_count), PQ_OK);
  for (double v : frames) EXPECT_EQ(v, 0.0);

  for (double &v : frames) v = 0.5;
  frames[kEcmaBands * 2 + 5] = std::numeric_limits<double>::infinity();
  EXPECT_EQ(pq::ecma_transform_frames(frames.data(), frame_count), PQ_ERR_NUMERICAL);
  // The frames before the failing one are transformed already; the one
  // after it is untouched.
  const double b = transform_of_ones() * std::pow(0.5, pq::ecma_roughness_exponent(1.0));
  EXPECT_NEAR(frames[0], b, 1e-15);
  EXPECT_NEAR(frames[kEcmaBands + 52], b, 1e-15);
  EXPECT_EQ(frames[kEcmaBands * 3], 0.5);
}

}  // namespace
