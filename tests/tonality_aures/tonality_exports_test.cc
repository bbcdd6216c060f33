// The two exports of the Aures tonality: frame counts, the order of the
// argument checks, what a failure leaves alone, and whole-signal behaviour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

#include "loudness/third_octave_levels.h"
#include "psyquant.h"
#include "test_signals.h"

namespace {

constexpr std::size_t kFrame = 12000;
constexpr std::size_t kHop = 6000;
constexpr double kSentinel = -12345.0;
constexpr std::size_t kFramesSentinel = 987654321;

struct FrameCountCase {
  std::size_t count;
  int sample_rate;
  pq_status status;
  std::size_t frames;
};

TEST(TonalityFrameCount, FollowsTheFrameGridAndTestsInOrder) {
  const FrameCountCase cases[] = {
      {11999, 48000, PQ_ERR_INPUT_TOO_SHORT, kFramesSentinel},
      {12000, 48000, PQ_OK, 1},
      {17999, 48000, PQ_OK, 1},
      {18000, 48000, PQ_OK, 2},
      {2147483647, 48000, PQ_OK, 357912},
      {2147483648ULL, 48000, PQ_ERR_SIZE_OVERFLOW, kFramesSentinel},
      {0, 48000, PQ_ERR_INPUT_TOO_SHORT, kFramesSentinel},
      // The rate is tested before the length, in both directions.
      {100, 44100, PQ_ERR_INVALID_SAMPLE_RATE, kFramesSentinel},
      {2147483648ULL, 44100, PQ_ERR_INVALID_SAMPLE_RATE, kFramesSentinel},
  };
  for (const FrameCountCase &c : cases) {
    std::size_t frames = kFramesSentinel;
    EXPECT_EQ(pq_tonality_frame_count(c.count, c.sample_rate, &frames), c.status) << c.count;
    EXPECT_EQ(frames, c.frames) << c.count;
  }
  EXPECT_EQ(pq_tonality_frame_count(12000, 44100, nullptr), PQ_ERR_NULL_POINTER);
}

// Calls the export with the given arguments and checks that a failure
// leaves both outputs alone (frames only written on status 7).
struct CallCase {
  const char *what;
  bool null_signal;
  bool null_tonality;
  bool null_frames;
  std::size_t count;
  int sample_rate;
  int sound_field;
  std::size_t capacity_less;  // capacity = frames - capacity_less
  bool nan_sample;
  pq_status status;
};

TEST(TonalityAures, ArgumentChecksComeInTheirOrder) {
  const CallCase cases[] = {
      {"null frames wins over everything", false, false, true, 18000, 48000, 0, 0, false,
       PQ_ERR_NULL_POINTER},
      {"null tonality", false, true, false, 18000, 44100, 2, 0, true, PQ_ERR_NULL_POINTER},
      {"null signal before the rate", true, false, false, 18000, 44100, 2, 0, false,
       PQ_ERR_NULL_POINTER},
      {"rate before the sound field", false, false, false, 18000, 44100, 2, 0, false,
       PQ_ERR_INVALID_SAMPLE_RATE},
      {"length before the sound field", false, false, false, 11999, 48000, 2, 0, false,
       PQ_ERR_INPUT_TOO_SHORT},
      {"sound field", false, false, false, 18000, 48000, 2, 0, false, PQ_ERR_INVALID_SOUND_FIELD},
      {"negative sound field", false, false, false, 18000, 48000, -1, 0, false,
       PQ_ERR_INVALID_SOUND_FIELD},
      {"capacity before the samples", false, false, false, 18000, 48000, 0, 1, true,
       PQ_ERR_OUTPUT_TOO_SMALL},
      {"a NaN sample", false, false, false, 18000, 48000, 1, 0, true, PQ_ERR_NON_FINITE_INPUT},
  };
  for (const CallCase &c : cases) {
    std::vector<double> signal(c.count, 0.0);
    if (c.nan_sample) signal[c.count / 2] = std::numeric_limits<double>::quiet_NaN();
    std::size_t needed = 0;
    const bool counted = pq_tonality_frame_count(c.count, 48000, &needed) == PQ_OK;
    std::vector<double> out(4, kSentinel);
    std::size_t frames = kFramesSentinel;
    const pq_status status = pq_tonality_aures(
        c.null_signal ? nullptr : signal.data(), c.count, c.sample_rate, c.sound_field,
        c.null_tonality ? nullptr : out.data(), counted ? needed - c.capacity_less : 4,
        c.null_frames ? nullptr : &frames);
    EXPECT_EQ(status, c.status) << c.what;
    EXPECT_EQ(frames, status == PQ_ERR_OUTPUT_TOO_SMALL ? needed : kFramesSentinel) << c.what;
    for (double v : out) EXPECT_EQ(v, kSentinel) << c.what;
  }
}

std::vector<double> run(const std::vector<double> &signal, pq_status expected = PQ_OK,
                        int sound_field = PQ_FIELD_FREE) {
  std::size_t frames = 0;
  EXPECT_EQ(pq_tonality_frame_count(signal.size(), 48000, &frames), PQ_OK);
  std::vector<double> out(frames, kSentinel);
  std::size_t written = kFramesSentinel;
  EXPECT_EQ(pq_tonality_aures(signal.data(), signal.size(), 48000, sound_field, out.data(),
                              out.size(), &written),
            expected);
  EXPECT_EQ(written, expected == PQ_OK ? frames : kFramesSentinel);
  if (expected != PQ_OK) {
    for (double v : out) EXPECT_EQ(v, kSentinel);
  }
  return out;
}

TEST(TonalityAures, SilenceHasNoTonality) {
  const std::vector<double> values = run(std::vector<double>(18000, 0.0));
  ASSERT_EQ(values.size(), 2u);
  for (double v : values) {
    EXPECT_EQ(v, 0.0);
    EXPECT_FALSE(std::signbit(v));
  }
}

// A huge steady offset has no tonal component either, so its frames are 0
// without any loudness being computed: the loudness model would refuse the
// frame (its low bands lie far above 120 dB).
TEST(TonalityAures, FramesWithoutComponentsNeedNoLoudness) {
  const std::vector<double> offset(kFrame, 1e50);
  const std::vector<double> values = run(offset);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0], 0.0);

  std::vector<double> windowed(kFrame);
  for (std::size_t i = 0; i < kFrame; ++i) {
    const double hann = i == 0 ? 0.0 : 0.5 - 0.5 * std::cos(i * 6.283185307179586 / 11999.0);
    windowed[i] = hann * offset[i];
  }
  double levels[PQ_THIRD_OCTAVE_BANDS];
  ASSERT_EQ(pq::third_octave_levels(windowed.data(), kFrame, 600, levels), PQ_OK);
  double loudness = 0.0;
  EXPECT_NE(
      pq_loudness_from_levels(levels, PQ_THIRD_OCTAVE_BANDS, PQ_FIELD_FREE, &loudness, nullptr, 0),
      PQ_OK);
}

