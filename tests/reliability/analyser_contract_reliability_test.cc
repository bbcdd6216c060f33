// The streaming contract of psyquant.h, checked once for all seven
// analysers (analyser_kinds.h): null pointers, the failed state and how long
// it lasts (a non-finite sample, an overflow, a recording too short), push
// after finish, the order of these checks, a too-small buffer refused with
// the count it needs and nothing consumed, a chunk with a non-finite sample
// refused whole with the frames before it kept, and reset, which keeps the
// settings.
// What only one family has (its output layout, its own limits) stays in
// that family's tests.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

#include "analyser_kinds.h"
#include "guarded_buffer.h"
#include "psyquant.h"
#include "test_signals.h"

namespace {

using pq_analysers::Kind;
using pq_analysers::kKinds;
using pq_reliability::GuardedBuffer;
using pq_reliability::stream_settings;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Owns one analyser of a kind for the length of a check.
class Subject {
 public:
  explicit Subject(const Kind &kind, int threads = 0, pq_sound_field field = PQ_FIELD_FREE)
      : kind_(kind) {
    const pq_stream_settings settings = stream_settings(field, threads);
    status_ = kind.create(&settings, &analyser_);
  }
  ~Subject() { kind_.destroy(&analyser_); }
  Subject(const Subject &) = delete;
  Subject &operator=(const Subject &) = delete;
  void *get() const { return analyser_; }
  pq_status status() const { return status_; }

