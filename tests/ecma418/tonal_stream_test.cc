// The tonality analyser against the one-shot export: the same bits however
// the signal is cut and however many threads share it. The contract that
// every analyser shares (statuses, the failed state, refused buffers) is
// checked in tests/reliability/analyser_contract_reliability_test.cc.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "psyquant.h"
#include "reliability/guarded_buffer.h"
#include "test_signals.h"

namespace {

// 14592 is 57 * 256, and the tests below expect 58 frames from it, one more than the number of
// whole 256-sample steps.
constexpr std::size_t kMinSamples = 14592;
// Doubles per frame in the streamed layout: 5 planes of 53 bands. Capacities passed to push and
// finish count doubles, so they are multiples of this.
constexpr std::size_t kRecord = 265;

// A gliding tone over a steady low tone and noise: every band group sees
// tonal and noisy blocks.
std::vector<double> test_signal(std::size_t count) {
  std::vector<double> x = pq_test::white_noise(45.0, count, 21);
  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / 48000.0;
    // The phase is (150 + 3000 t) t, so the instantaneous frequency is its derivative, 150 + 6000
    // t: from 150 Hz to about 1974 Hz at the end of 14592 samples, and to about 3900 Hz at the end
    // of 30001.
    x[i] += 0.05 * std::sin(2.0 * 3.141592653589793 * (150.0 + 3000.0 * t) * t) +
            0.02 * std::sin(2.0 * 3.141592653589793 * 80.0 * t);
  }
  return x;
}

// One-shot output as records: frame f, plane p, band k at 265 f + 53 p + k.
std::vector<double> one_shot_records(const std::vector<double> &x, pq_sound_field field) {
  std::size_t frames = 0;
  EXPECT_EQ(pq_ecma_tonal_frame_count(x.size(), 48000, &frames), PQ_OK);
  std::vector<double> planes(kRecord * frames);
  EXPECT_EQ(pq_ecma_tonal_analysis(x.data(), x.size(), 48000, field, planes.data(), planes.size(),
                                   &frames),
            PQ_OK);
  std::vector<double> records(planes.size());
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::size_t p = 0; p < 5; ++p) {
      for (std::size_t k = 0; k < 53; ++k) {
        // The export orders by plane, then frame, then band; the stream orders by frame first.
        // With 58 frames, f = 1, p = 2, k = 3 moves from 2 * 53 * 58 + 53 + 3 = 6204 to 265 + 106
        // + 3 = 374.
        records[kRecord * f + 53 * p + k] = planes[p * 53 * frames + 53 * f + k];
      }
    }
  }
  return records;
}

// The caller owns the result and must destroy it. The status check is not fatal, so a failed
// create is reported here and the test carries on with whatever handle create left.
pq_ecma_tonal_analyser *make_analyser(pq_sound_field field, int threads = 0) {
  pq_stream_settings settings{};
  settings.sample_rate = 48000;
  settings.sound_field = field;
  settings.threads = threads;
  pq_ecma_tonal_analyser *analyser = nullptr;
  EXPECT_EQ(pq_ecma_tonal_analyser_create(&settings, &analyser), PQ_OK);
  return analyser;
}

// Pushes the signal in chunks of the given sizes (cycled), checking the
// frame queries and that frames follow the input closely, then finishes.
std::vector<double> stream(pq_ecma_tonal_analyser *analyser, const std::vector<double> &x,
                           const std::vector<std::size_t> &chunks) {
  std::vector<double> out;
  std::size_t position = 0;
  // The loop ends only when the input is used up, so the chunk list must be non-empty and hold at
  // least one non-zero size. Zero sizes are allowed and exercise empty pushes.
  for (std::size_t c = 0; position < x.size(); ++c) {
    const std::size_t n = std::min(chunks[c % chunks.size()], x.size() - position);
    std::size_t expected = 0;
    // Asked before the push, for exactly the n samples about to go in; the answer sizes the buffer
    // with no slack, so a record too many would land in the guards.
    EXPECT_EQ(pq_ecma_tonal_analyser_push_frames(analyser, n, &expected), PQ_OK);
    pq_reliability::GuardedBuffer buffer(kRecord * expected);
    // Starting from a marker value makes the comparison below fail if push returns without setting
    // the count.
    std::size_t frames = pq_reliability::kFramesUnwritten;
    EXPECT_EQ(pq_ecma_tonal_analyser_push(analyser, x.data() + position, n, buffer.data(),
                                          buffer.capacity(), &frames),
              PQ_OK);
    EXPECT_EQ(frames, expected);
    EXPECT_TRUE(buffer.guards_intact());
    out.insert(out.end(), buffer.data(), buffer.data() + kRecord * frames);
    position += n;
    // A frame is final once the input is 4096 samples past its first
    // sample, and the shortest signal is in.
    if (position >= kMinSamples) {
      // With F frames out, frame F starts at sample 256 F and must still be waiting, so position
      // is at most 256 F + 4095. At position 14592, 41 frames would reach only 14591, so at least
      // 42 must be out, leaving at most 16 of the 58 for finish.
      EXPECT_GE(out.size() / kRecord * 256 + 4095, position) << position;
    } else {
      EXPECT_TRUE(out.empty());
    }
  }
  // The frames still held back come out here, since no later sample can complete them. They go
  // behind the pushed ones, giving one run of records in the order of one_shot_records().
  std::size_t expected = 0;
  EXPECT_EQ(pq_ecma_tonal_analyser_finish_frames(analyser, &expected), PQ_OK);
  pq_reliability::GuardedBuffer buffer(kRecord * expected);
  std::size_t frames = pq_reliability::kFramesUnwritten;
  EXPECT_EQ(pq_ecma_tonal_analyser_finish(analyser, buffer.data(), buffer.capacity(), &frames),
            PQ_OK);
  EXPECT_EQ(frames, expected);
  EXPECT_TRUE(buffer.guards_intact());
  out.insert(out.end(), buffer.data(), buffer.data() + kRecord * frames);
  return out;
}