TEST(TonalityAures, SamplesAfterTheLastFrameChangeNothing) {
  const std::size_t count = kFrame + 2 * kHop;
  const std::vector<double> base = pq_test::benchmark_sound(count);
  const std::vector<double> reference = run(base);
  ASSERT_EQ(reference.size(), 3u);
  for (std::size_t extra : {std::size_t{1}, std::size_t{5999}}) {
    std::vector<double> longer = base;
    const std::vector<double> tail = pq_test::white_noise(90.0, extra, 3);
    longer.insert(longer.end(), tail.begin(), tail.end());
    const std::vector<double> values = run(longer);
    ASSERT_EQ(values.size(), reference.size());
    EXPECT_EQ(std::memcmp(values.data(), reference.data(), values.size() * sizeof(double)), 0);

    longer.back() = std::numeric_limits<double>::quiet_NaN();
    run(longer, PQ_ERR_NON_FINITE_INPUT);
  }
}

// Frames share the working memory of a call but nothing else: each value
// equals, to the bit, that of its 12000 samples analysed alone.
TEST(TonalityAures, FramesAreIndependent) {
  std::vector<double> signal = pq_test::benchmark_sound(kFrame + 3 * kHop);
  // Silence in frame 1's second half, a bare tone later: frames that differ.
  for (std::size_t i = kFrame; i < kFrame + kHop; ++i) signal[i] = 0.0;
  const std::vector<double> tone = pq_test::sine(440.0, 50.0, kFrame);
  std::copy(tone.begin(), tone.end(), signal.begin() + 3 * kHop);
  const std::vector<double> together = run(signal);
  ASSERT_EQ(together.size(), 4u);
  for (std::size_t k = 0; k < together.size(); ++k) {
    const std::vector<double> alone(signal.begin() + k * kHop, signal.begin() + k * kHop + kFrame);
    const std::vector<double> value = run(alone);
    EXPECT_EQ(std::memcmp(&value[0], &together[k], sizeof(double)), 0) << k;
  }
}