 private:
  const Kind &kind_;
  void *analyser_ = nullptr;
  pq_status status_ = PQ_ERR_NULL_POINTER;
};

// The values of a whole recording pushed in chunks of `chunk` samples and
// finished, each call with a buffer of exactly the frames it announces
// (one record at finish for the analysers of a whole recording).
pq_status record(const Kind &kind, void *analyser, const std::vector<double> &signal,
                 std::size_t chunk, std::vector<double> *values) {
  values->clear();
  for (std::size_t at = 0; at < signal.size(); at += chunk) {
    const std::size_t n = signal.size() - at < chunk ? signal.size() - at : chunk;
    std::size_t due = 0;
    if (kind.push_frames != nullptr) {
      const pq_status query = kind.push_frames(analyser, n, &due);
      if (query != PQ_OK) return query;
    }
    std::vector<double> out(due * kind.values_per_frame);
    std::size_t frames = 0;
    const pq_status status = kind.push(analyser, signal.data() + at, n,
                                       out.empty() ? nullptr : out.data(), due, &frames);
    if (status != PQ_OK) return status;
    EXPECT_EQ(frames, due);
    values->insert(values->end(), out.begin(), out.end());
  }
  std::size_t due = 1;
  if (kind.finish_frames != nullptr) {
    const pq_status query = kind.finish_frames(analyser, &due);
    if (query != PQ_OK) return query;
  }
  std::vector<double> out(due * kind.values_per_frame);
  std::size_t frames = 0;
  const pq_status status = kind.finish(analyser, out.empty() ? nullptr : out.data(), due, &frames);
  if (status != PQ_OK) return status;
  EXPECT_EQ(frames, due);
  values->insert(values->end(), out.begin(), out.end());
  return PQ_OK;
}

bool same_bits(const std::vector<double> &a, const std::vector<double> &b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// The values of `signal` recorded by a new analyser.
std::vector<double> fresh_values(const Kind &kind, const std::vector<double> &signal,
                                 std::size_t chunk, int threads = 0,
                                 pq_sound_field field = PQ_FIELD_FREE) {
  Subject fresh(kind, threads, field);
  std::vector<double> values;
  EXPECT_EQ(fresh.status(), PQ_OK);
  if (fresh.status() == PQ_OK) {
    EXPECT_EQ(record(kind, fresh.get(), signal, chunk, &values), PQ_OK);
  }
  return values;
}

// Reset, then a recording of `signal`: a new analyser's values, bit for bit.
void expect_new_after_reset(const Kind &kind, void *analyser, const std::vector<double> &signal,
                            std::size_t chunk, const std::vector<double> &expected) {
  ASSERT_EQ(kind.reset(analyser), PQ_OK);
  std::vector<double> values;
  ASSERT_EQ(record(kind, analyser, signal, chunk, &values), PQ_OK);
  EXPECT_TRUE(same_bits(values, expected));
}

// A recording of every kind: its shortest and a few frames more.
std::vector<double> recording_of(const Kind &kind) {
  return pq_test::benchmark_sound(kind.shortest + 3000);
}

class AnalyserContract : public testing::TestWithParam<const Kind *> {};

// A null analyser is refused by every call but destroy, which accepts a
// null pointer and a pointer to null. It is the first check: nothing is
// written, `frames` neither.
TEST_P(AnalyserContract, NullAnalyserIsRefused) {
  const Kind &kind = *GetParam();
  const double sample = 0.0;
  GuardedBuffer out(2 * kind.values_per_frame);
  std::size_t frames = 99;
  EXPECT_EQ(kind.push(nullptr, &sample, 1, out.data(), 1, &frames), PQ_ERR_NULL_POINTER);
  EXPECT_EQ(kind.finish(nullptr, out.data(), 1, &frames), PQ_ERR_NULL_POINTER);
  EXPECT_EQ(kind.reset(nullptr), PQ_ERR_NULL_POINTER);
  if (kind.push_frames != nullptr) {
    EXPECT_EQ(kind.push_frames(nullptr, 1, &frames), PQ_ERR_NULL_POINTER);
    EXPECT_EQ(kind.finish_frames(nullptr, &frames), PQ_ERR_NULL_POINTER);
    EXPECT_EQ(frames, 99u);
  }
  EXPECT_TRUE(out.untouched());
  void *none = nullptr;
  EXPECT_EQ(kind.destroy(&none), PQ_OK);
  EXPECT_EQ(kind.destroy(nullptr), PQ_OK);
}

// A null chunk with samples is refused without failing the recording; a
// null chunk of none is an empty push.
TEST_P(AnalyserContract, NullChunkIsRefusedWithoutFailing) {
  const Kind &kind = *GetParam();
  Subject subject(kind);
  ASSERT_EQ(subject.status(), PQ_OK);
  std::size_t frames = 99;
  EXPECT_EQ(kind.push(subject.get(), nullptr, 1, nullptr, 0, &frames), PQ_ERR_NULL_POINTER);
  EXPECT_EQ(frames, 0u);
  EXPECT_EQ(kind.push(subject.get(), nullptr, 0, nullptr, 0, &frames), PQ_OK);
  EXPECT_EQ(frames, 0u);
  std::vector<double> values;
  EXPECT_EQ(record(kind, subject.get(), recording_of(kind), 5000, &values), PQ_OK);
}

// Every call after a failure reports it, writes nothing and announces no
// frame. The failure comes before push after finish, a null chunk and a
// null output in the order of checks.
void expect_failed(const Kind &kind, void *analyser, const std::vector<double> &signal,
                   pq_status failure) {
  std::size_t frames = 99;
  EXPECT_EQ(kind.push(analyser, signal.data(), 1, nullptr, 0, &frames), failure);
  EXPECT_EQ(frames, 0u);
  EXPECT_EQ(kind.push(analyser, nullptr, 1, nullptr, 0, &frames), failure);
  EXPECT_EQ(kind.push(analyser, signal.data(), 1, nullptr, 1, &frames), failure);
  GuardedBuffer out(2 * kind.values_per_frame);
  EXPECT_EQ(kind.finish(analyser, out.data(), 2, &frames), failure);
  EXPECT_EQ(kind.finish(analyser, out.data(), 2, &frames), failure);
  EXPECT_TRUE(out.untouched());
  if (kind.push_frames != nullptr) {
    frames = 99;
    EXPECT_EQ(kind.push_frames(analyser, 1, &frames), failure);
    EXPECT_EQ(frames, 0u);
    EXPECT_EQ(kind.finish_frames(analyser, &frames), failure);
  }
}

// A non-finite sample (NaN or an infinity) fails the push that carries it
// and every later call until reset, which forgets the failure: the next
// recording is a fresh analyser's, bit for bit.
TEST_P(AnalyserContract, NonFiniteSampleFailsUntilReset) {
  const Kind &kind = *GetParam();
  const std::vector<double> signal = recording_of(kind);
  const std::vector<double> expected = fresh_values(kind, signal, 4096);

  Subject subject(kind);
  ASSERT_EQ(subject.status(), PQ_OK);
  for (double bad_value : {kNan, kInf, -kInf}) {
    std::vector<double> bad(signal.begin(), signal.begin() + 100);
    bad[57] = bad_value;
    // With room for the frames the chunk would complete: the capacity is
    // checked before the samples.
    std::size_t due = 0;
    if (kind.push_frames != nullptr) {
      ASSERT_EQ(kind.push_frames(subject.get(), bad.size(), &due), PQ_OK);
    }
    GuardedBuffer room(due * kind.values_per_frame + 1);
    std::size_t frames = 99;
    EXPECT_EQ(kind.push(subject.get(), bad.data(), bad.size(), room.data(), due, &frames),
              PQ_ERR_NON_FINITE_INPUT)
        << bad_value;
    EXPECT_EQ(frames, 0u);
    EXPECT_TRUE(room.untouched());
    expect_failed(kind, subject.get(), signal, PQ_ERR_NON_FINITE_INPUT);
    ASSERT_EQ(kind.reset(subject.get()), PQ_OK);
  }
  expect_new_after_reset(kind, subject.get(), signal, 4096, expected);
}

// Samples whose squares overflow fail the recording numerically, at the
// push that carries them or at the finish, with and without threads; the
// failure lasts until reset.
TEST_P(AnalyserContract, OverflowFailsUntilReset) {
  const Kind &kind = *GetParam();
  const std::vector<double> signal = recording_of(kind);
  std::vector<double> huge = signal;
  for (double &v : huge) v *= 1e200;
  for (int threads : {0, 3}) {
    const std::vector<double> expected = fresh_values(kind, signal, 4096, threads);
    Subject subject(kind, threads);
    ASSERT_EQ(subject.status(), PQ_OK);
    std::vector<double> values;
    EXPECT_EQ(record(kind, subject.get(), huge, huge.size(), &values), PQ_ERR_NUMERICAL)
        << threads << " threads";
    expect_failed(kind, subject.get(), signal, PQ_ERR_NUMERICAL);
    expect_new_after_reset(kind, subject.get(), signal, 4096, expected);
  }
}

// A recording shorter than the shortest (for some analysers the empty one)
// fails at finish, even with room for the frames it announces; the failure
// lasts until reset. Where a frame needs the shortest recording, none is
// announced before. One sample more is long enough.
TEST_P(AnalyserContract, RecordingTooShortFailsAtFinish) {
  const Kind &kind = *GetParam();
  const std::vector<double> signal = recording_of(kind);
  Subject subject(kind);
  ASSERT_EQ(subject.status(), PQ_OK);
  const std::size_t too_short = kind.shortest - 1;
  std::size_t due = 0;
  std::size_t finish_due = 1;
  if (kind.push_frames != nullptr) {
    ASSERT_EQ(kind.push_frames(subject.get(), too_short, &due), PQ_OK);
  }
  GuardedBuffer pushed(due * kind.values_per_frame);
  std::size_t frames = 99;
  ASSERT_EQ(kind.push(subject.get(), signal.data(), too_short, pushed.data(), due, &frames), PQ_OK);
  if (kind.finish_frames != nullptr) {
    ASSERT_EQ(kind.finish_frames(subject.get(), &finish_due), PQ_OK);
  }
  if (!kind.early_frames) {
    EXPECT_EQ(due, 0u);
    if (kind.writes_frames) {
      EXPECT_EQ(finish_due, 0u);
    }
  }
  GuardedBuffer out(finish_due * kind.values_per_frame);
  EXPECT_EQ(kind.finish(subject.get(), out.data(), finish_due, &frames), PQ_ERR_INPUT_TOO_SHORT);
  EXPECT_EQ(frames, 0u);
  EXPECT_TRUE(out.untouched());
  expect_failed(kind, subject.get(), signal, PQ_ERR_INPUT_TOO_SHORT);
  ASSERT_EQ(kind.reset(subject.get()), PQ_OK);
  const std::vector<double> long_enough(signal.begin(), signal.begin() + kind.shortest);
  std::vector<double> values;
  EXPECT_EQ(record(kind, subject.get(), long_enough, 4096, &values), PQ_OK);
}

// A NaN in chunk 1000 of a long stream of small chunks: the chunk is
// refused whole (no frame written, not even those before the NaN), and the
// frames written before it are those of an undisturbed recording.
TEST_P(AnalyserContract, NonFiniteChunkKeepsTheFramesBefore) {
  const Kind &kind = *GetParam();
  const std::vector<double> signal = recording_of(kind);
  const std::size_t chunk = signal.size() / 1000;
  const std::vector<double> expected = fresh_values(kind, signal, chunk);
  std::vector<double> with_nan = signal;
  with_nan[999 * chunk + chunk / 2] = kNan;
  Subject subject(kind);
  ASSERT_EQ(subject.status(), PQ_OK);
  std::vector<double> values;
  for (std::size_t c = 0; c < 1000; ++c) {
    std::size_t due = 0;
    if (kind.push_frames != nullptr) {
      ASSERT_EQ(kind.push_frames(subject.get(), chunk, &due), PQ_OK);
    }
    GuardedBuffer out(due * kind.values_per_frame);
    std::size_t frames = 99;
    const pq_status status =
        kind.push(subject.get(), with_nan.data() + c * chunk, chunk, out.data(), due, &frames);
    if (c < 999) {
      ASSERT_EQ(status, PQ_OK) << "chunk " << c;
      values.insert(values.end(), out.data(), out.data() + out.capacity());
    } else {
      EXPECT_EQ(status, PQ_ERR_NON_FINITE_INPUT);
      EXPECT_EQ(frames, 0u);
      EXPECT_TRUE(out.untouched());
      EXPECT_TRUE(out.guards_intact());
    }
  }
  expect_failed(kind, subject.get(), signal, PQ_ERR_NON_FINITE_INPUT);
  if (kind.writes_frames) {
    EXPECT_GT(values.size(), 0u);
  }
  ASSERT_LE(values.size(), expected.size());
  EXPECT_TRUE(
      same_bits(values, std::vector<double>(expected.begin(), expected.begin() + values.size())));
}

// Reset keeps the settings: after it, an analyser of the diffuse field
// with threads records what a new one of the same settings records, which
// differs from the free field's where the metric has a sound field.
TEST_P(AnalyserContract, ResetKeepsTheSettings) {
  const Kind &kind = *GetParam();
  const std::vector<double> signal = recording_of(kind);
  const std::vector<double> diffuse = fresh_values(kind, signal, 4096, 0, PQ_FIELD_DIFFUSE);
  if (kind.has_sound_field) {
    EXPECT_FALSE(same_bits(diffuse, fresh_values(kind, signal, 4096)));
  }
  Subject subject(kind, 2, PQ_FIELD_DIFFUSE);
  ASSERT_EQ(subject.status(), PQ_OK);
  std::vector<double> values;
  ASSERT_EQ(record(kind, subject.get(), signal, 3000, &values), PQ_OK);
  EXPECT_TRUE(same_bits(values, diffuse));
  expect_new_after_reset(kind, subject.get(), signal, 5000, diffuse);
}

// After finish, pushes and a second finish are refused (even a chunk with a
// NaN, which is not looked at) until reset; the queries announce no frame.
TEST_P(AnalyserContract, CallsAfterFinishAreRefusedUntilReset) {
  const Kind &kind = *GetParam();
  const std::vector<double> signal = recording_of(kind);
  Subject subject(kind);
  ASSERT_EQ(subject.status(), PQ_OK);
  std::vector<double> values;
  ASSERT_EQ(record(kind, subject.get(), signal, 4096, &values), PQ_OK);
  std::size_t frames = 99;
  const double nan_sample = kNan;
  std::vector<double> out(2 * kind.values_per_frame);
  EXPECT_EQ(kind.push(subject.get(), signal.data(), 1, out.data(), 2, &frames),
            PQ_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(kind.push(subject.get(), &nan_sample, 1, out.data(), 2, &frames),
            PQ_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(kind.push(subject.get(), nullptr, 0, nullptr, 0, &frames), PQ_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(kind.finish(subject.get(), out.data(), 2, &frames), PQ_ERR_INVALID_ARGUMENT);
  if (kind.push_frames != nullptr) {
    EXPECT_EQ(kind.push_frames(subject.get(), signal.size(), &frames), PQ_OK);
    EXPECT_EQ(frames, 0u);
  }
  expect_new_after_reset(kind, subject.get(), signal, 4096, values);
}

// A push that is refused consumes nothing: a null `frames`, a null chunk,
// a null output with room, a null output or any one buffer one value short
// of the frames the chunk completes (refused with the count it needs, also
// for a chunk with a NaN: the capacity is checked before the samples). The
// retry with room gives the frames of an undisturbed recording. The finish
// refuses the same way.
TEST_P(AnalyserContract, RefusedCallsConsumeNothing) {
  const Kind &kind = *GetParam();
  if (kind.push_frames == nullptr) GTEST_SKIP() << "no frames";
  const std::vector<double> signal = recording_of(kind);
  // Two pushes: the first half (the larger), and the rest, the chunk that
  // the refusals are tried on.
  const std::size_t head = (signal.size() + 1) / 2;
  const std::size_t n = signal.size() - head;
  const std::vector<double> expected = fresh_values(kind, signal, head);
  std::vector<double> with_nan(signal.begin() + head, signal.end());
  with_nan.back() = kNan;

  Subject subject(kind);
  ASSERT_EQ(subject.status(), PQ_OK);
  void *a = subject.get();
  std::vector<double> values;
  std::size_t due = 0;
  ASSERT_EQ(kind.push_frames(a, head, &due), PQ_OK);
  GuardedBuffer first(due * kind.values_per_frame);
  std::size_t frames = 99;
  ASSERT_EQ(kind.push(a, signal.data(), head, first.data(), due, &frames), PQ_OK);
  values.insert(values.end(), first.data(), first.data() + first.capacity());

  ASSERT_EQ(kind.push_frames(a, n, &due), PQ_OK);
  ASSERT_GT(due, 0u);
  const double *chunk = signal.data() + head;
  GuardedBuffer out(due * kind.values_per_frame);
  frames = 99;
  auto expect_refused = [&](pq_status status, pq_status expected_status, std::size_t after,
                            const char *what) {
    EXPECT_EQ(status, expected_status) << what;
    EXPECT_EQ(frames, after) << what;
    EXPECT_TRUE(out.untouched()) << what;
    EXPECT_TRUE(out.guards_intact()) << what;
    std::size_t again = 0;
    ASSERT_EQ(kind.push_frames(a, n, &again), PQ_OK) << what;
    EXPECT_EQ(again, due) << what << ": the refused push consumed samples";
    frames = 99;
  };
  expect_refused(kind.push(a, chunk, n, out.data(), due, nullptr), PQ_ERR_NULL_POINTER, 99,
                 "null frames");
  expect_refused(kind.push(a, nullptr, n, out.data(), due, &frames), PQ_ERR_NULL_POINTER, 0,
                 "null chunk");
  expect_refused(kind.push(a, chunk, n, nullptr, due, &frames), PQ_ERR_NULL_POINTER, 0,
                 "null output with room");
  expect_refused(kind.push(a, chunk, n, nullptr, 0, &frames), PQ_ERR_OUTPUT_TOO_SMALL, due,
                 "null output without room");
  for (std::size_t buffer = 0; buffer < kind.buffers; ++buffer) {
    expect_refused(kind.push_short(a, chunk, n, out.data(), due, buffer, &frames),
                   PQ_ERR_OUTPUT_TOO_SMALL, due, "one value short");
    expect_refused(kind.push_short(a, with_nan.data(), n, out.data(), due, buffer, &frames),
                   PQ_ERR_OUTPUT_TOO_SMALL, due, "one value short, with a NaN");
  }
  ASSERT_EQ(kind.push(a, chunk, n, out.data(), due, &frames), PQ_OK);
  EXPECT_EQ(frames, due);
  values.insert(values.end(), out.data(), out.data() + out.capacity());

  std::size_t finish_due = 0;
  ASSERT_EQ(kind.finish_frames(a, &finish_due), PQ_OK);
  GuardedBuffer last(finish_due * kind.values_per_frame);
  if (finish_due > 0) {
    frames = 99;
    EXPECT_EQ(kind.finish(a, nullptr, 0, &frames), PQ_ERR_OUTPUT_TOO_SMALL);
    EXPECT_EQ(frames, finish_due);
    for (std::size_t buffer = 0; buffer < kind.buffers; ++buffer) {
      frames = 99;
      EXPECT_EQ(kind.finish_short(a, last.data(), finish_due, buffer, &frames),
                PQ_ERR_OUTPUT_TOO_SMALL);
      EXPECT_EQ(frames, finish_due);
    }
    EXPECT_EQ(kind.finish(a, nullptr, finish_due, &frames), PQ_ERR_NULL_POINTER);
    EXPECT_TRUE(last.untouched());
  }
  EXPECT_EQ(kind.finish(a, last.data(), finish_due, nullptr), PQ_ERR_NULL_POINTER);
  ASSERT_EQ(kind.finish(a, last.data(), finish_due, &frames), PQ_OK);
  EXPECT_EQ(frames, finish_due);
  EXPECT_TRUE(last.guards_intact());
  values.insert(values.end(), last.data(), last.data() + last.capacity());
  EXPECT_TRUE(same_bits(values, expected));
}

// Creation: a null `settings` or `analyser` first, then the settings in
// their order (rate, sound field where the metric has one, threads);
// *analyser is null after a failure, and destroy sets it to null.
TEST_P(AnalyserContract, CreationChecksItsArgumentsInOrder) {
  const Kind &kind = *GetParam();
  pq_stream_settings settings = stream_settings();
  void *analyser = &settings;  // must become null
  EXPECT_EQ(kind.create(nullptr, &analyser), PQ_ERR_NULL_POINTER);
  EXPECT_EQ(analyser, nullptr);
  EXPECT_EQ(kind.create(&settings, nullptr), PQ_ERR_NULL_POINTER);
  struct Case {
    int rate;
    int field;
    int threads;
    pq_status status;
  };
  const bool field = kind.has_sound_field;
  const Case cases[] = {
      {44100, 7, -1, PQ_ERR_INVALID_SAMPLE_RATE},
      {48000, 7, -1, field ? PQ_ERR_INVALID_SOUND_FIELD : PQ_ERR_INVALID_ARGUMENT},
      {48000, -1, 0, field ? PQ_ERR_INVALID_SOUND_FIELD : PQ_OK},
      {48000, 0, -1, PQ_ERR_INVALID_ARGUMENT},
      {48000, 1, 0, PQ_OK},
      {48000, 0, 3, PQ_OK},
  };
  for (const Case &c : cases) {
    settings.sample_rate = c.rate;
    settings.sound_field = static_cast<pq_sound_field>(c.field);
    settings.threads = c.threads;
    analyser = &settings;
    EXPECT_EQ(kind.create(&settings, &analyser), c.status) << c.rate << " " << c.field;
    if (c.status != PQ_OK) {
      EXPECT_EQ(analyser, nullptr);
    } else {
      EXPECT_NE(analyser, nullptr);
    }
    EXPECT_EQ(kind.destroy(&analyser), PQ_OK);
    EXPECT_EQ(analyser, nullptr);
  }
}

// The calls that report frames: a null `frames` is refused; a null output
// with room is refused, and with no room is an empty buffer; `frames` is
// set to 0 first. Before a recording is long enough the finish announces no
// frame. After finish the queries announce none, and after reset those of
// a new recording.
TEST_P(AnalyserContract, FrameCallsCheckTheirPointers) {
  const Kind &kind = *GetParam();
  if (kind.push_frames == nullptr) GTEST_SKIP() << "no frames";
  Subject subject(kind);
  ASSERT_EQ(subject.status(), PQ_OK);
  void *a = subject.get();
  const double sample = 0.0;
  std::vector<double> out(2 * kind.values_per_frame);
  EXPECT_EQ(kind.push_frames(a, 1, nullptr), PQ_ERR_NULL_POINTER);
  EXPECT_EQ(kind.finish_frames(a, nullptr), PQ_ERR_NULL_POINTER);
  EXPECT_EQ(kind.push(a, &sample, 1, out.data(), 1, nullptr), PQ_ERR_NULL_POINTER);
  EXPECT_EQ(kind.finish(a, out.data(), 1, nullptr), PQ_ERR_NULL_POINTER);
  std::size_t frames = 99;
  EXPECT_EQ(kind.push(a, &sample, 1, nullptr, 1, &frames), PQ_ERR_NULL_POINTER);
  EXPECT_EQ(frames, 0u);
  frames = 99;
  EXPECT_EQ(kind.push(a, nullptr, 0, nullptr, 0, &frames), PQ_OK);
  EXPECT_EQ(frames, 0u);
  EXPECT_EQ(kind.finish_frames(a, &frames), PQ_OK);
  EXPECT_EQ(frames, 0u);

  const std::vector<double> signal = recording_of(kind);
  std::vector<double> values;
  ASSERT_EQ(record(kind, a, signal, 4096, &values), PQ_OK);
  EXPECT_EQ(kind.push_frames(a, signal.size(), &frames), PQ_OK);
  EXPECT_EQ(frames, 0u);
  EXPECT_EQ(kind.finish_frames(a, &frames), PQ_OK);
  EXPECT_EQ(frames, 0u);
  ASSERT_EQ(kind.reset(a), PQ_OK);
  std::size_t fresh = 0;
  Subject other(kind);
  ASSERT_EQ(kind.push_frames(other.get(), signal.size(), &fresh), PQ_OK);
  EXPECT_EQ(kind.push_frames(a, signal.size(), &frames), PQ_OK);
  EXPECT_EQ(frames, fresh);
  EXPECT_GT(frames, 0u);
}

// Threads never change a value.
TEST_P(AnalyserContract, ThreadsChangeNoValue) {
  const Kind &kind = *GetParam();
  const std::vector<double> signal = recording_of(kind);
  const std::vector<double> expected = fresh_values(kind, signal, 5000);
  ASSERT_FALSE(expected.empty());
  for (int threads : {1, 8}) {
    EXPECT_TRUE(same_bits(fresh_values(kind, signal, 5000, threads), expected))
        << threads << " threads";
  }
}

INSTANTIATE_TEST_SUITE_P(Every, AnalyserContract, testing::ValuesIn([] {
                           std::vector<const Kind *> kinds;
                           for (const Kind &kind : kKinds) kinds.push_back(&kind);
                           return kinds;
                         }()),
                         [](const testing::TestParamInfo<const Kind *> &info) {
                           return std::string(info.param->name);
                         });

}  // namespace
