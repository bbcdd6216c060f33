// The streaming analyser of the Aures tonality against its one-shot export
// and the streaming contract.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "psyquant.h"
#include "reliability/framed_analyser_checks.h"
#include "test_signals.h"
#include "tonality_aures/aures_analyser.h"

namespace {

// Runs the streaming analyser through the checks in pq_stream_checks, which take their functions
// and frame sizes from this type, and adds tests with signals particular to this model. A frame is
// 12000 samples and a new one starts every 6000, so n samples give 1 + (n - 12000) / 6000 frames,
// rounded down, once n reaches 12000. An analyser keeps its state between pushes: a failure
// persists until a reset, and a stream that follows another on the same analyser needs a reset
// first.
struct TonalityAuresTraits {
  using Analyser = pq_tonality_aures_analyser;
  static constexpr std::size_t kFrame = 12000;
  static constexpr std::size_t kHop = 6000;
  static constexpr bool kHasSoundField = true;
  static constexpr auto create = &pq_tonality_aures_analyser_create;
  static constexpr auto push_frames = &pq_tonality_aures_analyser_push_frames;
  static constexpr auto finish_frames = &pq_tonality_aures_analyser_finish_frames;
  static constexpr auto push = &pq_tonality_aures_analyser_push;
  static constexpr auto finish = &pq_tonality_aures_analyser_finish;
  static constexpr auto reset = &pq_tonality_aures_analyser_reset;
  static constexpr auto destroy = &pq_tonality_aures_analyser_destroy;
  static pq_status one_shot(const double *signal, std::size_t count, pq_sound_field field,
                            double *out, std::size_t capacity, std::size_t *frames) {
    return pq_tonality_aures(signal, count, PQ_SAMPLE_RATE, field, out, capacity, frames);
  }
  static void start_counter_at(Analyser *analyser, std::uint64_t samples) {
    // Sets the count directly, so that a stream can stand at a huge position without that many
    // samples being pushed. This depends on the analyser's internal layout, not on its public
    // functions.
    analyser->engine.window.samples_seen = samples;
  }
};

using T = TonalityAuresTraits;
namespace checks = pq_stream_checks;

// Tones that come and go in noise, so that frames differ: some with wide
// and narrow components, some with none.
std::vector<double> tonal_sound(std::size_t count) {
  std::vector<double> x = pq_test::pink_noise(55.0, count, 9);
  const std::vector<double> tone = pq_test::sine(1000.0, 65.0, count);
  const std::vector<double> high = pq_test::sine(3150.0, 60.0, count, 0.4);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t second = i / 48000;
    // On for 18000 samples, then off for 12000, which is one whole frame. The frame that starts at
    // sample 18000 therefore holds noise alone, as the high tone is absent before sample 48000.
    if (i % 30000 < 18000) x[i] += tone[i];
    if (second % 2 == 1) x[i] += high[i];
  }
  return x;
}

TEST(TonalityAuresAnalyser, AnyChunkingGivesTheOneShotFrames) {
  // 18077 samples give 2 frames with 77 left over; the 53999 samples below give 7 and stop one
  // sample short of an eighth.
  checks::expect_chunkings_match_one_shot<T>(tonal_sound(T::kFrame + T::kHop + 77), true);
  checks::expect_chunkings_match_one_shot<T>(tonal_sound(T::kFrame + 6 * T::kHop + 5999), false);
}

TEST(TonalityAuresAnalyser, DifferentAnalysersRunAtOnce) {
  // The signals differ in kind and length and give 3, 4, 3 and 2 frames, so results mixed up
  // between analysers would not go unnoticed.
  checks::expect_analysers_in_parallel<T>({tonal_sound(T::kFrame + 2 * T::kHop),
                                           pq_test::pink_noise(70.0, T::kFrame + 3 * T::kHop, 4),
                                           pq_test::am_tone(500.0, 50.0, 70.0, 2 * T::kFrame),
                                           pq_test::sine(2000.0, 55.0, T::kFrame + T::kHop)});
}

TEST(TonalityAuresAnalyser, TooSmallBufferConsumesNothing) {
  checks::expect_capacity_refusal<T>(tonal_sound(T::kFrame + 7 * T::kHop + 11));
}

TEST(TonalityAuresAnalyser, NonFiniteSampleFailsTheAnalyserUntilReset) {
  // 40000 samples make 5 frames and leave 4000 that complete none.
  checks::expect_failed_state<T>(tonal_sound(16000 + 2 * T::kFrame));
}