TEST(TonalityAures, ToneIsMoreTonalThanNoise) {
  const std::vector<double> tone = pq_test::sine(1000.0, 60.0, kFrame + kHop);
  const std::vector<double> noise = pq_test::pink_noise(60.0, kFrame + kHop, 11);
  const std::vector<double> tone_values = run(tone);
  const std::vector<double> noise_values = run(noise);
  for (std::size_t k = 0; k < tone_values.size(); ++k) {
    EXPECT_GT(tone_values[k], 0.5) << k;
    EXPECT_GT(tone_values[k], 2.0 * noise_values[k]) << k;
    EXPECT_GE(noise_values[k], 0.0) << k;
  }
}

// The model is calibrated so that a 1 kHz tone of 60 dB has the tonality 1;
// away from the middle frequencies the frequency weighting lowers it.
TEST(TonalityAures, ReferenceToneHasTonalityOne) {
  const double reference = run(pq_test::sine(1000.0, 60.0, kFrame))[0];
  EXPECT_NEAR(reference, 1.0, 1e-3);
  for (double frequency_hz : {125.0, 4000.0}) {
    const double value = run(pq_test::sine(frequency_hz, 60.0, kFrame))[0];
    EXPECT_GT(value, 0.5) << frequency_hz;
    EXPECT_LT(value, reference - 0.1) << frequency_hz;
  }
}

TEST(TonalityAures, SoundFieldReachesOnlyTheLoudnessRatio) {
  std::vector<double> tone = pq_test::sine(500.0, 60.0, kFrame);
  const std::vector<double> noise = pq_test::pink_noise(60.0, kFrame, 5);
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] += noise[i];
  const std::vector<double> free_field = run(tone, PQ_OK, PQ_FIELD_FREE);
  const std::vector<double> diffuse = run(tone, PQ_OK, PQ_FIELD_DIFFUSE);
  ASSERT_EQ(free_field.size(), 1u);
  EXPECT_GT(free_field[0], 0.0);
  EXPECT_GT(diffuse[0], 0.0);
  EXPECT_NE(free_field[0], diffuse[0]);
  // Silence stays exactly 0 in either field: no loudness is involved.
  EXPECT_EQ(run(std::vector<double>(kFrame, 0.0), PQ_OK, PQ_FIELD_DIFFUSE)[0], 0.0);
}

TEST(TonalityAures, TooLoudAtLowFrequenciesIsANumericalFailure) {
  // 125 dB at 100 Hz: a tonal component, whose loudness the ISO 532-1
  // model refuses (a low band above 120 dB). The quiet first frame is not
  // enough to write anything.
  std::vector<double> signal(kFrame + kHop, 0.0);
  const std::vector<double> tone = pq_test::sine(100.0, 125.0, kFrame);
  std::copy(tone.begin(), tone.end(), signal.begin() + kHop);
  run(signal, PQ_ERR_NUMERICAL);
}

TEST(TonalityAures, OverflowingSpectrumIsANumericalFailure) {
  std::vector<double> signal(kFrame, 0.0);
  signal[kFrame / 2] = 1e300;  // finite, but its bin powers are not
  run(signal, PQ_ERR_NUMERICAL);
}

}  // namespace
