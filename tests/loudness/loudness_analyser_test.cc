// The streaming analysers of the loudness family: whatever the chunking, the
// frames of the time-varying analyser and the result of the stationary one
// are the bits of the one-shot functions; the stationary analyser's output
// checks and failures against the one-shot's, and a sample counter beyond
// 2^40. The contract that every analyser shares is checked in
// tests/reliability/analyser_contract_reliability_test.cc.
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
#include "reliability/stream_settings.h"
#include "test_signals.h"

namespace {

using pq_reliability::GuardedBuffer;

constexpr int kRate = PQ_SAMPLE_RATE;
constexpr std::size_t kPoints = PQ_BARK_POINTS;
// Seeds each frame count handed to an export, so a call that returns PQ_OK without writing its
// count shows up: after finish, for instance, 777 fails the comparison with 0.
constexpr std::size_t kFrameSentinel = 777;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

using pq_reliability::stream_settings;

// Compares bytes, not values: 0.0 and -0.0 count as different, and two NaNs with the same bits as
// equal. The sizes are compared first, so memcmp never reads past the shorter vector.
bool same_bits(const std::vector<double> &a, const std::vector<double> &b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// Frames of the time-varying loudness: totals and patterns.
struct Frames {
  std::vector<double> loudness;
  // Holds kPoints values per frame, frame after frame, so frame f starts at kPoints * f. Dropping
  // leading frames therefore means dropping whole groups of kPoints.
  std::vector<double> specific;
  bool operator==(const Frames &o) const {
    return same_bits(loudness, o.loudness) && same_bits(specific, o.specific);
  }
};

// Asks for the frame count first, because the output buffers must be sized before the analysis
// runs. The result is the reference that the streamed frames must match bit for bit.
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
  // The last chunk takes what is left: a total of 10 in sizes of 4 gives 4, 4, 2. A total of 0
  // gives no chunk, and size must not be 0 or the loop would not end.
  for (std::size_t at = 0; at < total; at += size) chunks.push_back(std::min(size, total - at));
  return chunks;
}

std::vector<std::size_t> prime_chunks(std::size_t total) {
  static const std::size_t primes[] = {2, 3, 5, 7, 11, 13, 23, 97, 1009, 4093};
  std::vector<std::size_t> chunks;
  for (std::size_t at = 0, k = 0; at < total; ++k) {
    // Cycles through the list and cuts the last chunk to fit. For 256 samples the first eight
    // primes sum to 161, so the ninth chunk is 95 rather than 1009. One full cycle covers 5263
    // samples.
    const std::size_t n = std::min(primes[k % std::size(primes)], total - at);
    chunks.push_back(n);
    at += n;
  }
  return chunks;
}

// Random sizes from 0 to 3000 (a tenth of them empty), from a seeded generator.
std::vector<std::size_t> random_chunks(std::size_t total, std::uint64_t seed) {
  // The standard fixes the output sequence of mt19937_64, so a seed names the same plan on every
  // run and a failing plan can be repeated.
  std::mt19937_64 random(seed);
  std::vector<std::size_t> chunks;
  for (std::size_t at = 0; at < total;) {
    // An empty chunk leaves `at` where it is and the loop goes on, so empty pushes fall between
    // others but never at the end of a plan. They check that pushing nothing disturbs nothing.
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
  // One push per sample is kept to short signals for the sake of run time. Of the sounds below,
  // those of 14400 and 62400 samples go without this plan.
  if (total <= 3000) plans.push_back({"single samples", equal_chunks(total, 1)});
  return plans;
}

// Pushes the chunks, each into buffers of exactly the announced size with
// guard zones, and appends what each push writes.
Frames stream_time(pq_loudness_time_analyser *a, const double *x,
                   const std::vector<std::size_t> &chunks) {
  // The chunks must sum to the length of the signal at x, which is not checked here. The analyser
  // stays the caller's: it is finished on return but neither reset nor destroyed.
  Frames out;
  std::size_t at = 0;
  for (std::size_t n : chunks) {
    std::size_t announced = kFrameSentinel;
    // The count must be asked for before each push, since it depends on the samples already taken
    // in as well as on n. The buffers then have no spare room, so one frame too many would hit a
    // guard zone.
    EXPECT_EQ(pq_loudness_time_analyser_push_frames(a, n, &announced), PQ_OK);
    GuardedBuffer loudness(announced), specific(kPoints * announced);
    std::size_t written = kFrameSentinel;
    EXPECT_EQ(pq_loudness_time_analyser_push(a, x + at, n, loudness.data(), loudness.capacity(),
                                             specific.data(), specific.capacity(), &written),
              PQ_OK);
    EXPECT_EQ(written, announced);
    EXPECT_TRUE(loudness.guards_intact() && specific.guards_intact());
    // Copies the announced number of values, not the written one. The two are the same whenever
    // the check on `written` above holds.
    for (std::size_t i = 0; i < loudness.capacity(); ++i) out.loudness.push_back(loudness[i]);
    for (std::size_t i = 0; i < specific.capacity(); ++i) out.specific.push_back(specific[i]);
    at += n;
  }
  std::size_t last = kFrameSentinel;
  EXPECT_EQ(pq_loudness_time_analyser_finish_frames(a, &last), PQ_OK);
  // Finish must have no frames left to give, which is why null outputs of capacity 0 are enough
  // for it. The frames gathered from the pushes alone must then equal the whole one-shot output.
  EXPECT_EQ(last, 0u);
  EXPECT_EQ(pq_loudness_time_analyser_finish(a, nullptr, 0, nullptr, 0, &last), PQ_OK);
  EXPECT_EQ(last, 0u);
  return out;
}

// Runs one signal through an analyser of its own, so no state carries over between plans. Destroy
// must also set the caller's pointer to null.
Frames stream_time(const std::vector<double> &x, int field, const std::vector<std::size_t> &chunks,
                   int threads = 0) {
  const pq_stream_settings settings = stream_settings(field, threads);
  pq_loudness_time_analyser *a = nullptr;
  EXPECT_EQ(pq_loudness_time_analyser_create(&settings, &a), PQ_OK);
  Frames out = stream_time(a, x.data(), chunks);
  EXPECT_EQ(pq_loudness_time_analyser_destroy(&a), PQ_OK);
  EXPECT_EQ(a, nullptr);
  return out;
}

// Outcome of a stationary analysis, failures included. The status is part of the comparison, so a
// signal that the one-shot function refuses must be refused by the analyser with the same status.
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
  // The outputs start at -1.0, here and in finish_stationary alike. When both calls fail without
  // writing, the results still compare equal; if only one of them wrote something, the comparison
  // fails.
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
  const pq_stream_settings settings = stream_settings(field, threads);
  pq_loudness_stationary_analyser *a = nullptr;
  EXPECT_EQ(pq_loudness_stationary_analyser_create(&settings, &a), PQ_OK);
  std::size_t at = 0;
  for (std::size_t n : chunks) {
    // Every push must succeed, even for a signal that turns out too short: that is reported by
    // finish, once the total length is known.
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

// The lengths are chosen around the edges: 95 and 97 lie on either side of the 96-sample frame
// phase, and 256 is one more than the 255 samples that ChecksFailuresAndRetry expects to be too
// short for a stationary loudness.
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
      // For the sounds of 1, 95 and 97 samples the expected result is a refusal, so these rounds
      // compare the error status and the untouched -1.0 outputs rather than a loudness.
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
  // mostly run on the calling thread. The time-varying bank splits its band
  // groups between two steps by the thread count: none early up to four
  // workers, one with five, four with eight, all seven from eleven on.
  const std::vector<double> x = pq_test::benchmark_sound(62400);
  const std::vector<Plan> plans = {{"primes", prime_chunks(x.size())},
                                   {"4096", equal_chunks(x.size(), 4096)},
                                   {"whole", {x.size()}}};
  for (int field : {PQ_FIELD_FREE, PQ_FIELD_DIFFUSE}) {
    // The references come from the one-shot functions and are computed once per field, outside the
    // thread loop. Each thread count is thus held to the same bits, not merely to those of another
    // thread count.
    const Frames expected_time = one_shot_time(x, field);
    const Stationary expected_stationary = one_shot_stationary(x, field);
    // These counts reach each stage of the split described above: 1 to 3 with no group early, 5
    // with one, 8 with four and 16 with all seven.
    for (int threads : {1, 2, 3, 5, 8, 16}) {
      for (const Plan &plan : plans) {
        EXPECT_TRUE(stream_time(x, field, plan.chunks, threads) == expected_time)
            << "field " << field << ", threads " << threads << ", chunks " << plan.name;
        EXPECT_TRUE(stream_stationary(x, field, plan.chunks, threads) == expected_stationary)
            << "field " << field << ", threads " << threads << ", chunks " << plan.name;
      }
    }
  }
}

TEST(LoudnessTimeAnalyser, CountsBeyondTwoToTheFortySamples) {
  // A stream that has run 2^40 + 37 samples of silence goes on exactly like
  // a signal that starts with 37 zeros (the frame and decimation phases are
  // those of the count modulo 96), frame instants and counts included.
  const std::uint64_t skipped = (std::uint64_t{1} << 40) + 37;
  // 2^40 leaves 64 modulo 96, and 64 + 37 = 101 leaves 5. Five zeros ahead of x therefore put it
  // at the same phase as the skipped silence does.
  const std::size_t phase = skipped % 96;  // 5
  const std::vector<double> x = pq_test::benchmark_sound(9600);
  std::vector<double> padded(phase, 0.0);
  padded.insert(padded.end(), x.begin(), x.end());
  const Frames whole = one_shot_time(padded, PQ_FIELD_FREE);
  // The first frame of the padded signal lies in its zeros, a stretch the streaming analyser has
  // already passed when x begins. It is dropped from the reference: one total and kPoints pattern
  // values.
  const Frames expected{
      std::vector<double>(whole.loudness.begin() + 1, whole.loudness.end()),
      std::vector<double>(whole.specific.begin() + kPoints, whole.specific.end())};

  const pq_stream_settings settings = stream_settings(PQ_FIELD_FREE);
  pq_loudness_time_analyser *a = nullptr;
  ASSERT_EQ(pq_loudness_time_analyser_create(&settings, &a), PQ_OK);
  // Stands in for pushing the silence, which at 48 kHz would last about 265 days. It has to come
  // before the first push, as the silence leads the signal.
  pq::skip_leading_silence(a, skipped);
  EXPECT_TRUE(stream_time(a, x.data(), random_chunks(x.size(), 4)) == expected);
  pq_loudness_time_analyser_destroy(&a);
}

TEST(LoudnessStationaryAnalyser, ChecksFailuresAndRetry) {
  const std::vector<double> x = pq_test::benchmark_sound(4800);
  const Stationary expected = one_shot_stationary(x, PQ_FIELD_FREE);
  const pq_stream_settings settings = stream_settings(PQ_FIELD_FREE);
  pq_loudness_stationary_analyser *a = nullptr;
  ASSERT_EQ(pq_loudness_stationary_analyser_create(&settings, &a), PQ_OK);

  // Refusals of the outputs, which consume nothing.
  ASSERT_EQ(pq_loudness_stationary_analyser_push(a, x.data(), 255), PQ_OK);
  ASSERT_EQ(pq_loudness_stationary_analyser_push(a, x.data() + 255, x.size() - 255), PQ_OK);
  double loudness = -1.0;
  std::vector<double> pattern(kPoints, -1.0);
  EXPECT_EQ(pq_loudness_stationary_analyser_finish(a, nullptr, pattern.data(), kPoints),
            PQ_ERR_NULL_POINTER);
  // A pattern buffer one value short and a null pattern with a non-zero capacity get the same
  // status. A null pattern with capacity 0 is how a caller leaves the pattern out, as the calls
  // further down do.
  EXPECT_EQ(pq_loudness_stationary_analyser_finish(a, &loudness, pattern.data(), kPoints - 1),
            PQ_ERR_OUTPUT_TOO_SMALL);
  EXPECT_EQ(pq_loudness_stationary_analyser_finish(a, &loudness, nullptr, kPoints),
            PQ_ERR_OUTPUT_TOO_SMALL);
  EXPECT_EQ(loudness, -1.0);
  EXPECT_TRUE(finish_stationary(a) == expected);

  // The failures, each kept until reset, and the one-shot function's status
  // of the same signal.
  std::vector<double> with_nan = x;
  with_nan[4000] = kNaN;
  // The samples are finite, but the square of 1e200 would be 1e400, beyond the largest double of
  // about 1.8e308. The failure is thus one of arithmetic, not of non-finite input.
  const std::vector<double> huge(300, 1e200);
  const std::vector<double> loud_bass = pq_test::sine(100.0, 125.0, 4800);
  struct Case {
    const char *name;
    const std::vector<double> *signal;
    std::size_t count;
    // The first two cases fail while samples arrive; the last two pass every push and fail only at
    // finish, when the length and the band levels of the whole signal are judged.
    pq_status at_push;
    pq_status at_finish;
  } cases[] = {
      {"NaN sample", &with_nan, with_nan.size(), PQ_ERR_NON_FINITE_INPUT, PQ_ERR_NON_FINITE_INPUT},
      {"overflowing power", &huge, huge.size(), PQ_ERR_NUMERICAL, PQ_ERR_NUMERICAL},
      {"255 samples", &x, 255, PQ_OK, PQ_ERR_INPUT_TOO_SHORT},
      {"low band above 120 dB", &loud_bass, loud_bass.size(), PQ_OK, PQ_ERR_INVALID_ARGUMENT},
  };
  for (const Case &c : cases) {
    // Clears the failure kept from the previous case, or the finished state left by the retry
    // above, so that each case starts as a new recording on the same analyser.
    ASSERT_EQ(pq_loudness_stationary_analyser_reset(a), PQ_OK);
    EXPECT_EQ(pq_loudness_stationary_analyser_push(a, c.signal->data(), c.count), c.at_push)
        << c.name;
    loudness = -1.0;
    EXPECT_EQ(pq_loudness_stationary_analyser_finish(a, &loudness, nullptr, 0), c.at_finish)
        << c.name;
    EXPECT_EQ(loudness, -1.0) << c.name;
    // A failure found at finish also blocks later pushes. In the case of 255 samples this one
    // would make 256, yet the status remains that of the failed finish.
    EXPECT_EQ(pq_loudness_stationary_analyser_push(a, x.data(), 1), c.at_finish) << c.name;
    EXPECT_EQ(pq_loudness_stationary_analyser_finish(a, &loudness, nullptr, 0), c.at_finish)
        << c.name;
    // The loudness pointer is checked with the analyser, before its state,
    // as the sound level analyser checks its levels; the pattern's capacity
    // after it.
    EXPECT_EQ(pq_loudness_stationary_analyser_finish(a, nullptr, nullptr, 0), PQ_ERR_NULL_POINTER)
        << c.name;
    // A null pattern with a non-zero capacity was refused as too small above, on a working
    // analyser. Here the kept failure is reported instead.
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
    // Inverts level = 10 log10((1e-12 + mean square) / 4e-10), where 4e-10 is the square of 20
    // uPa. The 1e-12 must come off before scaling and go back on afterwards, or it would be
    // diluted along with the tone. The share is about 4.37e-8, or -73.6 dB, so a band at 130 dB
    // falls to about 56.4 dB.
    const double mean_square = std::pow(10.0, tone_levels[b] / 10.0) * 4e-10 - 1e-12;
    diluted[b] = 10.0 * std::log10((1e-12 + mean_square * share) / 4e-10);
  }
  double expected = 0.0;
  ASSERT_EQ(pq_loudness_from_levels(diluted.data(), 28, PQ_FIELD_FREE, &expected, nullptr, 0),
            PQ_OK);
  // Makes sure the diluted tone is still clearly audible. With an expected loudness near zero, the
  // relative tolerance at the end would compare next to nothing.
  ASSERT_GT(expected, 1.0);

  const pq_stream_settings settings = stream_settings(PQ_FIELD_FREE);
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
  // A relative tolerance instead of equal bits, because the expected value takes another route,
  // through levels, powers and logarithms that each round.
  EXPECT_NEAR(loudness, expected, 1e-9 * expected);
  pq_loudness_stationary_analyser_destroy(&a);
}

}  // namespace
