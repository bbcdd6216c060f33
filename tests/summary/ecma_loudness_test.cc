// ECMA-418-2 loudness of the tonality frames: the calibration tone, growth
// with level, steady sounds, both output layouts, and the single values
// against the rules they are built from.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

#include "psyquant.h"
#include "test_signals.h"

namespace {

// Runs sounds through the one-shot tonal analysis, reduces the specific loudness plane to a series
// N(l) and that series to single values, and checks each stage. loudness_of() chains the three
// calls for the tests on real sounds, while synthetic patterns and series test the two reductions
// alone. The streaming analyser must reproduce the one-shot series bit for bit although its
// records have another layout. The first 57 frames count as settling, and the single values leave
// them out.
constexpr std::size_t kRecord = 5 * PQ_ECMA_BANDS;
// Frame 56 starts at sample 14336, just before 0.3 s, and frame 57 at 14592, the first one past
// it.
constexpr std::size_t kFirstSettledFrame = 57;  // 256 f >= 14400 samples
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Unlike ==, tells 0.0 from -0.0 and accepts identical NaNs.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Keeps every stage of one analysis, so that a test can compare the series as well as the single
// values.
struct EcmaLoudness {
  std::vector<double> planes;  // the five planes of the one-shot analysis
  std::vector<double> series;  // N(l), sone_HMS
  pq_ecma_loudness_values values{};
};

// The sound must reach past the settling frames, or the single values are refused as too short. A
// failed call is recorded, yet the function still returns what it has.
EcmaLoudness loudness_of(const std::vector<double> &x, pq_sound_field field = PQ_FIELD_FREE) {
  EcmaLoudness result;
  std::size_t frames = 0;
  EXPECT_EQ(pq_ecma_tonal_frame_count(x.size(), PQ_SAMPLE_RATE, &frames), PQ_OK);
  result.planes.resize(kRecord * frames);
  EXPECT_EQ(pq_ecma_tonal_analysis(x.data(), x.size(), PQ_SAMPLE_RATE, field, result.planes.data(),
                                   result.planes.size(), &frames),
            PQ_OK);
  result.series.resize(frames);
  // Planes lie one after another, so plane 4 starts at 212 * frames and its frames are 53 apart.
  const double *specific = result.planes.data() + PQ_ECMA_SPECIFIC_LOUDNESS * 53 * frames;
  EXPECT_EQ(pq_ecma_loudness_per_frame(specific, 53, frames, result.series.data(), frames), PQ_OK);
  EXPECT_EQ(pq_ecma_loudness_single_values(result.series.data(), frames, &result.values), PQ_OK);
  return result;
}

// 0.6 s: the 0.3 s of settling and 0.3 s of settled frames.
constexpr std::size_t kToneSamples = 28800;

TEST(EcmaLoudness, OfTheCalibrationToneIsOneSone) {
  // 1 kHz at 40 dB SPL, frontal free field: 1 sone_HMS.
  const EcmaLoudness n = loudness_of(pq_test::sine(1000.0, 40.0, kToneSamples));
  // The mean and N5 are both held to 1 %, since a steady tone should show no difference between
  // its average and its loudest frames.
  EXPECT_NEAR(n.values.mean, 1.0, 0.01);
  EXPECT_NEAR(n.values.n5, 1.0, 0.01);
}

TEST(EcmaLoudness, GrowsStrictlyWithLevel) {
  // 1 kHz from 20 to 100 dB: each 10 dB louder.
  double previous = 0.0;
  // Steps of 10.0 are exact in floating point, so the loop does reach 100 dB: nine levels.
  for (double level = 20.0; level <= 100.0; level += 10.0) {
    const EcmaLoudness n = loudness_of(pq_test::sine(1000.0, level, kToneSamples));
    EXPECT_GT(n.values.mean, previous) << level << " dB";
    previous = n.values.mean;
  }
}

TEST(EcmaLoudness, OfSteadySoundsIsConstantOnceSettled) {
  // A tone and a harmonic complex: every settled frame within 1 % of the
  // mean, and mean, N5, N10 and Nmax agree within 1 %.
  std::vector<double> complex(kToneSamples, 0.0);
  // Six partials from 250 to 1500 Hz at 55 dB each, together about 62.8 dB, spread the loudness
  // over several bands where the tone has one centre.
  for (int h = 1; h <= 6; ++h) {
    const std::vector<double> partial = pq_test::sine(250.0 * h, 55.0, kToneSamples);
    for (std::size_t i = 0; i < complex.size(); ++i) complex[i] += partial[i];
  }
  const std::vector<double> tone = pq_test::sine(1000.0, 60.0, kToneSamples);
  const std::vector<double> *sounds[] = {&tone, &complex};
  for (const std::vector<double> *x : sounds) {
    const EcmaLoudness n = loudness_of(*x);
    const double mean = n.values.mean;
    // Earlier frames still contain the onset and may lie far from the mean.
    for (std::size_t f = kFirstSettledFrame; f < n.series.size(); ++f) {
      EXPECT_NEAR(n.series[f], mean, 0.01 * mean) << "frame " << f;
    }
    EXPECT_NEAR(n.values.n5, mean, 0.01 * mean);
    EXPECT_NEAR(n.values.n10, mean, 0.01 * mean);
    EXPECT_NEAR(n.values.max, mean, 0.01 * mean);
  }
}

TEST(EcmaLoudness, RecordsOfTheAnalyserGiveTheBitsOfThePlanes) {
  // N(l) push by push from the analyser's records (stride 265) is N(l) of
  // the one-shot planes (stride 53), whatever the chunks.
  const std::vector<double> x = pq_test::pink_noise(60.0, 30000, 4);
  // The diffuse field is set here and in the settings below; the two must agree, or the paths
  // would filter the sound differently.
  const EcmaLoudness whole = loudness_of(x, PQ_FIELD_DIFFUSE);
  pq_stream_settings settings{};
  settings.sample_rate = PQ_SAMPLE_RATE;
  settings.sound_field = PQ_FIELD_DIFFUSE;
  pq_ecma_tonal_analyser *analyser = nullptr;
  ASSERT_EQ(pq_ecma_tonal_analyser_create(&settings, &analyser), PQ_OK);
  std::vector<double> streamed;
  // Room for all frames of the sound, so no push or finish can run out of output space.
  std::vector<double> records(kRecord * whole.series.size());
  // The records are overwritten by the next push, so each batch is reduced at once. A failing
  // ASSERT leaves only this lambda.
  const auto add_frames = [&](std::size_t frames) {
    if (frames == 0) return;
    std::vector<double> n(frames);
    ASSERT_EQ(pq_ecma_loudness_per_frame(records.data() + 53 * PQ_ECMA_SPECIFIC_LOUDNESS, kRecord,
                                         frames, n.data(), frames),
              PQ_OK);
    streamed.insert(streamed.end(), n.begin(), n.end());
  };
  std::size_t frames = 0;
  // 30000 samples make six chunks of 4999 and a last one of 6, which is too short to span a frame
  // step, so pushes of very unequal size are covered.
  for (std::size_t at = 0; at < x.size(); at += 4999) {
    const std::size_t chunk = std::min<std::size_t>(4999, x.size() - at);
    ASSERT_EQ(pq_ecma_tonal_analyser_push(analyser, x.data() + at, chunk, records.data(),
                                          records.size(), &frames),
              PQ_OK);
    add_frames(frames);
  }
  // Flushes the frames that wait for the end of the signal; the series would otherwise end early.
  ASSERT_EQ(pq_ecma_tonal_analyser_finish(analyser, records.data(), records.size(), &frames),
            PQ_OK);
  add_frames(frames);
  pq_ecma_tonal_analyser_destroy(&analyser);
  // Must stop the test on a mismatch, as the loop indexes both series by the streamed length.
  ASSERT_EQ(streamed.size(), whole.series.size());
  for (std::size_t f = 0; f < streamed.size(); ++f) {
    EXPECT_TRUE(same_bits(streamed[f], whole.series[f])) << f;
  }
}

TEST(EcmaLoudness, PerFrameIsHalfTheBandSumLikeTheRoughness) {
  // The bands lie 0.5 Bark_HMS apart for both: the same rule, the same bits.
  pq_test::Random random(17);
  const std::size_t frames = 40;
  std::vector<double> specific(53 * frames);
  // Both functions read the same dense values, so any difference in bits would come from the
  // summation itself.
  for (double &v : specific) v = 3.0 * random.uniform();
  std::vector<double> loudness(frames), roughness(frames);
  ASSERT_EQ(pq_ecma_loudness_per_frame(specific.data(), 53, frames, loudness.data(), frames),
            PQ_OK);
  ASSERT_EQ(pq_ecma_roughness_per_frame(specific.data(), frames, roughness.data(), frames), PQ_OK);
  for (std::size_t f = 0; f < frames; ++f) EXPECT_TRUE(same_bits(loudness[f], roughness[f])) << f;
  // A constant pattern c: 26.5 c.
  const std::vector<double> flat(53, 0.25);
  double n = 0.0;
  ASSERT_EQ(pq_ecma_loudness_per_frame(flat.data(), 53, 1, &n, 1), PQ_OK);
  // 53 * 0.25 = 13.25, and half of it is 6.625. All partial sums are exact in binary, so plain
  // equality is justified.
  EXPECT_EQ(n, 26.5 * 0.25);
}

TEST(EcmaLoudness, SingleValuesReadOnlyTheSettledFrames) {
  // Frames 0..56 (before 0.3 s) hold 100; the settled frames a ramp
  // 0, 1, ..., 99 with its largest value twice (the earlier one wins).
  std::vector<double> series(kFirstSettledFrame, 100.0);
  // With the repeated 99 there are 101 settled frames with the sum 5049 and a mean near 49.99. The
  // 100s before them exceed every settled value, so reading even one would show in the maximum.
  for (int v = 0; v < 100; ++v) series.push_back(v);
  series.push_back(99.0);
  pq_ecma_loudness_values values{};
  ASSERT_EQ(pq_ecma_loudness_single_values(series.data(), series.size(), &values), PQ_OK);
  const double *settled = series.data() + kFirstSettledFrame;
  const std::size_t count = series.size() - kFirstSettledFrame;
  double sum = 0.0;
  for (std::size_t i = 0; i < count; ++i) sum += settled[i];
  // The sum of these whole numbers is exact in any order, which leaves the single division as the
  // only rounding.
  EXPECT_TRUE(same_bits(values.mean, sum / static_cast<double>(count)));
  const double percents[] = {5.0, 10.0};
  double exceeded[2] = {};
  // Defines N5 and N10 through the general function applied to the settled part alone.
  ASSERT_EQ(pq_exceeded_values(settled, count, percents, 2, exceeded), PQ_OK);
  EXPECT_TRUE(same_bits(values.n5, exceeded[0]));
  EXPECT_TRUE(same_bits(values.n10, exceeded[1]));
  EXPECT_EQ(values.max, 99.0);
  // Frame numbers count from the start of the series, not from the settled part: 57 + 99 = 156,
  // which is 0.832 s. The later maximum would be 157.
  EXPECT_EQ(values.max_frame, kFirstSettledFrame + 99);
  EXPECT_EQ(values.max_time_s, 256.0 * (kFirstSettledFrame + 99) / 48000.0);
  // One settled frame: every value is that frame's.
  ASSERT_EQ(pq_ecma_loudness_single_values(series.data(), kFirstSettledFrame + 1, &values), PQ_OK);
  // Frame 57 holds 0, and the structure still carries the previous results, so the zeros prove
  // that the fields were written anew.
  EXPECT_EQ(values.mean, 0.0);
  EXPECT_EQ(values.n5, 0.0);
  EXPECT_EQ(values.max, 0.0);
  EXPECT_EQ(values.max_frame, kFirstSettledFrame);
}

// Both functions must leave their output alone when they refuse: the 7.0 in out and the 5.0 in
// values.mean would betray a write.
TEST(EcmaLoudness, RefusesBadInput) {
  std::vector<double> planes(53 * 60, 0.1);
  std::vector<double> out(60, 7.0);
  const double *in = planes.data();
  double *o = out.data();
  EXPECT_EQ(pq_ecma_loudness_per_frame(nullptr, 53, 60, o, 60), PQ_ERR_NULL_POINTER);
  EXPECT_EQ(pq_ecma_loudness_per_frame(in, 53, 60, nullptr, 60), PQ_ERR_NULL_POINTER);
  EXPECT_EQ(pq_ecma_loudness_per_frame(in, 52, 60, o, 60), PQ_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(pq_ecma_loudness_per_frame(in, 53, 60, o, 59), PQ_ERR_OUTPUT_TOO_SMALL);
  // Three frames would fit the output, but stride times frames exceeds SIZE_MAX.
  EXPECT_EQ(pq_ecma_loudness_per_frame(in, SIZE_MAX / 2, 3, o, 60), PQ_ERR_SIZE_OVERFLOW);
  planes[53 * 59 + 52] = kNaN;  // the last value read
  EXPECT_EQ(pq_ecma_loudness_per_frame(in, 53, 60, o, 60), PQ_ERR_NON_FINITE_INPUT);
  for (const double v : out) EXPECT_EQ(v, 7.0);
  // One frame fewer ends just before the NaN, so the call succeeds: values beyond the requested
  // frames are not examined.
  EXPECT_EQ(pq_ecma_loudness_per_frame(in, 53, 59, o, 60), PQ_OK);
  EXPECT_EQ(pq_ecma_loudness_per_frame(in, 53, 0, o, 0), PQ_OK);

  pq_ecma_loudness_values values{};
  values.mean = 5.0;
  std::vector<double> series(60, 0.5);
  EXPECT_EQ(pq_ecma_loudness_single_values(nullptr, 60, &values), PQ_ERR_NULL_POINTER);
  EXPECT_EQ(pq_ecma_loudness_single_values(series.data(), 60, nullptr), PQ_ERR_NULL_POINTER);
  // Exactly 57 frames are all settling, which leaves nothing to average.
  EXPECT_EQ(pq_ecma_loudness_single_values(series.data(), kFirstSettledFrame, &values),
            PQ_ERR_INPUT_TOO_SHORT);
  // Although frame 3 does not enter the statistics, an infinite value there is still refused: the
  // whole series is checked.
  series[3] = std::numeric_limits<double>::infinity();  // before the settled frames
  EXPECT_EQ(pq_ecma_loudness_single_values(series.data(), 60, &values), PQ_ERR_NON_FINITE_INPUT);
  EXPECT_EQ(values.mean, 5.0);
}

}  // namespace
