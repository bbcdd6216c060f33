// The streaming ECMA-418-2 roughness analyser: however a recording is cut
// into chunks, its frames are the bits of pq_roughness_ecma (and of the
// pinned outputs); its sizing queries are exact; its counters run past 2^40
// samples. The contract that every analyser shares is checked in
// tests/reliability/analyser_contract_reliability_test.cc.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ecma418/roughness_engine.h"
#include "pinned/digest.h"
#include "pinned/pinned_signals.h"
#include "pinned/pins.h"
#include "psyquant.h"
#include "test_signals.h"

namespace {

constexpr std::size_t kBands = PQ_ECMA_BANDS;

struct analyser_owner {
  pq_ecma_roughness_analyser *analyser = nullptr;
  explicit analyser_owner(int field = PQ_FIELD_FREE, int threads = 0) {
    pq_stream_settings settings{};
    settings.sample_rate = PQ_SAMPLE_RATE;
    settings.sound_field = field;
    settings.threads = threads;
    EXPECT_EQ(pq_ecma_roughness_analyser_create(&settings, &analyser), PQ_OK);
  }
  ~analyser_owner() { pq_ecma_roughness_analyser_destroy(&analyser); }
  pq_ecma_roughness_analyser *get() { return analyser; }
};

std::vector<double> one_shot(const std::vector<double> &x, int field) {
  std::size_t frames = 0;
  std::vector<double> out(kBands * (x.size() / 960 + 1));
  EXPECT_EQ(
      pq_roughness_ecma(x.data(), x.size(), PQ_SAMPLE_RATE, field, out.data(), out.size(), &frames),
      PQ_OK);
  return out;
}

// Chunk sizes: a fixed size, or drawn from a seeded generator (fixed 0).
std::vector<std::size_t> chunk_sizes(std::size_t fixed, std::uint64_t seed, std::size_t total) {
  std::vector<std::size_t> sizes;
  pq_test::Random rng(seed);
  for (std::size_t done = 0; done < total;) {
    std::size_t n = fixed;
    if (n == 0) {
      n = static_cast<std::size_t>(rng.uniform() * 9000.0);  // 0 now and then
    }
    n = std::min(n, total - done);
    sizes.push_back(n);
    done += n;
  }
  return sizes;
}

// Runs the recording through the analyser in the chunks given. Before every
// call the sizing query says how many frames it writes, and it must.
std::vector<double> streamed(const std::vector<double> &x, int field,
                             const std::vector<std::size_t> &chunks, int threads = 0) {
  analyser_owner a(field, threads);
  std::vector<double> out;
  std::size_t at = 0;
  for (std::size_t n : chunks) {
    std::size_t expected = 0, frames = 0;
    EXPECT_EQ(pq_ecma_roughness_analyser_push_frames(a.get(), n, &expected), PQ_OK);
    std::vector<double> part(kBands * expected);
    EXPECT_EQ(pq_ecma_roughness_analyser_push(a.get(), x.data() + at, n, part.data(), part.size(),
                                              &frames),
              PQ_OK);
    EXPECT_EQ(frames, expected);
    out.insert(out.end(), part.begin(), part.end());
    at += n;
  }
  std::size_t expected = 0, frames = 0;
  EXPECT_EQ(pq_ecma_roughness_analyser_finish_frames(a.get(), &expected), PQ_OK);
  std::vector<double> part(kBands * expected);
  EXPECT_EQ(pq_ecma_roughness_analyser_finish(a.get(), part.data(), part.size(), &frames), PQ_OK);
  EXPECT_EQ(frames, expected);
  out.insert(out.end(), part.begin(), part.end());
  return out;
}

bool same_bits(const std::vector<double> &a, const std::vector<double> &b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(EcmaRoughnessStream, AnyChunkingGivesTheOneShotBits) {
  // Lengths on and off the block grid: the last block then lies on the grid
  // or is anchored between two grid blocks.
  for (std::size_t count : {15360u, 16384u, 24577u}) {
    const std::vector<double> x =
        pq_pinned::mix(pq_test::am_tone(1000.0, 70.0, 60.0, count),
                       pq_test::pink_noise(45.0, count, static_cast<std::uint64_t>(count)));
    for (int field : {PQ_FIELD_FREE, PQ_FIELD_DIFFUSE}) {
      const std::vector<double> whole = one_shot(x, field);
      struct chunking {
        const char *name;
        std::size_t fixed;
        std::uint64_t seed;
      };
      const chunking chunkings[] = {{"whole", count, 0}, {"4096", 4096, 0},  {"4093", 4093, 0},
                                    {"997", 997, 0},     {"random 3", 0, 3}, {"random 17", 0, 17}};
      for (const chunking &c : chunkings) {
        // The field changes the ear filter only: one chunking suffices.
        if (field == PQ_FIELD_DIFFUSE && c.seed != 17) continue;
        EXPECT_TRUE(same_bits(streamed(x, field, chunk_sizes(c.fixed, c.seed, count)), whole))
            << "count " << count << " field " << field << " chunks " << c.name;
      }
    }
  }
}

TEST(EcmaRoughnessStream, SingleSampleChunksGiveTheOneShotBits) {
  const std::vector<double> x = pq_test::am_tone(500.0, 40.0, 70.0, 15361);
  EXPECT_TRUE(same_bits(streamed(x, PQ_FIELD_FREE, chunk_sizes(1, 0, x.size())),
                        one_shot(x, PQ_FIELD_FREE)));
}

TEST(EcmaRoughnessStream, WorkerThreadsChangeNothing) {
  // Broadband noise makes all 53 bands loud (13 groups of four bands and a
  // band alone); a quiet tone leaves most bands silent, so that the loud
  // ones fill fewer groups than there are threads. Every thread count
  // gives the one-shot bits, which start no thread.
  const std::size_t count = 30000;
  const std::vector<double> signals[] = {pq_pinned::mix(pq_test::am_tone(1000.0, 70.0, 60.0, count),
                                                        pq_test::pink_noise(55.0, count, 4)),
                                         pq_test::am_tone(2000.0, 50.0, 25.0, count)};
  for (const std::vector<double> &x : signals) {
    const std::vector<double> whole = one_shot(x, PQ_FIELD_FREE);
    for (int threads : {1, 2, 3, 16}) {
      EXPECT_TRUE(
          same_bits(streamed(x, PQ_FIELD_FREE, chunk_sizes(0, 5, x.size()), threads), whole))
          << threads << " threads";
    }
  }
}

TEST(EcmaRoughnessStream, StreamedFramesMatchThePinnedOutputs) {
  const pq_pinned::pin_table &pins = pq_pinned::committed_pins();
  std::size_t compared = 0;
  for (const pq_pinned::pinned_signal &s : pq_pinned::pinned_signals()) {
    if ((s.subsets & pq_pinned::kEcmaRoughness) == 0) continue;
    const std::vector<double> x = s.make();
    for (int field : {PQ_FIELD_FREE, PQ_FIELD_DIFFUSE}) {
      const auto pin = pins.find({"roughness_ecma.specific", s.name, pq_pinned::field_name(field)});
      if (pin == pins.end()) continue;
      // No threads, and three worker threads sharing the band groups.
      for (int threads : {0, 3}) {
        const std::vector<double> out =
            streamed(x, field, chunk_sizes(0, std::hash<std::string>{}(s.name), x.size()), threads);
        EXPECT_EQ(pq_pinned::digest_doubles(out.data(), out.size()), pin->second.sha256)
            << s.name << " " << pq_pinned::field_name(field) << " threads " << threads;
      }
      ++compared;
    }
  }
  EXPECT_GT(compared, 10u);
}

TEST(EcmaRoughnessStream, FramesFollowTheInputAFewBlocksBehind) {
  // A frame is final once the block after the next is settled: 0.09 to
  // 0.17 s of sound after it (one frame more as counted here).
  analyser_owner a;
  const std::vector<double> x = pq_test::sine(1000.0, 60.0, 48000 * 3);
  std::size_t written = 0;
  std::vector<double> out(kBands * 200);
  for (std::size_t at = 0; at < x.size(); at += 4800) {
    std::size_t frames = 0;
    ASSERT_EQ(
        pq_ecma_roughness_analyser_push(a.get(), x.data() + at, 4800, out.data() + kBands * written,
                                        out.size() - kBands * written, &frames),
        PQ_OK);
    written += frames;
    const double behind_s = static_cast<double>(at + 4800) / 48000.0 - written / 50.0;
    if (at >= 48000) {
      EXPECT_GT(behind_s, 0.06) << at;
      EXPECT_LT(behind_s, 0.18) << at;
    }
  }
  std::size_t rest = 0;
  ASSERT_EQ(pq_ecma_roughness_analyser_finish_frames(a.get(), &rest), PQ_OK);
  EXPECT_EQ(written + rest, x.size() / 960 + 1);
}

TEST(EcmaRoughnessStream, CountersRunPastTwoToTheFortySamples) {
  // An engine put after 2^40 samples of silence, then a modulated tone: its
  // frames come where the counters say and hold the roughness of the same
  // tone after a short silence, up to the rounding of the later times.
  // A whole number of 61440 samples (15 blocks, 64 frames), so that the
  // tone meets the block and frame grids as after the short silence.
  const std::uint64_t silent_blocks = 15 * ((std::uint64_t{1} << 40) / 61440);
  const std::vector<double> tone = pq_test::am_tone(1000.0, 70.0, 60.0, 48000);
  auto run = [&](std::uint64_t skipped_blocks, std::uint64_t *first_frame) {
    pq::owned_object<pq::ecma_roughness_engine> e =
        pq::allocate_object<pq::ecma_roughness_engine>();
    pq_stream_settings settings{};
    settings.sample_rate = PQ_SAMPLE_RATE;
    settings.sound_field = PQ_FIELD_FREE;
    EXPECT_EQ(pq::ecma_roughness_engine_create(*e, settings), PQ_OK);
    std::vector<double> silence(4096 * 8, 0.0);
    std::size_t written = 0;
    std::vector<double> sink(kBands * 64);
    EXPECT_EQ(pq::ecma_roughness_engine_push(*e, silence.data(), 0, sink.data(), &written), PQ_OK);
    if (skipped_blocks > 0) pq::ecma_roughness_engine_skip_silence(*e, skipped_blocks);
    EXPECT_EQ(
        pq::ecma_roughness_engine_push(*e, silence.data(), silence.size(), sink.data(), &written),
        PQ_OK);
    *first_frame = e->progress.frames_done;
    std::vector<double> out(
        kBands * (pq::ecma_roughness_engine_push_frames(*e, tone.size()) + tone.size() / 960 + 8));
    EXPECT_EQ(pq::ecma_roughness_engine_push(*e, tone.data(), tone.size(), out.data(), &written),
              PQ_OK);
    std::size_t rest = 0;
    EXPECT_EQ(pq::ecma_roughness_engine_finish_frames(*e),
              e->progress.recorded / 960 + 1 - e->progress.frames_done);
    EXPECT_EQ(pq::ecma_roughness_engine_finish(*e, out.data() + kBands * written, &rest), PQ_OK);
    EXPECT_EQ(e->progress.frames_done, e->progress.recorded / 960 + 1);
    out.resize(kBands * (written + rest));
    return out;
  };
  std::uint64_t near_first = 0, far_first = 0;
  const std::vector<double> near = run(0, &near_first);
  const std::vector<double> far = run(silent_blocks, &far_first);
  EXPECT_GT(far_first, (std::uint64_t{1} << 40) / 960);
  ASSERT_EQ(near.size(), far.size());
  double largest = 0.0;
  for (double v : near) largest = std::max(largest, v);
  EXPECT_GT(largest, 0.05);
  for (std::size_t i = 0; i < near.size(); ++i) {
    ASSERT_NEAR(far[i], near[i], 1e-5 * largest) << i;
  }
}

}  // namespace
