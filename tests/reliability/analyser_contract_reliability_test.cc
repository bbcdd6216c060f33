// The streaming contract of psyquant.h, checked once for all seven
// analysers (analyser_kinds.h): null pointers, the failed state and how long
// it lasts, push after finish, the order of these checks, a recording too
// short, a too-small buffer refused with the count it needs and nothing
// consumed, a chunk with a non-finite sample refused whole, and reset.
// What only one family has (its output layout, its own limits) stays in
// that family's tests.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

#include "analyser_kinds.h"
#include "psyquant.h"
#include "test_signals.h"

namespace {

using pq_analysers::Kind;
using pq_analysers::kKinds;
using pq_analysers::settings_with;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// Owns one analyser of a kind for the length of a check.
class Subject {
 public:
  explicit Subject(const Kind &kind, int threads = 0) : kind_(kind) {
    const pq_stream_settings settings = settings_with(threads);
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
                                 std::size_t chunk, int threads = 0) {
  Subject fresh(kind, threads);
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
// null pointer and a pointer to null.
TEST_P(AnalyserContract, NullAnalyserIsRefused) {
  const Kind &kind = *GetParam();
  const double sample = 0.0;
  double out[265 * 2] = {};
  std::size_t frames = 99;
  EXPECT_EQ(kind.push(nullptr, &sample, 1, out, 1, &frames), PQ_ERR_NULL_POINTER);
  EXPECT_EQ(kind.finish(nullptr, out, 1, &frames), PQ_ERR_NULL_POINTER);
  EXPECT_EQ(kind.reset(nullptr), PQ_ERR_NULL_POINTER);
  if (kind.push_frames != nullptr) {
    EXPECT_EQ(kind.push_frames(nullptr, 1, &frames), PQ_ERR_NULL_POINTER);
    EXPECT_EQ(kind.finish_frames(nullptr, &frames), PQ_ERR_NULL_POINTER);
  }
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

// A non-finite sample fails the push that carries it and every later call
// until reset, which forgets the failure: the next recording is a fresh
// analyser's, bit for bit. The failure comes before push after finish and
// before a null chunk in the order of checks.
TEST_P(AnalyserContract, NonFiniteSampleFailsUntilReset) {
  const Kind &kind = *GetParam();
  const std::vector<double> signal = recording_of(kind);
  const std::vector<double> expected = fresh_values(kind, signal, 4096);

  Subject subject(kind);
  ASSERT_EQ(subject.status(), PQ_OK);
  std::vector<double> bad(signal.begin(), signal.begin() + 100);
  bad[57] = kNan;
  // With room for the frames the chunk would complete: the capacity is
  // checked before the samples.
  std::size_t due = 0;
  if (kind.push_frames != nullptr) {
    ASSERT_EQ(kind.push_frames(subject.get(), bad.size(), &due), PQ_OK);
  }
  std::vector<double> room(due * kind.values_per_frame + 1);
  std::size_t frames = 99;
  EXPECT_EQ(kind.push(subject.get(), bad.data(), bad.size(), room.data(), due, &frames),
            PQ_ERR_NON_FINITE_INPUT);
  EXPECT_EQ(frames, 0u);
  EXPECT_EQ(kind.push(subject.get(), signal.data(), 1, nullptr, 0, &frames),
            PQ_ERR_NON_FINITE_INPUT);
  EXPECT_EQ(kind.push(subject.get(), nullptr, 1, nullptr, 0, &frames), PQ_ERR_NON_FINITE_INPUT);
  std::vector<double> out(2 * kind.values_per_frame);
  EXPECT_EQ(kind.finish(subject.get(), out.data(), 2, &frames), PQ_ERR_NON_FINITE_INPUT);
  EXPECT_EQ(kind.finish(subject.get(), out.data(), 2, &frames), PQ_ERR_NON_FINITE_INPUT);
  if (kind.push_frames != nullptr) {
    EXPECT_EQ(kind.push_frames(subject.get(), 1, &frames), PQ_ERR_NON_FINITE_INPUT);
    EXPECT_EQ(kind.finish_frames(subject.get(), &frames), PQ_ERR_NON_FINITE_INPUT);
  }
  expect_new_after_reset(kind, subject.get(), signal, 4096, expected);
}

// A recording shorter than the shortest fails at finish, and the failure
// lasts until reset; one sample more is long enough.
TEST_P(AnalyserContract, RecordingTooShortFailsAtFinish) {
  const Kind &kind = *GetParam();
  const std::vector<double> signal = recording_of(kind);
  Subject subject(kind);
  ASSERT_EQ(subject.status(), PQ_OK);
  std::vector<double> values;
  const std::vector<double> too_short(signal.begin(), signal.begin() + (kind.shortest - 1));
  if (kind.shortest > 1) {
    EXPECT_EQ(record(kind, subject.get(), too_short, 4096, &values), PQ_ERR_INPUT_TOO_SHORT);
    std::size_t frames = 99;
    EXPECT_EQ(kind.push(subject.get(), signal.data(), 1, nullptr, 0, &frames),
              PQ_ERR_INPUT_TOO_SHORT);
    std::vector<double> out(2 * kind.values_per_frame);
    EXPECT_EQ(kind.finish(subject.get(), out.data(), 2, &frames), PQ_ERR_INPUT_TOO_SHORT);
    if (kind.push_frames != nullptr) {
      EXPECT_EQ(kind.push_frames(subject.get(), 1, &frames), PQ_ERR_INPUT_TOO_SHORT);
      EXPECT_EQ(kind.finish_frames(subject.get(), &frames), PQ_ERR_INPUT_TOO_SHORT);
    }
    ASSERT_EQ(kind.reset(subject.get()), PQ_OK);
  } else {
    // An empty recording is the one too short.
    std::vector<double> out(2 * kind.values_per_frame);
    std::size_t frames = 99;
    EXPECT_EQ(kind.finish(subject.get(), out.data(), 2, &frames), PQ_ERR_INPUT_TOO_SHORT);
    ASSERT_EQ(kind.reset(subject.get()), PQ_OK);
  }
  const std::vector<double> long_enough(signal.begin(), signal.begin() + kind.shortest);
  EXPECT_EQ(record(kind, subject.get(), long_enough, 4096, &values), PQ_OK);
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

// A buffer one frame short is refused with the count it needs behind
// `frames`, nothing written and nothing consumed: the retry with room gives
// the frames of an undisturbed recording. A chunk that would complete
// frames but holds a NaN writes none of them.
TEST_P(AnalyserContract, ShortBufferAndNonFiniteChunkConsumeNothing) {
  const Kind &kind = *GetParam();
  if (kind.push_frames == nullptr) GTEST_SKIP() << "no frames";
  const std::vector<double> signal = recording_of(kind);
  const std::vector<double> expected = fresh_values(kind, signal, signal.size());

  Subject subject(kind);
  ASSERT_EQ(subject.status(), PQ_OK);
  std::size_t due = 0;
  ASSERT_EQ(kind.push_frames(subject.get(), signal.size(), &due), PQ_OK);
  std::size_t finish_due = 0;
  ASSERT_EQ(kind.finish_frames(subject.get(), &finish_due), PQ_OK);
  std::vector<double> values;
  if (due > 0) {
    const double sentinel = 12345.0;
    std::vector<double> small((due - 1) * kind.values_per_frame + 1, sentinel);
    std::size_t frames = 0;
    EXPECT_EQ(
        kind.push(subject.get(), signal.data(), signal.size(), small.data(), due - 1, &frames),
        PQ_ERR_OUTPUT_TOO_SMALL);
    EXPECT_EQ(frames, due);
    for (double v : small) ASSERT_EQ(v, sentinel);
    std::size_t again = 0;
    ASSERT_EQ(kind.push_frames(subject.get(), signal.size(), &again), PQ_OK);
    EXPECT_EQ(again, due) << "the refused push consumed samples";

    std::vector<double> with_nan = signal;
    with_nan.back() = kNan;
    std::vector<double> out(due * kind.values_per_frame, sentinel);
    EXPECT_EQ(kind.push(subject.get(), with_nan.data(), with_nan.size(), out.data(), due, &frames),
              PQ_ERR_NON_FINITE_INPUT);
    EXPECT_EQ(frames, 0u);
    for (double v : out) ASSERT_EQ(v, sentinel);
    ASSERT_EQ(kind.reset(subject.get()), PQ_OK);
  }
  ASSERT_EQ(record(kind, subject.get(), signal, signal.size(), &values), PQ_OK);
  EXPECT_TRUE(same_bits(values, expected));

  // The finish of a recording with frames left for it refuses a short
  // buffer the same way.
  if (finish_due == 0) {
    ASSERT_EQ(kind.reset(subject.get()), PQ_OK);
    std::vector<double> pushed(due * kind.values_per_frame);
    std::size_t frames = 0;
    ASSERT_EQ(kind.push(subject.get(), signal.data(), signal.size(), pushed.data(), due, &frames),
              PQ_OK);
    ASSERT_EQ(kind.finish_frames(subject.get(), &finish_due), PQ_OK);
  }
  if (finish_due > 0) {
    std::vector<double> small((finish_due - 1) * kind.values_per_frame + 1);
    std::size_t frames = 0;
    EXPECT_EQ(kind.finish(subject.get(), small.data(), finish_due - 1, &frames),
              PQ_ERR_OUTPUT_TOO_SMALL);
    EXPECT_EQ(frames, finish_due);
    std::vector<double> out(finish_due * kind.values_per_frame);
    EXPECT_EQ(kind.finish(subject.get(), out.data(), finish_due, &frames), PQ_OK);
    EXPECT_EQ(frames, finish_due);
  }
}

// Creation: a null `settings` or `analyser` first, then the settings in
// their order (rate, sound field where the metric has one, threads);
// *analyser is null after a failure, and destroy sets it to null.
TEST_P(AnalyserContract, CreationChecksItsArgumentsInOrder) {
  const Kind &kind = *GetParam();
  pq_stream_settings settings = settings_with(0);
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
