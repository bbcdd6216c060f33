// The streaming analysers of the loudness family: whatever the chunking, the
// frames of the time-varying analyser and the result of the stationary one
// are the bits of the one-shot functions; the order of their checks, their
// failed state, the retry after a too-small buffer, and a sample counter
// beyond 2^40.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "loudness/loudness_analysers.h"
#include "loudness/third_octave_levels.h"
#include "psyquant.h"
#include "reliability/guarded_buffer.h"
#include "test_signals.h"

namespace {

using pq_reliability::GuardedBuffer;

constexpr int kRate = PQ_SAMPLE_RATE;
constexpr std::size_t kPoints = PQ_BARK_POINTS;
constexpr std::size_t kFrameSentinel = 777;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

pq_stream_settings settings_for(int field, int threads = 0) {
  pq_stream_settings s{};
  s.sample_rate = kRate;
  s.sound_field = field;
  s.threads = threads;
  return s;
}

bool same_bits(const std::vector<double> &a, const std::vector<double> &b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// Frames of the time-varying loudness: totals and patterns.
struct Frames {
  std::vector<double> loudness;
  std::vector<double> specific;
  bool operator==(const Frames &o) const {
    return same_bits(loudness, o.loudness) && same_bits(specific, o.specific);
  }
};

Frames one_shot_time(const std::vector<double> &x, int field) {
  std::size_t frames = 0;
  EXPECT_EQ(pq_loudness_time_frame_count(x.size(), kRate, &frames), PQ_OK);
  Frames f{std::vector<double>(frames), std::vector<double>(kPoints * frames)};
  EXPECT_EQ(pq_loudness_time(x.data(), x.size(), kRate, field, f.loudness.data(), frames,
                             f.specific.data(), f.specific.size(), &frames),
            PQ_OK);
  return f;
}

// Chunk plans: sizes that sum to `total`.
std::vector<std::size_t> equal_chunks(std::size_t total, std::size_t size) {
  std::vector<std::size_t> chunks;
  for (std::size_t at = 0; at < total; at += size) chunks.push_back(std::min(size, total - at));
  return chunks;
}

std::vector<std::size_t> prime_chunks(std::size_t total) {
  static const std::size_t primes[] = {2, 3, 5, 7, 11, 13, 23, 97, 1009, 4093};
  std::vector<std::size_t> chunks;
  for (std::size_t at = 0, k = 0; at < total; ++k) {
    const std::size_t n = std::min(primes[k % std::size(primes)], total - at);
    chunks.push_back(n);
    at += n;
  }
  return chunks;
}

// Random sizes from 0 to 3000 (a tenth of them empty), from a seeded generator.
std::vector<std::size_t> random_chunks(std::size_t total, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<std::size_t> chunks;
  for (std::size_t at = 0; at < total;) {
    std::size_t n = random() % 10 == 0 ? 0 : random() % 3001;
    n = std::min(n, total - at);
    chunks.push_back(n);
    at += n;
  }
  return chunks;
}

struct Plan {
  const char *name;
  std::vector<std::size_t> chunks;
};

std::vector<Plan> plans_for(std::size_t total) {
  std::vector<Plan> plans = {{"primes", prime_chunks(total)},
                             {"4096", equal_chunks(total, 4096)},
                             {"whole", {total}},
                             {"random 1", random_chunks(total, 1)},
                             {"random 2", random_chunks(total, 2)},
                             {"random 3", random_chunks(total, 3)}};
  if (total <= 3000) plans.push_back({"single samples", equal_chunks(total, 1)});
  return plans;
}

// Pushes the chunks, each into buffers of exactly the announced size with
// guard zones, and appends what each push writes.
Frames stream_time(pq_loudness_time_analyser *a, const double *x,
                   const std::vector<std::size_t> &chunks) {
  Frames out;
  std::size_t at = 0;
  for (std::size_t n : chunks) {
    std::size_t announced = kFrameSentinel;
    EXPECT_EQ(pq_loudness_time_analyser_push_frames(a, n, &announced), PQ_OK);
    GuardedBuffer loudness(announced), specific(kPoints * announced);
    std::size_t written = kFrameSentinel;
    EXPECT_EQ(pq_loudness_time_analyser_push(a, x + at, n, loudness.data(), loudness.capacity(),
                                             specific.data(), specific.capacity(), &written),
              PQ_OK);
    EXPECT_EQ(written, announced);
    EXPECT_TRUE(loudness.guards_intact() && specific.guards_intact());
    for (std::size_t i = 0; i < loudness.capacity(); ++i) out.loudness.push_back(loudness[i]);
    for (std::size_t i = 0; i < specific.capacity(); ++i) out.specific.push_back(specific[i]);
    at += n;
  }
  std::size_t last = kFrameSentinel;
  EXPECT_EQ(pq_loudness_time_analyser_finish_frames(a, &last), PQ_OK);
  EXPECT_EQ(last, 0u);
  EXPECT_EQ(pq_loudness_time_analyser_finish(a, nullptr, 0, nullptr, 0, &last), PQ_OK);
  EXPECT_EQ(last, 0u);
  return out;
}

Frames stream_time(const std::vector<double> &x, int field, const std::vector<std::size_t> &chunks,
                   int threads = 0) {
  const pq_stream_settings settings = settings_for(field, threads);
  pq_loudness_time_analyser *a = nullptr;
  EXPECT_EQ(pq_loudness_time_analyser_create(&settings, &a), PQ_OK);
  Frames out = stream_time(a, x.data(), chunks);
  EXPECT_EQ(pq_loudness_time_analyser_destroy(&a), PQ_OK);
  EXPECT_EQ(a, nullptr);
  return out;
}

struct Stationary {
  pq_status status;
  double loudness;
  std::vector<double> pattern;
  bool operator==(const Stationary &o) const {
    return status == o.status && std::memcmp(&loudness, &o.loudness, sizeof loudness) == 0 &&
           same_bits(pattern, o.pattern);
  }
};

Stationary one_shot_stationary(const std::vector<double> &x, int field) {
  Stationary r{PQ_OK, -1.0, std::vector<double>(kPoints, -1.0)};
  r.status = pq_loudness_stationary(x.data(), x.size(), kRate, field, &r.loudness, r.pattern.data(),
                                    kPoints);
  return r;
}

Stationary finish_stationary(pq_loudness_stationary_analyser *a) {
  Stationary r{PQ_OK, -1.0, std::vector<double>(kPoints, -1.0)};
  r.status = pq_loudness_stationary_analyser_finish(a, &r.loudness, r.pattern.data(), kPoints);
  return r;
}

Stationary stream_stationary(const std::vector<double> &x, int field,
                             const std::vector<std::size_t> &chunks, int threads = 0) {
  const pq_stream_settings settings = settings_for(field, threads);
  pq_loudness_stationary_analyser *a = nullptr;
  EXPECT_EQ(pq_loudness_stationary_analyser_create(&settings, &a), PQ_OK);
  std::size_t at = 0;
  for (std::size_t n : chunks) {
    EXPECT_EQ(pq_loudness_stationary_analyser_push(a, x.data() + at, n), PQ_OK);
    at += n;
  }
  const Stationary r = finish_stationary(a);
  EXPECT_EQ(pq_loudness_stationary_analyser_destroy(&a), PQ_OK);
  EXPECT_EQ(a, nullptr);
  return r;
}

struct Sound {
  const char *name;
  std::vector<double> samples;
};

std::vector<Sound> sounds() {
  return {{"benchmark sound, 1.3 s", pq_test::benchmark_sound(62400)},
          {"1 kHz at 40 dB, 0.3 s", pq_test::sine(1000.0, 40.0, 14400)},
          {"pink noise, 2000 samples", pq_test::pink_noise(75.0, 2000, 4)},
          {"one sample", {0.7}},
          {"95 samples", pq_test::white_noise(60.0, 95, 5)},
          {"97 samples", pq_test::white_noise(60.0, 97, 6)},
          {"256 samples", pq_test::white_noise(60.0, 256, 7)}};
}

TEST(LoudnessTimeAnalyser, EveryChunkingGivesTheOneShotFrames) {
  for (const Sound &sound : sounds()) {
    for (int field : {PQ_FIELD_FREE, PQ_FIELD_DIFFUSE}) {
      const Frames expected = one_shot_time(sound.samples, field);
      for (const Plan &plan : plans_for(sound.samples.size())) {
        EXPECT_TRUE(stream_time(sound.samples, field, plan.chunks) == expected)
            << sound.name << ", field " << field << ", chunks " << plan.name;
      }
    }
  }
}

TEST(LoudnessStationaryAnalyser, EveryChunkingGivesTheOneShotLoudness) {
  for (const Sound &sound : sounds()) {
    for (int field : {PQ_FIELD_FREE, PQ_FIELD_DIFFUSE}) {
      const Stationary expected = one_shot_stationary(sound.samples, field);
      for (const Plan &plan : plans_for(sound.samples.size())) {
        EXPECT_TRUE(stream_stationary(sound.samples, field, plan.chunks) == expected)
            << sound.name << ", field " << field << ", chunks " << plan.name;
      }
    }
  }
}

TEST(LoudnessAnalysers, ThreadCountNeverChangesAResult) {
  // 1.3 s spans many slices of the time-varying bank; chunks of 4096 and
  // the whole sound share the band groups among the threads, the primes
  // mostly run on the calling thread.
  const std::vector<double> x = pq_test::benchmark_sound(62400);
  const std::vector<Plan> plans = {{"primes", prime_chunks(x.size())},
                                   {"4096", equal_chunks(x.size(), 4096)},
                                   {"whole", {x.size()}}};
  for (int field : {PQ_FIELD_FREE, PQ_FIELD_DIFFUSE}) {
    const Frames expected_time = one_shot_time(x, field);
    const Stationary expected_stationary = one_shot_stationary(x, field);
    for (int threads : {1, 2, 3, 16}) {
      for (const Plan &plan : plans) {
        EXPECT_TRUE(stream_time(x, field, plan.chunks, threads) == expected_time)
            << "field " << field << ", threads " << threads << ", chunks " << plan.name;
        EXPECT_TRUE(stream_stationary(x, field, plan.chunks, threads) == expected_stationary)
            << "field " << field << ", threads " << threads << ", chunks " << plan.name;
      }
    }
  }
}

TEST(LoudnessAnalysers, ThreadsReportAnOverflowingBandAndRestartAfterReset) {
  // Finite samples whose squares overflow in the bands: the same failure
  // with and without threads, and a clean recording after reset.
  std::vector<double> loud = pq_test::sine(1000.0, 60.0, 9000);
  for (double &v : loud) v *= 1e160;
  const std::vector<double> x = pq_test::benchmark_sound(9600);
  const Frames expected = one_shot_time(x, PQ_FIELD_FREE);
  const Stationary expected_stationary = one_shot_stationary(x, PQ_FIELD_FREE);
  for (int threads : {0, 3}) {
    const pq_stream_settings settings = settings_for(PQ_FIELD_FREE, threads);
    pq_loudness_time_analyser *t = nullptr;
    ASSERT_EQ(pq_loudness_time_analyser_create(&settings, &t), PQ_OK);
    std::size_t frames = 0;
    pq_loudness_time_analyser_push_frames(t, loud.size(), &frames);
    std::vector<double> loudness(frames), specific(kPoints * frames);
    EXPECT_EQ(
        pq_loudness_time_analyser_push(t, loud.data(), loud.size(), loudness.data(),
                                       loudness.size(), specific.data(), specific.size(), &frames),
        PQ_ERR_NUMERICAL)
        << threads;
    ASSERT_EQ(pq_loudness_time_analyser_reset(t), PQ_OK);
    EXPECT_TRUE(stream_time(t, x.data(), equal_chunks(x.size(), 4096)) == expected) << threads;
    pq_loudness_time_analyser_destroy(&t);

    pq_loudness_stationary_analyser *s = nullptr;
    ASSERT_EQ(pq_loudness_stationary_analyser_create(&settings, &s), PQ_OK);
    EXPECT_EQ(pq_loudness_stationary_analyser_push(s, loud.data(), loud.size()), PQ_ERR_NUMERICAL)
        << threads;
    ASSERT_EQ(pq_loudness_stationary_analyser_reset(s), PQ_OK);
    EXPECT_EQ(pq_loudness_stationary_analyser_push(s, x.data(), x.size()), PQ_OK);
    EXPECT_TRUE(finish_stationary(s) == expected_stationary) << threads;
    pq_loudness_stationary_analyser_destroy(&s);
  }
}

TEST(LoudnessAnalysers, CreateChecksItsSettingsInOrder) {
  struct Case {
    const char *name;
    bool give_settings;
    int rate;
    int field;
    int threads;
    pq_status expected;
  } cases[] = {
      {"null settings", false, kRate, 0, 0, PQ_ERR_NULL_POINTER},
      {"rate before sound field", true, 44100, 9, -1, PQ_ERR_INVALID_SAMPLE_RATE},
      {"sound field before threads", true, kRate, 2, -1, PQ_ERR_INVALID_SOUND_FIELD},
      {"negative sound field", true, kRate, -1, 0, PQ_ERR_INVALID_SOUND_FIELD},
      {"negative threads", true, kRate, 1, -1, PQ_ERR_INVALID_ARGUMENT},
      {"free field", true, kRate, 0, 0, PQ_OK},
      {"diffuse field, threads", true, kRate, 1, 8, PQ_OK},
  };
  for (const Case &c : cases) {
    const pq_stream_settings s = {c.rate, c.field, c.threads};
    const pq_stream_settings *given = c.give_settings ? &s : nullptr;
    // Stale pointers, which a failed create must set to null.
    int stale = 0;
    pq_loudness_time_analyser *t = reinterpret_cast<pq_loudness_time_analyser *>(&stale);
    EXPECT_EQ(pq_loudness_time_analyser_create(given, &t), c.expected) << c.name;
    EXPECT_EQ(t == nullptr, c.expected != PQ_OK) << c.name;
    if (t != nullptr && c.expected == PQ_OK) pq_loudness_time_analyser_destroy(&t);
    pq_loudness_stationary_analyser *st =
        reinterpret_cast<pq_loudness_stationary_analyser *>(&stale);
    EXPECT_EQ(pq_loudness_stationary_analyser_create(given, &st), c.expected) << c.name;
    EXPECT_EQ(st == nullptr, c.expected != PQ_OK) << c.name;
    if (st != nullptr && c.expected == PQ_OK) pq_loudness_stationary_analyser_destroy(&st);
  }
  const pq_stream_settings good = settings_for(PQ_FIELD_FREE);
  EXPECT_EQ(pq_loudness_time_analyser_create(&good, nullptr), PQ_ERR_NULL_POINTER);
  EXPECT_EQ(pq_loudness_stationary_analyser_create(&good, nullptr), PQ_ERR_NULL_POINTER);
}

TEST(LoudnessAnalysers, NullAnalyserAndDestroy) {
  double v[kPoints];
  std::size_t frames = kFrameSentinel;
  EXPECT_EQ(pq_loudness_time_analyser_push_frames(nullptr, 1, &frames), PQ_ERR_NULL_POINTER);
  EXPECT_EQ(pq_loudness_time_analyser_finish_frames(nullptr, &frames), PQ_ERR_NULL_POINTER);
  EXPECT_EQ(pq_loudness_time_analyser_push(nullptr, v, 1, v, 1, v, kPoints, &frames),
            PQ_ERR_NULL_POINTER);
  EXPECT_EQ(pq_loudness_time_analyser_finish(nullptr, v, 1, v, kPoints, &frames),
            PQ_ERR_NULL_POINTER);
  EXPECT_EQ(frames, kFrameSentinel);
  EXPECT_EQ(pq_loudness_time_analyser_reset(nullptr), PQ_ERR_NULL_POINTER);
  EXPECT_EQ(pq_loudness_stationary_analyser_push(nullptr, v, 1), PQ_ERR_NULL_POINTER);
  EXPECT_EQ(pq_loudness_stationary_analyser_finish(nullptr, v, nullptr, 0), PQ_ERR_NULL_POINTER);
  EXPECT_EQ(pq_loudness_stationary_analyser_reset(nullptr), PQ_ERR_NULL_POINTER);

  // Destroy sets the caller's pointer to null; destroying that again, or a
  // null pointer, is accepted, and every call then sees a null analyser.
  const pq_stream_settings settings = settings_for(PQ_FIELD_FREE);
  pq_loudness_time_analyser *t = nullptr;
  pq_loudness_stationary_analyser *s = nullptr;
  ASSERT_EQ(pq_loudness_time_analyser_create(&settings, &t), PQ_OK);
  ASSERT_EQ(pq_loudness_stationary_analyser_create(&settings, &s), PQ_OK);
  EXPECT_EQ(pq_loudness_time_analyser_destroy(&t), PQ_OK);
  EXPECT_EQ(pq_loudness_stationary_analyser_destroy(&s), PQ_OK);
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(pq_loudness_time_analyser_destroy(&t), PQ_OK);
  EXPECT_EQ(pq_loudness_stationary_analyser_destroy(&s), PQ_OK);
  EXPECT_EQ(pq_loudness_time_analyser_destroy(nullptr), PQ_OK);
  EXPECT_EQ(pq_loudness_stationary_analyser_destroy(nullptr), PQ_OK);
  EXPECT_EQ(pq_loudness_time_analyser_push_frames(t, 1, &frames), PQ_ERR_NULL_POINTER);
  EXPECT_EQ(pq_loudness_stationary_analyser_push(s, v, 1), PQ_ERR_NULL_POINTER);
}

// An analyser with the first `pushed` samples of x behind it.
struct TimeFixture {
  std::vector<double> x = pq_test::benchmark_sound(4800);
  pq_loudness_time_analyser *a = nullptr;
  explicit TimeFixture(std::size_t pushed = 1000) {
    const pq_stream_settings settings = settings_for(PQ_FIELD_FREE);
    EXPECT_EQ(pq_loudness_time_analyser_create(&settings, &a), PQ_OK);
    if (pushed > 0) stream_head(pushed);
  }
  ~TimeFixture() { pq_loudness_time_analyser_destroy(&a); }
  void stream_head(std::size_t n) {
    std::size_t announced = 0;
    EXPECT_EQ(pq_loudness_time_analyser_push_frames(a, n, &announced), PQ_OK);
    std::vector<double> l(announced), s(kPoints * announced);
    std::size_t written = 0;
    EXPECT_EQ(pq_loudness_time_analyser_push(a, x.data(), n, l.data(), l.size(), s.data(), s.size(),
                                             &written),
              PQ_OK);
  }
};

TEST(LoudnessTimeAnalyser, PushChecksInOrderAndRefusesWithoutConsuming) {
  const std::vector<double> with_nan = [] {
    std::vector<double> v = pq_test::white_noise(60.0, 500, 3);
    v[499] = kNaN;
    return v;
  }();
  // 1000 samples are behind; a push of 500 more reaches the frame instants
  // 1056, 1152, 1248, 1344 and 1440: five frames.
  const std::size_t five = 5;
  struct Case {
    const char *name;
    bool give_frames;
    bool give_samples;
    const double *samples;
    std::size_t loudness_capacity;
    std::size_t specific_capacity;
    bool null_loudness;
    pq_status expected;
    std::size_t frames_after;
  } cases[] = {
      {"null frames", false, true, nullptr, five, kPoints * five, false, PQ_ERR_NULL_POINTER,
       kFrameSentinel},
      {"null chunk", true, false, nullptr, five, kPoints * five, false, PQ_ERR_NULL_POINTER, 0},
      {"null output with capacity", true, true, nullptr, five, kPoints * five, true,
       PQ_ERR_NULL_POINTER, 0},
      {"totals one short", true, true, nullptr, five - 1, kPoints * five, false,
       PQ_ERR_OUTPUT_TOO_SMALL, five},
      {"patterns one short", true, true, nullptr, five, kPoints * five - 1, false,
       PQ_ERR_OUTPUT_TOO_SMALL, five},
      {"capacity before samples", true, true, with_nan.data(), 0, 0, false, PQ_ERR_OUTPUT_TOO_SMALL,
       five},
  };
  for (const Case &c : cases) {
    TimeFixture f;
    const double *chunk = c.samples != nullptr ? c.samples : f.x.data() + 1000;
    GuardedBuffer loudness(five), specific(kPoints * five);
    std::size_t frames = kFrameSentinel;
    EXPECT_EQ(pq_loudness_time_analyser_push(
                  f.a, c.give_samples ? chunk : nullptr, 500,
                  c.null_loudness ? nullptr : loudness.data(), c.loudness_capacity, specific.data(),
                  c.specific_capacity, c.give_frames ? &frames : nullptr),
              c.expected)
        << c.name;
    EXPECT_EQ(frames, c.frames_after) << c.name;
    EXPECT_TRUE(loudness.untouched() && specific.untouched()) << c.name;
    EXPECT_TRUE(loudness.guards_intact() && specific.guards_intact()) << c.name;

    // Nothing was consumed: the stream goes on as if the call had not been
    // made, and gives the one-shot frames.
    Frames rest = stream_time(f.a, f.x.data() + 1000, {500, 3300});
    const Frames whole = one_shot_time(f.x, PQ_FIELD_FREE);
    const std::size_t first = 1000 / 96 + 1;
    const Frames expected{
        std::vector<double>(whole.loudness.begin() + first, whole.loudness.end()),
        std::vector<double>(whole.specific.begin() + kPoints * first, whole.specific.end())};
    EXPECT_TRUE(rest == expected) << c.name;
  }
}

TEST(LoudnessTimeAnalyser, FailureIsKeptUntilReset) {
  struct Case {
    const char *name;
    double bad_value;
    std::size_t pushed_before;
    pq_status expected;
  } cases[] = {
      {"non-finite sample", kNaN, 1000, PQ_ERR_NON_FINITE_INPUT},
      {"infinite sample", std::numeric_limits<double>::infinity(), 1000, PQ_ERR_NON_FINITE_INPUT},
      {"overflowing band power", 1e200, 1000, PQ_ERR_NUMERICAL},
      {"finish of an empty recording", 0.0, 0, PQ_ERR_INPUT_TOO_SHORT},
  };
  for (const Case &c : cases) {
    TimeFixture f(c.pushed_before);
    std::vector<double> chunk(f.x.begin() + 1000, f.x.begin() + 1500);
    GuardedBuffer loudness(10), specific(kPoints * 10);
    std::size_t frames = kFrameSentinel;
    if (c.expected == PQ_ERR_INPUT_TOO_SHORT) {
      EXPECT_EQ(pq_loudness_time_analyser_finish(f.a, loudness.data(), 10, specific.data(),
                                                 kPoints * 10, &frames),
                c.expected);
    } else {
      for (std::size_t i = 400; i < 500; ++i) chunk[i] = c.bad_value;
      EXPECT_EQ(pq_loudness_time_analyser_push(f.a, chunk.data(), chunk.size(), loudness.data(), 10,
                                               specific.data(), kPoints * 10, &frames),
                c.expected)
          << c.name;
    }
    EXPECT_EQ(frames, 0u) << c.name;
    if (c.expected == PQ_ERR_NON_FINITE_INPUT) {
      // Refused whole: not even the frames before the bad sample.
      EXPECT_TRUE(loudness.untouched() && specific.untouched()) << c.name;
    }
    EXPECT_TRUE(loudness.guards_intact() && specific.guards_intact()) << c.name;

    // Every later call reports the same failure, also the queries.
    frames = kFrameSentinel;
    EXPECT_EQ(pq_loudness_time_analyser_push_frames(f.a, 96, &frames), c.expected) << c.name;
    EXPECT_EQ(frames, 0u) << c.name;
    EXPECT_EQ(pq_loudness_time_analyser_finish_frames(f.a, &frames), c.expected) << c.name;
    EXPECT_EQ(pq_loudness_time_analyser_push(f.a, nullptr, 5, nullptr, 0, nullptr, 0, &frames),
              c.expected)
        << c.name;
    EXPECT_EQ(pq_loudness_time_analyser_finish(f.a, nullptr, 0, nullptr, 0, &frames), c.expected)
        << c.name;

    // Reset forgets the failure; the next recording is the one-shot's.
    EXPECT_EQ(pq_loudness_time_analyser_reset(f.a), PQ_OK);
    EXPECT_TRUE(stream_time(f.a, f.x.data(), random_chunks(f.x.size(), 9)) ==
                one_shot_time(f.x, PQ_FIELD_FREE))
        << c.name;
  }
}

TEST(LoudnessTimeAnalyser, NothingAfterFinishUntilReset) {
  TimeFixture f;
  std::size_t frames = kFrameSentinel;
  ASSERT_EQ(pq_loudness_time_analyser_finish(f.a, nullptr, 0, nullptr, 0, &frames), PQ_OK);
  EXPECT_EQ(pq_loudness_time_analyser_push(f.a, f.x.data(), 0, nullptr, 0, nullptr, 0, &frames),
            PQ_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(pq_loudness_time_analyser_finish(f.a, nullptr, 0, nullptr, 0, &frames),
            PQ_ERR_INVALID_ARGUMENT);
  // A refusal after finish is no failure of the recording: the queries
  // still answer.
  EXPECT_EQ(pq_loudness_time_analyser_finish_frames(f.a, &frames), PQ_OK);
  EXPECT_EQ(pq_loudness_time_analyser_reset(f.a), PQ_OK);
  EXPECT_TRUE(stream_time(f.a, f.x.data(), {f.x.size()}) == one_shot_time(f.x, PQ_FIELD_FREE));
}

TEST(LoudnessTimeAnalyser, ResetKeepsTheSoundField) {
  const std::vector<double> x = pq_test::sine(500.0, 65.0, 4800);
  const pq_stream_settings settings = settings_for(PQ_FIELD_DIFFUSE);
  pq_loudness_time_analyser *a = nullptr;
  ASSERT_EQ(pq_loudness_time_analyser_create(&settings, &a), PQ_OK);
  stream_time(a, x.data(), {1234});
  ASSERT_EQ(pq_loudness_time_analyser_reset(a), PQ_OK);
  EXPECT_TRUE(stream_time(a, x.data(), prime_chunks(x.size())) ==
              one_shot_time(x, PQ_FIELD_DIFFUSE));
  pq_loudness_time_analyser_destroy(&a);
}

TEST(LoudnessTimeAnalyser, NaNInChunkThousandOfALongStream) {
  // 1000 chunks of 100 samples stream by; a NaN in the 1000th refuses it,
  // and every frame delivered before is the one-shot frame of the samples
  // before that chunk.
  const std::size_t chunk = 100;
  std::vector<double> x = pq_test::benchmark_sound(1000 * chunk);
  x[999 * chunk + 37] = kNaN;
  const pq_stream_settings settings = settings_for(PQ_FIELD_FREE);
  pq_loudness_time_analyser *a = nullptr;
  ASSERT_EQ(pq_loudness_time_analyser_create(&settings, &a), PQ_OK);
  Frames delivered = stream_time(a, x.data(), equal_chunks(999 * chunk, chunk));
  // stream_time finished the analyser; push the rest into a fresh one
  // that saw the same samples.
  pq_loudness_time_analyser_reset(a);
  std::size_t frames = 0;
  std::vector<double> l(2), s(2 * kPoints);
  for (std::size_t k = 0; k < 999; ++k) {
    ASSERT_EQ(pq_loudness_time_analyser_push(a, x.data() + k * chunk, chunk, l.data(), 2, s.data(),
                                             s.size(), &frames),
              PQ_OK);
  }
  EXPECT_EQ(pq_loudness_time_analyser_push(a, x.data() + 999 * chunk, chunk, l.data(), 2, s.data(),
                                           s.size(), &frames),
            PQ_ERR_NON_FINITE_INPUT);
  EXPECT_EQ(frames, 0u);
  EXPECT_EQ(pq_loudness_time_analyser_finish(a, l.data(), 2, s.data(), s.size(), &frames),
            PQ_ERR_NON_FINITE_INPUT);
  pq_loudness_time_analyser_destroy(&a);

  const std::vector<double> head(x.begin(), x.begin() + 999 * chunk);
  EXPECT_TRUE(delivered == one_shot_time(head, PQ_FIELD_FREE));
}

TEST(LoudnessTimeAnalyser, CountsBeyondTwoToTheFortySamples) {
  // A stream that has run 2^40 + 37 samples of silence goes on exactly like
  // a signal that starts with 37 zeros (the frame and decimation phases are
  // those of the count modulo 96), frame instants and counts included.
  const std::uint64_t skipped = (std::uint64_t{1} << 40) + 37;
  const std::size_t phase = skipped % 96;  // 5
  const std::vector<double> x = pq_test::benchmark_sound(9600);
  std::vector<double> padded(phase, 0.0);
  padded.insert(padded.end(), x.begin(), x.end());
  const Frames whole = one_shot_time(padded, PQ_FIELD_FREE);
  const Frames expected{
      std::vector<double>(whole.loudness.begin() + 1, whole.loudness.end()),
      std::vector<double>(whole.specific.begin() + kPoints, whole.specific.end())};

  const pq_stream_settings settings = settings_for(PQ_FIELD_FREE);
  pq_loudness_time_analyser *a = nullptr;
  ASSERT_EQ(pq_loudness_time_analyser_create(&settings, &a), PQ_OK);
  pq::skip_leading_silence(a, skipped);
  EXPECT_TRUE(stream_time(a, x.data(), random_chunks(x.size(), 4)) == expected);
  pq_loudness_time_analyser_destroy(&a);
}

TEST(LoudnessStationaryAnalyser, ChecksFailuresAndRetry) {
  const std::vector<double> x = pq_test::benchmark_sound(4800);
  const Stationary expected = one_shot_stationary(x, PQ_FIELD_FREE);
  const pq_stream_settings settings = settings_for(PQ_FIELD_FREE);
  pq_loudness_stationary_analyser *a = nullptr;
  ASSERT_EQ(pq_loudness_stationary_analyser_create(&settings, &a), PQ_OK);

  // Too short, then refusals of the outputs that consume nothing.
  ASSERT_EQ(pq_loudness_stationary_analyser_push(a, x.data(), 255), PQ_OK);
  EXPECT_EQ(pq_loudness_stationary_analyser_push(a, nullptr, 3), PQ_ERR_NULL_POINTER);
  EXPECT_EQ(pq_loudness_stationary_analyser_push(a, nullptr, 0), PQ_OK);
  ASSERT_EQ(pq_loudness_stationary_analyser_push(a, x.data() + 255, x.size() - 255), PQ_OK);
  double loudness = -1.0;
  std::vector<double> pattern(kPoints, -1.0);
  EXPECT_EQ(pq_loudness_stationary_analyser_finish(a, nullptr, pattern.data(), kPoints),
            PQ_ERR_NULL_POINTER);
  EXPECT_EQ(pq_loudness_stationary_analyser_finish(a, &loudness, pattern.data(), kPoints - 1),
            PQ_ERR_OUTPUT_TOO_SMALL);
  EXPECT_EQ(pq_loudness_stationary_analyser_finish(a, &loudness, nullptr, kPoints),
            PQ_ERR_OUTPUT_TOO_SMALL);
  EXPECT_EQ(loudness, -1.0);
  EXPECT_TRUE(finish_stationary(a) == expected);
  EXPECT_EQ(pq_loudness_stationary_analyser_push(a, x.data(), 1), PQ_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(pq_loudness_stationary_analyser_finish(a, &loudness, nullptr, 0),
            PQ_ERR_INVALID_ARGUMENT);

  // The failures, each kept until reset.
  std::vector<double> with_nan = x;
  with_nan[4000] = kNaN;
  const std::vector<double> huge(300, 1e200);
  const std::vector<double> loud_bass = pq_test::sine(100.0, 125.0, 4800);
  struct Case {
    const char *name;
    const std::vector<double> *signal;
    std::size_t count;
    pq_status at_push;
    pq_status at_finish;
  } cases[] = {
      {"NaN sample", &with_nan, with_nan.size(), PQ_ERR_NON_FINITE_INPUT, PQ_ERR_NON_FINITE_INPUT},
      {"overflowing power", &huge, huge.size(), PQ_ERR_NUMERICAL, PQ_ERR_NUMERICAL},
      {"255 samples", &x, 255, PQ_OK, PQ_ERR_INPUT_TOO_SHORT},
      {"low band above 120 dB", &loud_bass, loud_bass.size(), PQ_OK, PQ_ERR_INVALID_ARGUMENT},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(pq_loudness_stationary_analyser_reset(a), PQ_OK);
    EXPECT_EQ(pq_loudness_stationary_analyser_push(a, c.signal->data(), c.count), c.at_push)
        << c.name;
    loudness = -1.0;
    EXPECT_EQ(pq_loudness_stationary_analyser_finish(a, &loudness, nullptr, 0), c.at_finish)
        << c.name;
    EXPECT_EQ(loudness, -1.0) << c.name;
    EXPECT_EQ(pq_loudness_stationary_analyser_push(a, x.data(), 1), c.at_finish) << c.name;
    EXPECT_EQ(pq_loudness_stationary_analyser_finish(a, &loudness, nullptr, 0), c.at_finish)
        << c.name;
    // The loudness pointer is checked with the analyser, before its state,
    // as the sound level analyser checks its levels; the pattern's capacity
    // after it.
    EXPECT_EQ(pq_loudness_stationary_analyser_finish(a, nullptr, nullptr, 0), PQ_ERR_NULL_POINTER)
        << c.name;
    EXPECT_EQ(pq_loudness_stationary_analyser_finish(a, &loudness, nullptr, 1), c.at_finish)
        << c.name;
    // The one-shot function agrees on the status of the same signal.
    double one_shot = -1.0;
    EXPECT_EQ(pq_loudness_stationary(c.signal->data(), c.count, kRate, PQ_FIELD_FREE, &one_shot,
                                     nullptr, 0),
              c.at_finish)
        << c.name;
  }
  ASSERT_EQ(pq_loudness_stationary_analyser_reset(a), PQ_OK);
  ASSERT_EQ(pq_loudness_stationary_analyser_push(a, x.data(), x.size()), PQ_OK);
  EXPECT_TRUE(finish_stationary(a) == expected);
  pq_loudness_stationary_analyser_destroy(&a);
}

TEST(LoudnessStationaryAnalyser, CountsBeyondTwoToTheFortySamples) {
  // 2^40 samples of silence ahead of one second of a loud 1 kHz tone only
  // dilute its mean square: every band's power is that of the tone times
  // 48000 / (2^40 + 48000).
  const std::uint64_t silence = std::uint64_t{1} << 40;
  const std::vector<double> tone = pq_test::sine(1000.0, 130.0, 48000);
  std::vector<double> tone_levels(28);
  ASSERT_EQ(pq::third_octave_levels(tone.data(), tone.size(), 0, tone_levels.data()), PQ_OK);
  const double share = 48000.0 / (static_cast<double>(silence) + 48000.0);
  std::vector<double> diluted(28);
  for (std::size_t b = 0; b < 28; ++b) {
    const double mean_square = std::pow(10.0, tone_levels[b] / 10.0) * 4e-10 - 1e-12;
    diluted[b] = 10.0 * std::log10((1e-12 + mean_square * share) / 4e-10);
  }
  double expected = 0.0;
  ASSERT_EQ(pq_loudness_from_levels(diluted.data(), 28, PQ_FIELD_FREE, &expected, nullptr, 0),
            PQ_OK);
  ASSERT_GT(expected, 1.0);

  const pq_stream_settings settings = settings_for(PQ_FIELD_FREE);
  pq_loudness_stationary_analyser *a = nullptr;
  ASSERT_EQ(pq_loudness_stationary_analyser_create(&settings, &a), PQ_OK);
  pq::skip_leading_silence(a, silence);
  for (std::size_t at = 0; at < tone.size(); at += 4096) {
    ASSERT_EQ(pq_loudness_stationary_analyser_push(a, tone.data() + at,
                                                   std::min<std::size_t>(4096, tone.size() - at)),
              PQ_OK);
  }
  double loudness = 0.0;
  ASSERT_EQ(pq_loudness_stationary_analyser_finish(a, &loudness, nullptr, 0), PQ_OK);
  EXPECT_NEAR(loudness, expected, 1e-9 * expected);
  pq_loudness_stationary_analyser_destroy(&a);
}

}  // namespace
