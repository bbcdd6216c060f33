// The loudness analysers against the pinned outputs: every pinned signal,
// fed in chunks of a random size from a seeded generator, gives the digests
// that the one-shot functions have committed in tests/pinned/pins.txt. A
// signal without a pin (the one-shot refuses it) must fail the stream too.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "pinned/pinned_signals.h"
#include "pinned/pins.h"
#include "psyquant.h"
#include "reliability/stream_settings.h"

namespace {

// Both tests run the same course for each signal and sound field: make the samples, create an
// analyser, push random chunks, finish, destroy, then look up the pins. The status variable
// carries the first failed push or finish past the loop, so the analyser is destroyed before the
// result is judged. The seed moves on with each signal and field, so the splits differ between
// cases but repeat from run to run.
constexpr std::size_t kPoints = PQ_BARK_POINTS;

using pq_reliability::stream_settings;

// Chunk sizes from 0 to 5000 until `total` samples are covered.
std::vector<std::size_t> random_chunks(std::size_t total, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<std::size_t> chunks;
  for (std::size_t at = 0; at < total;) {
    // An empty chunk leaves the position where it was and the loop draws again. With a total of
    // 6000, draws of 4000 and 3000 give chunks of 4000 and 2000. A total of 0 gives no chunks, so
    // the analyser goes straight to finish.
    const std::size_t n = std::min<std::size_t>(random() % 5001, total - at);
    chunks.push_back(n);
    at += n;
  }
  return chunks;
}

void expect_pin(const char *export_name, const std::string &signal, int field,
                const std::vector<double> &values) {
  const pq_pinned::pin_value *pin =
      pq_pinned::find_pin(export_name, signal, pq_pinned::field_name(field));
  // Returns from this helper only, before the pin is dereferenced; the calling test goes on.
  ASSERT_NE(pin, nullptr) << export_name << " " << signal;
  const pq_pinned::pin_value actual = pq_pinned::describe(values.data(), values.size());
  EXPECT_EQ(pq_pinned::pin_difference(*pin, actual), "")
      << export_name << " " << signal << " " << pq_pinned::field_name(field);
}

bool has_pin(const char *export_name, const std::string &signal, int field) {
  return pq_pinned::find_pin(export_name, signal, pq_pinned::field_name(field)) != nullptr;
}

TEST(LoudnessPinnedStream, TimeAnalyserGivesThePinnedFrames) {
  std::uint64_t seed = 1;
  std::size_t compared = 0;
  for (const pq_pinned::pinned_signal &signal : pq_pinned::pinned_signals()) {
    const std::vector<double> x = signal.make();
    for (int field : {PQ_FIELD_FREE, PQ_FIELD_DIFFUSE}) {
      const pq_stream_settings settings = stream_settings(field);
      pq_loudness_time_analyser *a = nullptr;
      ASSERT_EQ(pq_loudness_time_analyser_create(&settings, &a), PQ_OK);
      std::vector<double> loudness, specific;
      pq_status status = PQ_OK;
      std::size_t at = 0;
      for (std::size_t n : random_chunks(x.size(), seed++)) {
        std::size_t frames = 0;
        // Asked before the push, because the output buffers must already have room for the frames
        // these n samples complete.
        ASSERT_EQ(pq_loudness_time_analyser_push_frames(a, n, &frames), PQ_OK);
        const std::size_t had = loudness.size();
        loudness.resize(had + frames);
        // Frames lie end to end, kPoints values each. With 3 frames held and 2 to come, the vector
        // grows to 5 * kPoints and the push writes from 3 * kPoints. The pointers are taken after
        // both resizes, which may move the storage.
        specific.resize(kPoints * (had + frames));
        status = pq_loudness_time_analyser_push(a, x.data() + at, n, loudness.data() + had, frames,
                                                specific.data() + kPoints * had, kPoints * frames,
                                                &frames);
        if (status != PQ_OK) break;
        at += n;
      }
      std::size_t frames = 0;
      if (status == PQ_OK) {
        // Finish gets no room for frames, so the compared values are those the pushes wrote.
        status = pq_loudness_time_analyser_finish(a, nullptr, 0, nullptr, 0, &frames);
      }
      // Comes before the checks below, whose continue or failed assertion would skip it.
      pq_loudness_time_analyser_destroy(&a);
      if (!has_pin("loudness_time.loudness", signal.name, field)) {
        EXPECT_NE(status, PQ_OK) << signal.name;
        continue;
      }
      ASSERT_EQ(status, PQ_OK) << signal.name;
      expect_pin("loudness_time.loudness", signal.name, field, loudness);
      expect_pin("loudness_time.specific", signal.name, field, specific);
      ++compared;
    }
  }
  // Each signal counts once per field, so passing takes at least 51 signals; an empty signal list
  // cannot pass unnoticed.
  EXPECT_GT(compared, 100u);
}

TEST(LoudnessPinnedStream, StationaryAnalyserGivesThePinnedLoudness) {
  std::uint64_t seed = 1000;
  std::size_t compared = 0;
  for (const pq_pinned::pinned_signal &signal : pq_pinned::pinned_signals()) {
    const std::vector<double> x = signal.make();
    for (int field : {PQ_FIELD_FREE, PQ_FIELD_DIFFUSE}) {
      const pq_stream_settings settings = stream_settings(field);
      pq_loudness_stationary_analyser *a = nullptr;
      ASSERT_EQ(pq_loudness_stationary_analyser_create(&settings, &a), PQ_OK);
      pq_status status = PQ_OK;
      std::size_t at = 0;
      for (std::size_t n : random_chunks(x.size(), seed++)) {
        status = pq_loudness_stationary_analyser_push(a, x.data() + at, n);
        if (status != PQ_OK) break;
        at += n;
      }
      // A vector of one element lets the single loudness value go through expect_pin like the
      // pattern.
      std::vector<double> loudness(1), specific(kPoints);
      // Skipped after a failed push, whose status finish would otherwise overwrite.
      if (status == PQ_OK) {
        status =
            pq_loudness_stationary_analyser_finish(a, loudness.data(), specific.data(), kPoints);
      }
      pq_loudness_stationary_analyser_destroy(&a);
      if (!has_pin("loudness_stationary.N", signal.name, field)) {
        EXPECT_NE(status, PQ_OK) << signal.name;
        continue;
      }
      ASSERT_EQ(status, PQ_OK) << signal.name;
      expect_pin("loudness_stationary.N", signal.name, field, loudness);
      expect_pin("loudness_stationary.specific", signal.name, field, specific);
      ++compared;
    }
  }
  EXPECT_GT(compared, 100u);
}

}  // namespace
