// The tonality analyser on the pinned signals: its frames, split into the
// five planes, must hash to the pins of the one-shot export, each signal cut
// into its own seeded random chunks.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pinned/pinned_signals.h"
#include "pinned/pins.h"
#include "psyquant.h"

namespace {

// Doubles in one frame's record: 5 planes of 53 bands each, stored plane after plane.
constexpr std::size_t kRecord = 265;
// Indexed by the plane's position within a record, so the order here must follow the record
// layout; swapped names would compare a plane with another plane's pin.
const char *const kPlaneOutputs[PQ_ECMA_TONAL_PLANES] = {
    "ecma_tonal_analysis.tonal_loudness", "ecma_tonal_analysis.noise_loudness",
    "ecma_tonal_analysis.tonal_frequency", "ecma_tonal_analysis.specific_tonality",
    "ecma_tonal_analysis.specific_loudness"};

// Records of the analyser over x in chunks from a seeded generator.
std::vector<double> stream_records(const std::vector<double> &x, pq_sound_field field,
                                   std::uint64_t seed, int threads) {
  pq_stream_settings settings{};
  settings.sample_rate = PQ_SAMPLE_RATE;
  settings.sound_field = field;
  settings.threads = threads;
  pq_ecma_tonal_analyser *analyser = nullptr;
  // EXPECT rather than ASSERT throughout this helper, because ASSERT returns without a value and
  // so needs a void function.
  EXPECT_EQ(pq_ecma_tonal_analyser_create(&settings, &analyser), PQ_OK);
  pq_pinned::splitmix64 random(seed);
  std::vector<double> records;
  std::size_t frames = 0;
  for (std::size_t at = 0; at < x.size();) {
    // Draws 0 to 5999 samples, clipped to what is left. A draw of 0 pushes an empty chunk and
    // leaves the position unchanged, so the loop simply draws again.
    const std::size_t n = std::min<std::size_t>(random.next() % 6000, x.size() - at);
    // Asked before the push with the same sample count, so that the output buffer holds exactly
    // the frames this push will write.
    EXPECT_EQ(pq_ecma_tonal_analyser_push_frames(analyser, n, &frames), PQ_OK);
    std::vector<double> out(kRecord * frames);
    EXPECT_EQ(
        pq_ecma_tonal_analyser_push(analyser, x.data() + at, n, out.data(), out.size(), &frames),
        PQ_OK);
    records.insert(records.end(), out.begin(), out.end());
    at += n;
  }
  // Frames still pending after the last chunk come out here; without them the planes would be too
  // short to match their pins.
  EXPECT_EQ(pq_ecma_tonal_analyser_finish_frames(analyser, &frames), PQ_OK);
  std::vector<double> out(kRecord * frames);
  EXPECT_EQ(pq_ecma_tonal_analyser_finish(analyser, out.data(), out.size(), &frames), PQ_OK);
  records.insert(records.end(), out.begin(), out.end());
  pq_ecma_tonal_analyser_destroy(&analyser);
  return records;
}

struct EcmaTonalStreamPins : testing::TestWithParam<std::size_t> {};

TEST_P(EcmaTonalStreamPins, FramesHashToThePinsOfTheOneShotExport) {
  const pq_pinned::pinned_signal &signal = pq_pinned::pinned_signals()[GetParam()];
  const std::vector<double> x = signal.make();
  for (const pq_sound_field field : {PQ_FIELD_FREE, PQ_FIELD_DIFFUSE}) {
    // Each signal and field with its own thread count: none, or the bands
    // cut into 2, 3, 4 or 17 parts.
    static constexpr int kThreadCounts[] = {0, 1, 2, 3, 16};
    // Serves as both chunk seed and thread selector: signal 3 with a field value of 1 gives run 7,
    // hence entry 7 % 5 = 2, which is 2 threads.
    const std::size_t run = GetParam() * 2 + field;
    const int threads = kThreadCounts[run % 5];
    const std::vector<double> records = stream_records(x, field, run, threads);
    const std::size_t frames = records.size() / kRecord;
    for (std::size_t p = 0; p < PQ_ECMA_TONAL_PLANES; ++p) {
      std::vector<double> plane;
      for (std::size_t f = 0; f < frames; ++f) {
        // Gathers one plane across all frames: for frame 2 and plane 3 it copies the doubles from
        // 2 * 265 + 3 * 53 = 689 up to, but not including, 742.
        plane.insert(plane.end(), records.begin() + kRecord * f + PQ_ECMA_BANDS * p,
                     records.begin() + kRecord * f + PQ_ECMA_BANDS * (p + 1));
      }
      const pq_pinned::pin_key key{kPlaneOutputs[p], signal.name, pq_pinned::field_name(field)};
      const auto pin = pq_pinned::committed_pins().find(key);
      // Must be fatal, since the next check dereferences the iterator.
      ASSERT_NE(pin, pq_pinned::committed_pins().end()) << key.export_name << " " << key.signal;
      // Comparing hashes leaves no tolerance: a change in the last bit of one value fails,
      // whatever the chunking or thread count.
      EXPECT_EQ(pq_pinned::describe(plane.data(), plane.size()).sha256, pin->second.sha256)
          << key.export_name << " " << key.signal << " " << key.field << ", " << threads
          << " threads";
    }
  }
}
// The signals pinned for the tonality, named as in the pins.
std::vector<std::size_t> tonality_signals() {
  // Holds positions in the full signal list, not in the filtered one, as the test looks its signal
  // up by that index.
  std::vector<std::size_t> indices;
  for (std::size_t i = 0; i < pq_pinned::pinned_signals().size(); ++i) {
    if ((pq_pinned::pinned_signals()[i].subsets & pq_pinned::kEcmaTonal) != 0) indices.push_back(i);
  }
  return indices;
}
INSTANTIATE_TEST_SUITE_P(Signals, EcmaTonalStreamPins, testing::ValuesIn(tonality_signals()),
                         [](const testing::TestParamInfo<std::size_t> &info) {
                           return std::string(pq_pinned::pinned_signals()[info.param].name);
                         });

}  // namespace
