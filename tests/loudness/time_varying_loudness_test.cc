// Time-varying loudness: frame counting, causality and time invariance on
// the frame grid, calibration and settling, level steps and decay,
// agreement with the stationary loudness, and the order of the argument
// checks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "loudness/third_octave_levels.h"
#include "psyquant.h"
#include "test_signals.h"

namespace {

// Output buffers are filled with this value before each call, so an element that still holds it
// was never written.
constexpr double kSentinel = -12345.0;
// Differs from both 0 and the real frame counts in these tests, so a count left untouched can be
// told from one that was set.
constexpr std::size_t kFrameSentinel = 777;
constexpr int kRate = PQ_SAMPLE_RATE;
constexpr std::size_t kOneSecond = 48000;
// One frame step is 96 samples, or 2 ms at 48000 samples per second, which gives 500 frames per
// second.
constexpr std::size_t kFrameSamples = 96;

// Results of one run: one loudness per frame, and 240 pattern values per frame laid end to end, so
// frame f starts at specific[240 * f].
struct Series {
  std::vector<double> loudness;
  std::vector<double> specific;
};

// Asks for the frame count first and sizes both buffers to exactly that, so every successful run
// also tests the smallest accepted capacities. EXPECT is used because the ASSERT macros need a
// function returning void; after a failure the returned series may still hold sentinels.
Series time_loudness(const std::vector<double> &signal, int field = PQ_FIELD_FREE) {
  std::size_t frames = 0;
  EXPECT_EQ(pq_loudness_time_frame_count(signal.size(), kRate, &frames), PQ_OK);
  Series s{std::vector<double>(frames, kSentinel), std::vector<double>(240 * frames, kSentinel)};
  std::size_t written = kFrameSentinel;
  EXPECT_EQ(pq_loudness_time(signal.data(), signal.size(), kRate, field, s.loudness.data(),
                             s.loudness.size(), s.specific.data(), s.specific.size(), &written),
            PQ_OK);
  EXPECT_EQ(written, frames);
  return s;
}

std::vector<double> concatenate(std::vector<double> a, const std::vector<double> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(LoudnessTimeFrameCount, CountsAndChecks) {
  // The frame count is (count - 1) / 96 + 1 in integer division: 96 samples give 95 / 96 + 1 = 1
  // and 97 give 96 / 96 + 1 = 2. The rows at 44100 also carry a bad length, which shows that the
  // rate is tested before the length.
  struct Case {
    std::size_t count;
    int rate;
    pq_status expected;
    std::size_t frames;
  } cases[] = {
      {1, kRate, PQ_OK, 1},
      {96, kRate, PQ_OK, 1},
      {97, kRate, PQ_OK, 2},
      {48000, kRate, PQ_OK, 500},
      {PQ_MAX_SAMPLES, kRate, PQ_OK, (PQ_MAX_SAMPLES - 1) / 96 + 1},
      {0, 44100, PQ_ERR_INVALID_SAMPLE_RATE, kFrameSentinel},
      {PQ_MAX_SAMPLES + 1, 44100, PQ_ERR_INVALID_SAMPLE_RATE, kFrameSentinel},
      {PQ_MAX_SAMPLES + 1, kRate, PQ_ERR_SIZE_OVERFLOW, kFrameSentinel},
      {0, kRate, PQ_ERR_INPUT_TOO_SHORT, kFrameSentinel},
  };
  for (const Case &c : cases) {
    std::size_t frames = kFrameSentinel;
    EXPECT_EQ(pq_loudness_time_frame_count(c.count, c.rate, &frames), c.expected) << c.count;
    // A failed count leaves the output as it was, whereas pq_loudness_time sets its frame count
    // even when it fails.
    EXPECT_EQ(frames, c.frames) << c.count;
  }
  // Length and rate are invalid here too, so this result shows that the null pointer is tested
  // first.
  EXPECT_EQ(pq_loudness_time_frame_count(0, 0, nullptr), PQ_ERR_NULL_POINTER);
}

TEST(LoudnessTime, SilenceStaysAtZero) {
  const Series s = time_loudness(std::vector<double>(1000, 0.0));
  ASSERT_EQ(s.loudness.size(), 11u);
  // The comparison is exact: no offset or rounding residue may appear when the input is all zeros.
  for (double v : s.loudness) EXPECT_EQ(v, 0.0);
  for (double v : s.specific) EXPECT_EQ(v, 0.0);
}

// Frame f reads the model after sample 96 f: the first frame already sees
// the first sample, and no frame sees a sample after its own.
TEST(LoudnessTime, EachFrameSeesTheSamplesUpToItsOwn) {
  const std::vector<double> noise = pq_test::pink_noise(80.0, 2000, 21);
  std::vector<double> click(200, 0.0);
  // Frame 0 has taken in sample 0 alone, so its loudness can be above zero only if the model is
  // read after that sample and not before it.
  click[0] = 10.0;
  EXPECT_GT(time_loudness(click).loudness[0], 0.0);
  const std::size_t kept_frames = 8;
  std::vector<double> changed = noise;
  // The first sample that frame 7 must not see is 96 * 7 + 1 = 673, since that frame reads after
  // sample 672. Frame 8 reads after sample 768 and so takes in 96 changed samples.
  const std::size_t first_changed = kFrameSamples * (kept_frames - 1) + 1;
  for (std::size_t i = first_changed; i < changed.size(); ++i) changed[i] *= -0.5;
  const Series before = time_loudness(noise);
  const Series after = time_loudness(changed);
  for (std::size_t f = 0; f < kept_frames; ++f) {
    // Exact equality is intended, because the samples up to this frame are identical and a
    // tolerance could hide a small look-ahead.
    EXPECT_EQ(after.loudness[f], before.loudness[f]) << f;
  }
  EXPECT_NE(after.loudness[kept_frames], before.loudness[kept_frames]);
}

// The model does not change with time: starting a sound whole frames
// later, after silence, delays its loudness and its patterns by exactly
// those frames.
TEST(LoudnessTime, DelayingBySomeFramesDelaysTheSeries) {
  const std::vector<double> sound = pq_test::benchmark_sound(4800);
  const Series original = time_loudness(sound);
  // Only whole-frame delays keep the sound on the same grid. With 7 frames, 672 zeros precede 4800
  // samples, so 5472 samples give 57 frames against the original 50.
  for (std::size_t delay_frames : {std::size_t{1}, std::size_t{7}}) {
    const Series delayed =
        time_loudness(concatenate(std::vector<double>(delay_frames * kFrameSamples, 0.0), sound));
    ASSERT_EQ(delayed.loudness.size(), original.loudness.size() + delay_frames);
    for (std::size_t f = 0; f < delay_frames; ++f) EXPECT_EQ(delayed.loudness[f], 0.0) << f;
    const std::vector<double> shifted(delayed.loudness.begin() + delay_frames,
                                      delayed.loudness.end());
    // Bitwise agreement holds only if leading silence leaves the model state exactly as it was at
    // the start.
    EXPECT_EQ(shifted, original.loudness) << delay_frames;
    const std::vector<double> shifted_specific(delayed.specific.begin() + 240 * delay_frames,
                                               delayed.specific.end());
    EXPECT_EQ(shifted_specific, original.specific) << delay_frames;
  }
}

TEST(LoudnessTime, OneKilohertzSineAtFortyDecibelsSettlesAtOneSone) {
  const Series s = time_loudness(pq_test::sine(1000.0, 40.0, kOneSecond));
  ASSERT_EQ(s.loudness.size(), 500u);
  EXPECT_EQ(s.loudness[0], 0.0);
  // At 2 ms per frame, frame 150 lies 300 ms after the onset and frame 250 lies 500 ms after it.
  EXPECT_GT(s.loudness[150], 0.99);
  for (std::size_t f = 250; f < 500; ++f) EXPECT_NEAR(s.loudness[f], 1.000, 0.001) << f;
  // The rise is monotonic while the tone builds up.
  for (std::size_t f = 1; f < 100; ++f) EXPECT_GE(s.loudness[f], s.loudness[f - 1]) << f;
}

// Stationary loudness of the second half of a signal, once the filters have
// settled after the onset (which the mean square of the whole signal would
// otherwise include, most of all in the slow low bands).
double settled_stationary(const std::vector<double> &signal, int field,
                          std::vector<double> &pattern) {
  std::vector<double> levels(28);
  // The third argument starts the averaging at the middle of the signal, leaving the onset out of
  // the mean square.
  EXPECT_EQ(pq::third_octave_levels(signal.data(), signal.size(), signal.size() / 2, levels.data()),
            PQ_OK);
  double loudness = kSentinel;
  pattern.assign(240, kSentinel);
  EXPECT_EQ(pq_loudness_from_levels(levels.data(), 28, field, &loudness, pattern.data(), 240),
            PQ_OK);
  return loudness;
}

TEST(LoudnessTime, SteadySoundsSettleAtTheirStationaryLoudness) {
  struct Case {
    double frequency_hz;
    double level_db;
    int field;
  } cases[] = {{250.0, 70.0, PQ_FIELD_FREE},
               {1000.0, 60.0, PQ_FIELD_DIFFUSE},
               {4000.0, 50.0, PQ_FIELD_FREE}};
  for (const Case &c : cases) {
    // Half a second gives 24000 samples and 250 frames; the last frame is compared with the
    // stationary result.
    const std::vector<double> tone = pq_test::sine(c.frequency_hz, c.level_db, kOneSecond / 2);
    const Series s = time_loudness(tone, c.field);
    std::vector<double> stationary_pattern;
    const double stationary = settled_stationary(tone, c.field, stationary_pattern);
    EXPECT_NEAR(s.loudness.back(), stationary, 0.01 * stationary) << c.frequency_hz << " Hz";
    // The pattern of the settled tone matches the stationary pattern.
    const double *last = s.specific.data() + s.specific.size() - 240;
    for (std::size_t i = 0; i < 240; ++i) {
      // The added 0.05 puts a floor of 0.02 * 0.05 = 0.001 under the tolerance, so that entries at
      // or near zero do not demand an exact match.
      EXPECT_NEAR(last[i], stationary_pattern[i], 0.02 * (stationary_pattern[i] + 0.05)) << i;
    }
  }
}

TEST(LoudnessTime, TenDecibelStepDoublesLoudnessAndTheDecayFollowsTheOffset) {
  const std::size_t half = kOneSecond / 2;
  const std::vector<double> signal =
      concatenate(concatenate(pq_test::sine(1000.0, 60.0, half), pq_test::sine(1000.0, 70.0, half)),
                  std::vector<double>(half, 0.0));
  const Series s = time_loudness(signal);
  // Each part lasts 24000 / 96 = 250 frames, so the step falls at frame 250 and the offset at
  // frame 500. Frames 249 and 499 are the last ones before each change.
  const std::size_t frames_per_half = half / kFrameSamples;
  const double before = s.loudness[frames_per_half - 1];
  const double after = s.loudness[2 * frames_per_half - 1];
  // Ten decibels more should double the loudness in sones; ratios from 1.8 to 2.2 are accepted.
  EXPECT_NEAR(after / before, 2.0, 0.2);
  // From 20 ms after the offset (once the filters and the 3.5 ms branch
  // have caught up) the loudness only falls, and it has fallen below a
  // tenth within 0.2 s.
  for (std::size_t f = 2 * frames_per_half + 10; f < s.loudness.size(); ++f) {
    EXPECT_LE(s.loudness[f], s.loudness[f - 1]) << f;
  }
  // Frame 600 is 100 frames, or 200 ms, after the offset.
  EXPECT_LT(s.loudness[2 * frames_per_half + 100], 0.1 * after);
  // Half a second after the offset the decay must still be above zero, so it may not be cut off to
  // silence.
  EXPECT_GT(s.loudness.back(), 0.0);
}

TEST(LoudnessTime, TooSmallBuffersReportTheFrameCount) {
  const std::vector<double> signal(1000, 0.0);  // 11 frames
  const std::size_t frames_needed = 11;
  // The first two rows are each short by a single element in one buffer while the other is large
  // enough, so each capacity is tested separately.
  struct Case {
    std::size_t loudness_capacity;
    std::size_t specific_capacity;
    bool null_signal;
  } cases[] = {{frames_needed - 1, 240 * frames_needed, false},
               {frames_needed, 240 * frames_needed - 1, false},
               {0, 0, true}};  // the buffers are tested before the signal
  for (const Case &c : cases) {
    // The vectors have their full size even when a smaller capacity is passed, so a write past the
    // stated capacity shows up as a changed sentinel.
    std::vector<double> loudness(frames_needed, kSentinel);
    std::vector<double> specific(240 * frames_needed, kSentinel);
    std::size_t frames = kFrameSentinel;
    EXPECT_EQ(pq_loudness_time(c.null_signal ? nullptr : signal.data(), signal.size(), kRate,
                               PQ_FIELD_FREE, loudness.data(), c.loudness_capacity, specific.data(),
                               c.specific_capacity, &frames),
              PQ_ERR_OUTPUT_TOO_SMALL);
    // This failure reports the needed count so that a caller can allocate and retry; the failures
    // in the next test report 0.
    EXPECT_EQ(frames, frames_needed);
    for (double v : loudness) ASSERT_EQ(v, kSentinel);
    for (double v : specific) ASSERT_EQ(v, kSentinel);
  }
}

TEST(LoudnessTime, ChecksInOrderAndNothingWrittenOnFailure) {
  std::vector<double> signal(1000, 0.0);
  std::vector<double> with_nan = signal;
  // The last frame of 1000 samples reads after sample 960, so sample 999 affects no frame. It must
  // be rejected all the same, which means the whole input is checked.
  with_nan[999] = std::numeric_limits<double>::quiet_NaN();
  // The samples are finite and pass the input check, but their squares, 1e400, exceed the range of
  // a double.
  const std::vector<double> huge(1000, 1e200);  // band powers overflow
  // Most rows break several rules at once, and the expected status names the check that must come
  // first. The row that is too long passes a count far beyond the 1000 samples behind the pointer,
  // so it must be refused before any sample is read.
  struct Case {
    const char *name;
    const double *signal;
    std::size_t count;
    int rate;
    int field;
    bool give_loudness;
    bool give_specific;
    // Also sets the capacity of the pattern buffer, at 240 values per frame.
    std::size_t capacity_frames;
    pq_status expected;
  } cases[] = {
      {"rate before length", signal.data(), 0, 44100, 9, true, true, 11,
       PQ_ERR_INVALID_SAMPLE_RATE},
      {"too long", signal.data(), PQ_MAX_SAMPLES + 1, kRate, 9, true, true, 11,
       PQ_ERR_SIZE_OVERFLOW},
      {"empty before sound field", signal.data(), 0, kRate, 9, false, false, 0,
       PQ_ERR_INPUT_TOO_SHORT},
      {"sound field before buffers", signal.data(), 1000, kRate, -1, false, false, 0,
       PQ_ERR_INVALID_SOUND_FIELD},
      {"null loudness", signal.data(), 1000, kRate, 0, false, true, 0, PQ_ERR_NULL_POINTER},
      {"null specific", signal.data(), 1000, kRate, 0, true, false, 0, PQ_ERR_NULL_POINTER},
      {"staging size overflows before capacity", nullptr, PQ_MAX_SAMPLES, kRate, 0, true, true, 0,
       PQ_ERR_SIZE_OVERFLOW},
      {"null signal", nullptr, 1000, kRate, 0, true, true, 11, PQ_ERR_NULL_POINTER},
      {"non-finite sample", with_nan.data(), 1000, kRate, 1, true, true, 11,
       PQ_ERR_NON_FINITE_INPUT},
      {"overflowing band power", huge.data(), 1000, kRate, 0, true, true, 11, PQ_ERR_NUMERICAL},
  };
  for (const Case &c : cases) {
    std::vector<double> loudness(11, kSentinel);
    std::vector<double> specific(240 * 11, kSentinel);
    std::size_t frames = kFrameSentinel;
    EXPECT_EQ(pq_loudness_time(c.signal, c.count, c.rate, c.field,
                               c.give_loudness ? loudness.data() : nullptr, c.capacity_frames,
                               c.give_specific ? specific.data() : nullptr, 240 * c.capacity_frames,
                               &frames),
              c.expected)
        << c.name;
    EXPECT_EQ(frames, 0u) << c.name;
    // ASSERT stops at the first changed element instead of reporting up to 2640 of them.
    for (double v : loudness) ASSERT_EQ(v, kSentinel) << c.name;
    for (double v : specific) ASSERT_EQ(v, kSentinel) << c.name;
  }
  // With no place to store the frame count, the call must return the error without writing through
  // the null pointer.
  EXPECT_EQ(pq_loudness_time(signal.data(), 1000, kRate, 0, nullptr, 0, nullptr, 0, nullptr),
            PQ_ERR_NULL_POINTER);
}

}  // namespace