TEST(TonalityAuresAnalyser, CountsAreSixtyFourBit) {
  checks::expect_64_bit_counts<T>(tonal_sound(T::kFrame + 2 * T::kHop + 5));
}

// A frame the loudness model refuses (125 dB at 100 Hz throughout) is a
// numerical failure of the stream too; the frame before it, half as long
// in the tone, stays written.
TEST(TonalityAuresAnalyser, RefusedLoudnessFailsTheAnalyser) {
  std::vector<double> signal(T::kFrame + T::kHop, 0.0);
  const std::vector<double> tone = pq_test::sine(100.0, 125.0, T::kFrame);
  // Frame 0 covers samples 0 to 11999 and has the tone in its second half only; frame 1 covers
  // 6000 to 17999 and is all tone.
  std::copy(tone.begin(), tone.end(), signal.begin() + T::kHop);
  checks::Owned<T> analyser;
  ASSERT_EQ(analyser.status(), PQ_OK);
  std::vector<double> out(2, -1.0);
  std::size_t frames = 9;
  // Exactly one frame is pushed, so the good value is written before the refused frame is
  // complete.
  ASSERT_EQ(T::push(analyser.get(), signal.data(), T::kFrame, out.data(), 2, &frames), PQ_OK);
  ASSERT_EQ(frames, 1u);
  const double first = out[0];
  EXPECT_GE(first, 0.0);
  EXPECT_EQ(T::push(analyser.get(), signal.data() + T::kFrame, T::kHop, out.data() + 1, 1, &frames),
            PQ_ERR_NUMERICAL);
  // The failure persists: finishing reports the same status although it brings no new samples.
  EXPECT_EQ(T::finish(analyser.get(), nullptr, 0, &frames), PQ_ERR_NUMERICAL);
  EXPECT_EQ(out[0], first);
}

// The 1 kHz tone of 60 dB has the tonality 1 in every frame of a stream;
// the sound field of the settings reaches the loudness ratio of a tone in
// noise.
TEST(TonalityAuresAnalyser, ReferenceToneAndSoundField) {
  const std::vector<double> tone = pq_test::sine(1000.0, 60.0, 3 * T::kFrame);
  checks::Owned<T> free_field(PQ_FIELD_FREE);
  checks::Owned<T> diffuse(PQ_FIELD_DIFFUSE);
  std::vector<double> free_values, diffuse_values;
  ASSERT_EQ(checks::stream<T>(free_field.get(), tone, {5000}, &free_values), PQ_OK);
  // 36000 samples give 1 + 24000 / 6000 = 5 frames.
  ASSERT_EQ(free_values.size(), 5u);
  for (double v : free_values) EXPECT_NEAR(v, 1.0, 1e-3);

  // A bare tone leaves almost no residual, which puts the loudness ratio near 1 in either field.
  // The noise leaves a residual whose loudness depends on the field.
  std::vector<double> in_noise = pq_test::sine(500.0, 60.0, 2 * T::kFrame);
  const std::vector<double> noise = pq_test::pink_noise(60.0, in_noise.size(), 5);
  for (std::size_t i = 0; i < in_noise.size(); ++i) in_noise[i] += noise[i];
  // This analyser has already finished a stream and needs the reset; the diffuse one is still
  // unused.
  ASSERT_EQ(T::reset(free_field.get()), PQ_OK);
  ASSERT_EQ(checks::stream<T>(free_field.get(), in_noise, {5000}, &free_values), PQ_OK);
  ASSERT_EQ(checks::stream<T>(diffuse.get(), in_noise, {5000}, &diffuse_values), PQ_OK);
  // The 3 frames of the second stream have replaced the 5 earlier values, not been added to them.
  ASSERT_EQ(free_values.size(), 3u);
  for (std::size_t k = 0; k < free_values.size(); ++k) {
    EXPECT_GT(free_values[k], 0.0);
    // Both analysers received the same samples, so only the sound field can separate the values.
    EXPECT_NE(free_values[k], diffuse_values[k]) << k;
  }
}

TEST(TonalityAuresAnalyser, StreamsGiveThePinnedFrames) {
  // The key has to match the name under which the pinned frames are stored.
  checks::expect_streams_give_the_pinned_frames<T>("tonality_aures.tonality");
}

}  // namespace
