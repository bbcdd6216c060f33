// Roughness after Daniel and Weber through its one-shot exports.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/fft.h"
#include "plain_roughness.h"
#include "psyquant.h"
#include "roughness_dw/dw_model.h"
#include "test_signals.h"

namespace {

constexpr std::size_t kFrame = 9600;
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kUntouched = -12345.0;
constexpr std::size_t kUntouchedCount = 777;

// The reference sound of the model: a 1 kHz carrier 100 % modulated at
// 70 Hz, with an overall RMS of 0.02 Pa (60 dB). The mean square of
// (1 + sin m) sin c is (1 + 1/2) / 2 = 3/4.
std::vector<double> reference_sound(std::size_t count, double carrier_phase,
                                    double modulation_phase, double modulation_hz = 70.0) {
  return pq_test::am_tone(1000.0, modulation_hz, 60.0, count, carrier_phase, modulation_phase);
}

// Roughness of every frame; fails the test on a non-zero status.
std::vector<double> roughness_of(const std::vector<double> &signal) {
  std::size_t frames = 0;
  EXPECT_EQ(pq_roughness_frame_count(signal.size(), PQ_SAMPLE_RATE, &frames), PQ_OK);
  std::vector<double> values(frames, kUntouched);
  std::size_t written = 0;
  EXPECT_EQ(pq_roughness_dw(signal.data(), signal.size(), PQ_SAMPLE_RATE, values.data(),
                            values.size(), &written),
            PQ_OK);
  EXPECT_EQ(written, frames);
  return values;
}

TEST(RoughnessDw, FrameCount) {
  struct Case {
    std::size_t count;
    int rate;
    pq_status status;
    std::size_t frames;
  };
  const Case cases[] = {
      {9599, 48000, PQ_ERR_INPUT_TOO_SHORT, kUntouchedCount},
      {9600, 48000, PQ_OK, 1},
      {14399, 48000, PQ_OK, 1},
      {14400, 48000, PQ_OK, 2},
      {48000, 48000, PQ_OK, 9},
      {2147483647, 48000, PQ_OK, (2147483647 - 9600) / 4800 + 1},
      {std::size_t{1} << 31, 48000, PQ_ERR_SIZE_OVERFLOW, kUntouchedCount},
      {0, 48000, PQ_ERR_INPUT_TOO_SHORT, kUntouchedCount},
      // The rate is tested before the length, the upper bound before the lower.
      {100, 44100, PQ_ERR_INVALID_SAMPLE_RATE, kUntouchedCount},
      {SIZE_MAX, 0, PQ_ERR_INVALID_SAMPLE_RATE, kUntouchedCount},
  };
  for (const Case &c : cases) {
    std::size_t frames = kUntouchedCount;
    EXPECT_EQ(pq_roughness_frame_count(c.count, c.rate, &frames), c.status) << c.count;
    EXPECT_EQ(frames, c.frames) << c.count;
  }
  EXPECT_EQ(pq_roughness_frame_count(9600, 44100, nullptr), PQ_ERR_NULL_POINTER);
}

TEST(RoughnessDw, StatusesInTheOrderOfTheChecks) {
  std::vector<double> good(14400, 0.0);  // two frames
  std::vector<double> with_nan = good;
  with_nan[14399] = kNan;
  std::vector<double> with_inf = good;
  with_inf[0] = -kInf;
  std::vector<double> behind_last_frame(14500, 0.0);
  behind_last_frame[14450] = kInf;  // behind the last frame: never analysed, still refused
  const double *none = nullptr;
  struct Case {
    const char *what;
    const double *signal;
    std::size_t count;
    int rate;
    bool null_output;
    bool null_frames;
    std::size_t capacity;
    pq_status status;
    std::size_t frames;  // expected behind `frames` afterwards
  };
  const Case cases[] = {
      {"null signal", none, 14400, 44100, false, false, 2, PQ_ERR_NULL_POINTER, kUntouchedCount},
      {"null output", good.data(), 14400, 48000, true, false, 2, PQ_ERR_NULL_POINTER,
       kUntouchedCount},
      {"null frames", good.data(), 14400, 48000, false, true, 2, PQ_ERR_NULL_POINTER,
       kUntouchedCount},
      {"rate before length", good.data(), 100, 44100, false, false, 2, PQ_ERR_INVALID_SAMPLE_RATE,
       kUntouchedCount},
      {"too long", good.data(), std::size_t{1} << 31, 48000, false, false, 2, PQ_ERR_SIZE_OVERFLOW,
       kUntouchedCount},
      {"too short", good.data(), 9599, 48000, false, false, 2, PQ_ERR_INPUT_TOO_SHORT,
       kUntouchedCount},
      {"capacity before samples", with_nan.data(), 14400, 48000, false, false, 0,
       PQ_ERR_OUTPUT_TOO_SMALL, 2},
      {"capacity one short", good.data(), 14400, 48000, false, false, 1, PQ_ERR_OUTPUT_TOO_SMALL,
       2},
      {"NaN", with_nan.data(), 14400, 48000, false, false, 2, PQ_ERR_NON_FINITE_INPUT,
       kUntouchedCount},
      {"infinity", with_inf.data(), 14400, 48000, false, false, 2, PQ_ERR_NON_FINITE_INPUT,
       kUntouchedCount},
      {"infinity behind the last frame", behind_last_frame.data(), 14500, 48000, false, false, 2,
       PQ_ERR_NON_FINITE_INPUT, kUntouchedCount},
  };
  for (const Case &c : cases) {
    std::vector<double> output(3, kUntouched);
    std::size_t frames = kUntouchedCount;
    const pq_status status =
        pq_roughness_dw(c.signal, c.count, c.rate, c.null_output ? nullptr : output.data(),
                        c.capacity, c.null_frames ? nullptr : &frames);
    EXPECT_EQ(status, c.status) << c.what;
    EXPECT_EQ(frames, c.frames) << c.what;
    for (double v : output) EXPECT_EQ(v, kUntouched) << c.what;
  }
}

// Samples so large that the spectrum overflows: a numerical failure, with
// nothing written.
TEST(RoughnessDw, OverflowingSpectrumIsANumericalFailure) {
  const std::vector<double> huge(kFrame, 1e300);
  double value = kUntouched;
  std::size_t frames = kUntouchedCount;
  EXPECT_EQ(pq_roughness_dw(huge.data(), huge.size(), PQ_SAMPLE_RATE, &value, 1, &frames),
            PQ_ERR_NUMERICAL);
  EXPECT_EQ(value, kUntouched);
  EXPECT_EQ(frames, kUntouchedCount);
}

TEST(RoughnessDw, SilenceIsExactlyZero) {
  const std::vector<double> zeros(3 * 4800 + 9600 + 100, 0.0);
  const std::vector<double> values = roughness_of(zeros);
  ASSERT_EQ(values.size(), 4u);
  for (double v : values) {
    EXPECT_EQ(v, 0.0);
    EXPECT_FALSE(std::signbit(v));
  }
}

TEST(RoughnessDw, ReferenceSoundIsOneAsper) {
  struct Phases {
    double carrier, modulation;
  };
  const Phases phases[] = {{0.0, 0.0}, {1.0, 0.7}, {2.5, 3.0}, {4.0, 4.4}, {0.3, 5.9}};
  for (const Phases &p : phases) {
    // The RMS over a frame is 0.02 Pa: a frame holds whole periods of the
    // carrier, the modulation and the side bands.
    const std::vector<double> sound = reference_sound(3 * 4800 + 9600, p.carrier, p.modulation);
    double energy = 0.0;
    for (std::size_t i = 0; i < kFrame; ++i) energy += sound[i] * sound[i];
    ASSERT_NEAR(std::sqrt(energy / kFrame), 0.02, 1e-12);
    for (double v : roughness_of(sound))
      EXPECT_NEAR(v, 1.0, 1e-4) << p.carrier << " " << p.modulation;
  }
}

TEST(RoughnessDw, UnmodulatedToneIsHardlyRough) {
  for (double phase : {0.0, 1.3}) {
    for (double v : roughness_of(pq_test::sine(1000.0, 60.0, 2 * kFrame, phase))) {
      EXPECT_GE(v, 0.0);
      EXPECT_LT(v, 0.001);
    }
  }
}

// Roughness is a band-pass over modulation frequency: slow and fast
// modulations are less rough than 70 Hz, and roughness grows with level.
TEST(RoughnessDw, RoughnessPeaksAtMediumModulationFrequencies) {
  const double at_70 = roughness_of(reference_sound(kFrame, 0.0, 0.0, 70.0))[0];
  const double at_10 = roughness_of(reference_sound(kFrame, 0.0, 0.0, 10.0))[0];
  const double at_250 = roughness_of(reference_sound(kFrame, 0.0, 0.0, 250.0))[0];
  EXPECT_LT(at_10, 0.5 * at_70);
  EXPECT_LT(at_250, 0.5 * at_70);
  std::vector<double> louder = reference_sound(kFrame, 0.0, 0.0, 70.0);
  for (double &v : louder) v *= std::pow(10.0, 10.0 / 20.0);
  EXPECT_GT(roughness_of(louder)[0], at_70);
}

TEST(RoughnessDw, ValuesAreFiniteAndNotNegative) {
  const std::size_t count = 2 * kFrame;
  const std::vector<double> signals[] = {
      pq_test::benchmark_sound(count),     pq_test::white_noise(40.0, count, 3),
      pq_test::pink_noise(90.0, count, 5), pq_test::sine(18000.0, 100.0, count),
      pq_test::sine(50.0, 130.0, count),   pq_test::sine(3000.0, 0.0, count),
  };
  for (const std::vector<double> &signal : signals) {
    for (double v : roughness_of(signal)) {
      EXPECT_TRUE(std::isfinite(v));
      EXPECT_GE(v, 0.0);
    }
  }
}

// The library skips channels without excitation, ends its slope walks early
// and forms several sums side by side; none of this may change a bit of the
// result against the plain evaluation of every channel and every sum.
TEST(RoughnessDw, ShortcutsChangeNoBit) {
  pq::dw_model model{};
  ASSERT_EQ(pq::dw_model_build(model), PQ_OK);
  pq::cfft_plan plan = pq::make_cfft_plan(kFrame);
  ASSERT_NE(plan, nullptr);
  std::vector<double> loud_pair = pq_test::sine(200.0, 130.0, kFrame);
  const std::vector<double> high = pq_test::sine(18500.0, 90.0, kFrame, 0.4);
  for (std::size_t i = 0; i < kFrame; ++i) loud_pair[i] += high[i];
  const std::vector<double> signals[] = {
      pq_test::benchmark_sound(kFrame),
      reference_sound(kFrame, 0.5, 1.5),
      pq_test::white_noise(30.0, kFrame, 11),
      pq_test::sine(50.0, 70.0, kFrame),
      loud_pair,
  };
  for (const std::vector<double> &signal : signals) {
    double plain = kUntouched;
    ASSERT_TRUE(pq_test::plain_frame_roughness(model, plan, signal.data(), &plain));
    EXPECT_EQ(roughness_of(signal)[0], plain);
  }
  pq::destroy_cfft_plan(plan);
}

}  // namespace
