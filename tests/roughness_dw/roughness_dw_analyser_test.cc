// The streaming analyser of the Daniel and Weber roughness against its
// one-shot export and the streaming contract.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "psyquant.h"
#include "reliability/framed_analyser_checks.h"
#include "roughness_dw/dw_analyser.h"
#include "test_signals.h"

namespace {

struct RoughnessDwTraits {
  using Analyser = pq_roughness_dw_analyser;
  static constexpr std::size_t kFrame = 9600;
  static constexpr std::size_t kHop = 4800;
  static constexpr bool kHasSoundField = false;
  static constexpr auto create = &pq_roughness_dw_analyser_create;
  static constexpr auto push_frames = &pq_roughness_dw_analyser_push_frames;
  static constexpr auto finish_frames = &pq_roughness_dw_analyser_finish_frames;
  static constexpr auto push = &pq_roughness_dw_analyser_push;
  static constexpr auto finish = &pq_roughness_dw_analyser_finish;
  static constexpr auto reset = &pq_roughness_dw_analyser_reset;
  static constexpr auto destroy = &pq_roughness_dw_analyser_destroy;
  static pq_status one_shot(const double *signal, std::size_t count, pq_sound_field, double *out,
                            std::size_t capacity, std::size_t *frames) {
    return pq_roughness_dw(signal, count, PQ_SAMPLE_RATE, out, capacity, frames);
  }
  static void start_counter_at(Analyser *analyser, std::uint64_t samples) {
    analyser->engine.window.samples_seen = samples;
  }
};

using T = RoughnessDwTraits;
namespace checks = pq_stream_checks;

// Modulated tones and noise, with a tail behind the last whole frame.
std::vector<double> rough_sound(std::size_t count) {
  std::vector<double> x = pq_test::benchmark_sound(count);
  const std::vector<double> tone = pq_test::am_tone(3000.0, 40.0, 65.0, count, 0.3, 1.1);
  for (std::size_t i = 0; i < count; ++i) x[i] += tone[i];
  return x;
}

TEST(RoughnessDwAnalyser, AnyChunkingGivesTheOneShotFrames) {
  // Single samples over two frames and a little more; the other chunkings
  // over five frames and a tail.
  checks::expect_chunkings_match_one_shot<T>(rough_sound(T::kFrame + T::kHop + 123), true);
  // The tail of 4799 samples is one short of another hop, so 33599 samples must still give five
  // frames and not six.
  checks::expect_chunkings_match_one_shot<T>(rough_sound(T::kFrame + 4 * T::kHop + 4799), false);
}

TEST(RoughnessDwAnalyser, DifferentAnalysersRunAtOnce) {
  // The four signals differ in content and length, giving 3, 4, 3 and 2 frames, so results mixed
  // up between analysers would show.
  checks::expect_analysers_in_parallel<T>({rough_sound(T::kFrame + 2 * T::kHop),
                                           pq_test::pink_noise(70.0, T::kFrame + 3 * T::kHop, 4),
                                           pq_test::am_tone(500.0, 50.0, 70.0, 2 * T::kFrame),
                                           pq_test::sine(2000.0, 55.0, T::kFrame + T::kHop)});
}

// Every number of parts the engine can run (2 to 12: whole groups per part,
// from 7 parts half groups, and with the next frame's front beside them
// when the push holds it) gives the one-shot bits, on sounds that excite
// all channels and on tones that excite 9 and 17 (so that the last group
// holds a single channel), in pushes that do and do not hold the next
// frame.
TEST(RoughnessDwAnalyser, EveryThreadCountGivesTheOneShotFrames) {
  const std::size_t count = T::kFrame + 5 * T::kHop + 321;
  const std::vector<double> sounds[] = {rough_sound(count), pq_test::sine(1000.0, 40.0, count),
                                        pq_test::sine(2000.0, 60.0, count),
                                        pq_test::am_tone(8000.0, 30.0, 75.0, count)};
  const std::vector<std::size_t> chunkings[] = {{count}, {3 * T::kHop}, {T::kHop - 1}, {7001}};
  for (const std::vector<double> &sound : sounds) {
    pq_status status = PQ_OK;
    const std::vector<double> expected = checks::one_shot<T>(sound, PQ_FIELD_FREE, &status);
    ASSERT_EQ(status, PQ_OK);
    for (int threads = 1; threads <= 11; ++threads) {
      checks::Owned<T> analyser(PQ_FIELD_FREE, threads);
      ASSERT_EQ(analyser.status(), PQ_OK);
      for (const std::vector<std::size_t> &chunks : chunkings) {
        std::vector<double> values;
        ASSERT_EQ(checks::stream<T>(analyser.get(), sound, chunks, &values), PQ_OK);
        EXPECT_TRUE(checks::same_bits(values, expected))
            << threads << " threads, chunks of " << chunks[0];
        ASSERT_EQ(T::reset(analyser.get()), PQ_OK);
      }
    }
  }
}

TEST(RoughnessDwAnalyser, TooSmallBufferConsumesNothing) {
  // Eight whole frames, with 11 samples left over.
  checks::expect_capacity_refusal<T>(rough_sound(T::kFrame + 7 * T::kHop + 11));
}

TEST(RoughnessDwAnalyser, NonFiniteSampleFailsTheAnalyserUntilReset) {
  checks::expect_failed_state<T>(rough_sound(16000 + 2 * T::kFrame));
}

TEST(RoughnessDwAnalyser, CountsAreSixtyFourBit) {
  checks::expect_64_bit_counts<T>(rough_sound(T::kFrame + 2 * T::kHop + 5));
}

// Silence stays exactly 0 and the reference sound 1 asper through the
// stream, as through the export.
TEST(RoughnessDwAnalyser, PhysicalAnchorsHoldFrameByFrame) {
  checks::Owned<T> analyser;
  ASSERT_EQ(analyser.status(), PQ_OK);
  const std::vector<double> reference = pq_test::am_tone(1000.0, 70.0, 60.0, 3 * T::kFrame);
  std::vector<double> values;
  ASSERT_EQ(checks::stream<T>(analyser.get(), reference, {1234}, &values), PQ_OK);
  ASSERT_EQ(values.size(), 5u);
  // A frame of 0.2 s holds 200 carrier and 14 modulation periods, and a hop holds 100 and 7, so
  // all five frames see the same phases and share one expected value.
  for (double v : values) EXPECT_NEAR(v, 1.0, 1e-4);
  // The same analyser takes the silence next; any tone samples surviving the reset would break the
  // exact zeros expected below.
  ASSERT_EQ(T::reset(analyser.get()), PQ_OK);
  ASSERT_EQ(
      checks::stream<T>(analyser.get(), std::vector<double>(2 * T::kFrame, 0.0), {777}, &values),
      PQ_OK);
  ASSERT_EQ(values.size(), 3u);
  for (double v : values) EXPECT_EQ(v, 0.0);
}

TEST(RoughnessDwAnalyser, StreamsGiveThePinnedFrames) {
  checks::expect_streams_give_the_pinned_frames<T>("roughness_dw.roughness");
}

}  // namespace