// Stricter than comparing values: 0.0 and -0.0 differ here, and a NaN matches only the same NaN
// bits. The size test comes first so that memcmp never reads past the shorter vector.
bool same_bits(const std::vector<double> &a, const std::vector<double> &b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// The signals and references are built on first use and then shared by the tests of this process,
// so they must stay unmodified; a test that needs a damaged signal copies it.
const std::vector<double> &short_signal() {
  static const std::vector<double> x = test_signal(kMinSamples);
  return x;
}
const std::vector<double> &short_reference() {
  // Computed for the free field only: an analyser compared with this must be made with
  // PQ_FIELD_FREE, and one compared with long_reference() with PQ_FIELD_DIFFUSE.
  static const std::vector<double> r = one_shot_records(short_signal(), PQ_FIELD_FREE);
  return r;
}
const std::vector<double> &long_signal() {
  // 30001 is 117 * 256 + 49, so this signal ends inside a 256-sample step, whereas the short one
  // ends exactly on a step.
  static const std::vector<double> x = test_signal(30001);
  return x;
}
const std::vector<double> &long_reference() {
  static const std::vector<double> r = one_shot_records(long_signal(), PQ_FIELD_DIFFUSE);
  return r;
}

std::vector<std::size_t> random_chunks(std::uint64_t seed, std::size_t largest) {
  std::mt19937_64 random(seed);
  std::vector<std::size_t> chunks(64);
  // The + 1 makes largest itself possible, and 0 can occur too. The standard fixes the output of
  // mt19937_64, so taking the remainder gives the same sizes for a seed on every platform.
  for (std::size_t &c : chunks) c = static_cast<std::size_t>(random() % (largest + 1));
  return chunks;
}

// The parameter is an index into the chunkings listed in the test body.
struct EcmaTonalChunking : testing::TestWithParam<int> {};

TEST_P(EcmaTonalChunking, ShortSignalGivesTheOneShotBits) {
  // After the older cuts: half a batch of 4096 samples, a batch and a slice
  // then a partial batch, and one sample short of a batch ({4096} pushes
  // whole batches).
  const std::vector<std::vector<std::size_t>> chunkings = {{1},
                                                           {7},
                                                           {257},
                                                           {4099},
                                                           {4096},
                                                           {kMinSamples},
                                                           {0, 5000, 0, 1},
                                                           {2048},
                                                           {4352, 3840},
                                                           {4095},
                                                           random_chunks(1, 3000)};
  pq_ecma_tonal_analyser *analyser = make_analyser(PQ_FIELD_FREE);
  // stream() cycles the list and cuts the last push to what is left: {4352, 3840} reaches 4352,
  // 8192, 12544 and then 14592 with a push of only 2048.
  const std::vector<double> out = stream(analyser, short_signal(), chunkings[GetParam()]);
  EXPECT_TRUE(same_bits(out, short_reference()));
  pq_ecma_tonal_analyser_destroy(&analyser);
  EXPECT_EQ(analyser, nullptr);
}
// The range must match the 11 entries of chunkings: the index is not checked, so a larger range
// would read past the vector, and a new entry stays untested until the range grows.
INSTANTIATE_TEST_SUITE_P(Chunkings, EcmaTonalChunking, testing::Range(0, 11));

TEST(EcmaTonalStream, LongerDiffuseSignalInRandomChunksAndAfterReset) {
  // Threads never change a result; a reset analyser gives the bits again.
  pq_ecma_tonal_analyser *analyser = make_analyser(PQ_FIELD_DIFFUSE, 3);
  EXPECT_TRUE(same_bits(stream(analyser, long_signal(), random_chunks(7, 9000)), long_reference()));
  // stream() has finished the analyser, which then refuses samples; the reset is what lets the
  // second pass run on the same object.
  EXPECT_EQ(pq_ecma_tonal_analyser_reset(analyser), PQ_OK);
  EXPECT_TRUE(same_bits(stream(analyser, long_signal(), {4096}), long_reference()));
  pq_ecma_tonal_analyser_destroy(&analyser);
}

TEST(EcmaTonalStream, EveryThreadCountGivesTheOneShotBits) {
  // The runs of four bands of a batch of slices (band filters, ACF rows of
  // every block ending in it, spectra) are cut into one part per thread; 16
  // threads leave parts of one run or none, 3 cut the band groups unevenly.
  // The whole signal in one push runs every batch within one call.
  for (const int threads : {1, 2, 3, 16}) {
    pq_ecma_tonal_analyser *analyser = make_analyser(PQ_FIELD_DIFFUSE, threads);
    // The thread count also seeds the chunk sizes, so each count meets its own sequence of cuts.
    EXPECT_TRUE(
        same_bits(stream(analyser, long_signal(), random_chunks(threads, 7000)), long_reference()))
        << threads << " threads";
    EXPECT_EQ(pq_ecma_tonal_analyser_reset(analyser), PQ_OK);
    EXPECT_TRUE(
        same_bits(stream(analyser, long_signal(), {long_signal().size()}), long_reference()))
        << threads << " threads, one push";
    pq_ecma_tonal_analyser_destroy(&analyser);
  }
}

}  // namespace
