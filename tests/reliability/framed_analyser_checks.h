// Checks of the streaming analysers of frames with a hop (Daniel-Weber
// roughness, Aures tonality) against their one-shot exports: the frames of
// any chunking equal the one-shot's bit for bit (and the pinned outputs),
// capacity refusal and guard zones, the failed state, and the 64-bit sample
// counter. The contract that all seven analysers share (the order of the
// checks of create and of each call, push after finish, reset) is checked
// once for all of them in analyser_contract_reliability_test.cc. A family's
// test instantiates these with its traits:
//
//   struct Traits {
//     using Analyser = ...;
//     static constexpr std::size_t kFrame, kHop;   // samples
//     static constexpr bool kHasSoundField;
//     static pq_status create(const pq_stream_settings *, Analyser **);
//     ... push_frames, finish_frames, push, finish, reset, destroy: the
//     exports of the analyser;
//     static pq_status one_shot(const double *, std::size_t, pq_sound_field,
//                               double *, std::size_t, std::size_t *);
//     static void start_counter_at(Analyser *, std::uint64_t samples);
//   };
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "pinned/pinned_signals.h"
#include "pinned/pins.h"
#include "psyquant.h"
#include "reliability/guarded_buffer.h"
#include "reliability/stream_settings.h"
#include "test_signals.h"

namespace pq_stream_checks {

using pq_reliability::GuardedBuffer;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

inline bool same_bits(const std::vector<double> &a, const std::vector<double> &b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

using pq_reliability::stream_settings;

// Owns an analyser for the length of a test.
template <class T>
class Owned {
 public:
  explicit Owned(pq_sound_field field = PQ_FIELD_FREE, int threads = 0) {
    const pq_stream_settings settings = stream_settings(field, threads);
    status_ = T::create(&settings, &analyser_);
  }
  ~Owned() { T::destroy(&analyser_); }
  Owned(const Owned &) = delete;
  Owned &operator=(const Owned &) = delete;
  typename T::Analyser *get() const { return analyser_; }
  pq_status status() const { return status_; }

 private:
  typename T::Analyser *analyser_ = nullptr;
  pq_status status_ = PQ_ERR_NULL_POINTER;
};

template <class T>
std::vector<double> one_shot(const std::vector<double> &signal, pq_sound_field field,
                             pq_status *status) {
  std::vector<double> out(signal.size() / T::kHop + 2);
  std::size_t frames = 0;
  *status = T::one_shot(signal.data(), signal.size(), field, out.data(), out.size(), &frames);
  out.resize(*status == PQ_OK ? frames : 0);
  return out;
}

// Pushes `signal` in chunks of the given sizes (the last one repeated to
// the end), each into a buffer of exactly the announced size, then
// finishes. Returns the status of the first call that fails, or PQ_OK.
template <class T>
pq_status stream(typename T::Analyser *analyser, const std::vector<double> &signal,
                 const std::vector<std::size_t> &chunks, std::vector<double> *values) {
  values->clear();
  std::size_t at = 0;
  std::size_t c = 0;
  while (at < signal.size()) {
    std::size_t n = chunks[c < chunks.size() ? c : chunks.size() - 1];
    ++c;
    if (n > signal.size() - at) n = signal.size() - at;
    std::size_t announced = 0;
    pq_status status = T::push_frames(analyser, n, &announced);
    if (status != PQ_OK) return status;
    std::vector<double> out(announced);
    std::size_t frames = 12345;
    status = T::push(analyser, signal.data() + at, n, out.data(), out.size(), &frames);
    if (status != PQ_OK) return status;
    EXPECT_EQ(frames, announced) << "push of " << n << " at " << at;
    values->insert(values->end(), out.begin(), out.begin() + frames);
    at += n;
  }
  std::size_t announced = 12345;
  pq_status status = T::finish_frames(analyser, &announced);
  if (status != PQ_OK) return status;
  std::vector<double> out(announced + 1);
  std::size_t frames = 12345;
  status = T::finish(analyser, out.data(), out.size(), &frames);
  if (status != PQ_OK) return status;
  EXPECT_EQ(frames, announced);
  values->insert(values->end(), out.begin(), out.begin() + frames);
  return PQ_OK;
}

// Chunkings of a signal of `count` samples: single samples (when `singles`),
// primes around the frame and hop, 4096, the whole signal, and seeded
// random sizes from 0 to well beyond a frame.
inline std::vector<std::vector<std::size_t>> chunkings(std::size_t count, bool singles,
                                                       std::size_t frame) {
  std::vector<std::vector<std::size_t>> all;
  if (singles) all.push_back({1});
  all.push_back({7});
  all.push_back({997, 4801, 12007, 13});
  all.push_back({4096});
  all.push_back({count});
  for (std::uint64_t seed : {1u, 2u, 3u}) {
    pq_test::Random random(seed);
    std::vector<std::size_t> sizes;
    std::size_t total = 0;
    while (total < count) {
      const double u = random.uniform();
      // Now and then an empty chunk or one of a few samples.
      const std::size_t n = u < 0.1   ? 0
                            : u < 0.3 ? static_cast<std::size_t>(random.uniform() * 10)
                                      : static_cast<std::size_t>(random.uniform() * 2.5 * frame);
      sizes.push_back(n);
      total += n;
    }
    sizes.push_back(count);
    all.push_back(sizes);
  }
  return all;
}

// Every chunking gives the one-shot frames, bit for bit, in both fields.
template <class T>
void expect_chunkings_match_one_shot(const std::vector<double> &signal, bool singles) {
  for (pq_sound_field field : {PQ_FIELD_FREE, PQ_FIELD_DIFFUSE}) {
    if (!T::kHasSoundField && field != PQ_FIELD_FREE) continue;
    pq_status status = PQ_OK;
    const std::vector<double> expected = one_shot<T>(signal, field, &status);
    ASSERT_EQ(status, PQ_OK);
    ASSERT_FALSE(expected.empty());
    Owned<T> analyser(field);
    ASSERT_EQ(analyser.status(), PQ_OK);
    for (const std::vector<std::size_t> &chunks : chunkings(signal.size(), singles, T::kFrame)) {
      std::vector<double> values;
      ASSERT_EQ(stream<T>(analyser.get(), signal, chunks, &values), PQ_OK)
          << "first chunk " << chunks[0];
      EXPECT_TRUE(same_bits(values, expected)) << "first chunk " << chunks[0];
      ASSERT_EQ(T::reset(analyser.get()), PQ_OK);
    }
  }
}

// A buffer one frame short is refused with the count it needs; nothing is
// consumed, and the retry gives the same bits as an undisturbed stream. No
// call writes outside its capacity.
template <class T>
void expect_capacity_refusal(const std::vector<double> &signal) {
  pq_status status = PQ_OK;
  const std::vector<double> expected = one_shot<T>(signal, PQ_FIELD_FREE, &status);
  ASSERT_EQ(status, PQ_OK);
  Owned<T> owned;
  ASSERT_EQ(owned.status(), PQ_OK);
  typename T::Analyser *a = owned.get();
  std::vector<double> values;
  const std::size_t chunk = 3 * T::kHop + 17;
  for (std::size_t at = 0; at < signal.size(); at += chunk) {
    const std::size_t n = std::min(chunk, signal.size() - at);
    std::size_t needed = 0;
    ASSERT_EQ(T::push_frames(a, n, &needed), PQ_OK);
    if (needed > 0) {
      GuardedBuffer small(needed - 1);
      std::size_t frames = 0;
      EXPECT_EQ(T::push(a, signal.data() + at, n, small.data(), small.capacity(), &frames),
                PQ_ERR_OUTPUT_TOO_SMALL);
      EXPECT_EQ(frames, needed);
      EXPECT_TRUE(small.untouched());
      EXPECT_TRUE(small.guards_intact());
      std::size_t again = 0;
      ASSERT_EQ(T::push_frames(a, n, &again), PQ_OK);
      EXPECT_EQ(again, needed) << "the refused push consumed samples";
    }
    GuardedBuffer out(needed + 3);
    std::size_t frames = 0;
    ASSERT_EQ(T::push(a, signal.data() + at, n, out.data(), out.capacity(), &frames), PQ_OK);
    ASSERT_EQ(frames, needed);
    EXPECT_TRUE(out.guards_intact());
    EXPECT_TRUE(out.unwritten_from(frames));
    for (std::size_t i = 0; i < frames; ++i) values.push_back(out[i]);
  }
  GuardedBuffer tail(2);
  std::size_t frames = 7;
  ASSERT_EQ(T::finish(a, tail.data(), tail.capacity(), &frames), PQ_OK);
  EXPECT_EQ(frames, 0u);
  EXPECT_TRUE(tail.untouched());
  EXPECT_TRUE(tail.guards_intact());
  EXPECT_TRUE(same_bits(values, expected));
}

// A NaN in chunk 1000 of a stream of small chunks: the frames written
// before are those of the one-shot, the chunk that carries the NaN writes
// nothing, and every later call reports the failure until reset. A NaN
// behind the last whole frame fails the push that carries it, as it fails
// the one-shot export.
template <class T>
void expect_failed_state(const std::vector<double> &signal) {
  constexpr std::size_t kChunk = 16;
  ASSERT_GE(signal.size(), 1000 * kChunk + 2 * T::kFrame);
  std::vector<double> with_nan = signal;
  const std::size_t nan_at = 999 * kChunk + 5;
  with_nan[nan_at] = kNan;
  pq_status status = PQ_OK;
  const std::vector<double> expected = one_shot<T>(signal, PQ_FIELD_FREE, &status);
  ASSERT_EQ(status, PQ_OK);
  Owned<T> owned;
  ASSERT_EQ(owned.status(), PQ_OK);
  typename T::Analyser *a = owned.get();
  std::vector<double> values;
  std::size_t at = 0;
  for (; at + kChunk <= nan_at; at += kChunk) {
    GuardedBuffer out(2);
    std::size_t frames = 0;
    ASSERT_EQ(T::push(a, with_nan.data() + at, kChunk, out.data(), out.capacity(), &frames), PQ_OK);
    for (std::size_t i = 0; i < frames; ++i) values.push_back(out[i]);
  }
  ASSERT_EQ(at / kChunk, 999u);
  // The chunk with the NaN, a whole frame long, would complete a frame: it
  // writes none.
  GuardedBuffer out(8);
  std::size_t frames = 7;
  EXPECT_EQ(T::push(a, with_nan.data() + at, T::kFrame, out.data(), out.capacity(), &frames),
            PQ_ERR_NON_FINITE_INPUT);
  EXPECT_EQ(frames, 0u);
  EXPECT_TRUE(out.untouched());
  const double sample = 0.0;
  EXPECT_EQ(T::push(a, &sample, 1, out.data(), out.capacity(), &frames), PQ_ERR_NON_FINITE_INPUT);
  EXPECT_EQ(T::push_frames(a, 1, &frames), PQ_ERR_NON_FINITE_INPUT);
  EXPECT_EQ(T::finish_frames(a, &frames), PQ_ERR_NON_FINITE_INPUT);
  EXPECT_EQ(T::finish(a, out.data(), out.capacity(), &frames), PQ_ERR_NON_FINITE_INPUT);
  ASSERT_LE(values.size(), expected.size());
  ASSERT_GT(values.size(), 0u);
  EXPECT_TRUE(
      same_bits(values, std::vector<double>(expected.begin(), expected.begin() + values.size())));

  // Reset forgets the failure.
  ASSERT_EQ(T::reset(a), PQ_OK);
  std::vector<double> again;
  ASSERT_EQ(stream<T>(a, signal, {4096}, &again), PQ_OK);
  EXPECT_TRUE(same_bits(again, expected));

  // Behind the last whole frame.
  const std::size_t whole = T::kFrame + T::kHop;
  std::vector<double> tail(signal.begin(), signal.begin() + whole + T::kHop - 1);
  tail.back() = kNan;
  pq_status one_shot_status = PQ_OK;
  one_shot<T>(tail, PQ_FIELD_FREE, &one_shot_status);
  EXPECT_EQ(one_shot_status, PQ_ERR_NON_FINITE_INPUT);
  ASSERT_EQ(T::reset(a), PQ_OK);
  GuardedBuffer two(2);
  ASSERT_EQ(T::push(a, tail.data(), whole, two.data(), two.capacity(), &frames), PQ_OK);
  EXPECT_EQ(frames, 2u);
  EXPECT_EQ(T::push(a, tail.data() + whole, tail.size() - whole, nullptr, 0, &frames),
            PQ_ERR_NON_FINITE_INPUT);
}

// Sample counts and counters are 64-bit: the frames a push of more than
// 2^32 samples would write, and a recording whose counter starts near 2^40
// (the frames do not depend on where the recording stands).
template <class T>
void expect_64_bit_counts(const std::vector<double> &signal) {
  Owned<T> owned;
  ASSERT_EQ(owned.status(), PQ_OK);
  typename T::Analyser *a = owned.get();
  std::size_t frames = 0;
  const std::size_t huge[] = {std::size_t{1} << 33, std::size_t{1} << 40,
                              std::numeric_limits<std::size_t>::max()};
  for (std::size_t count : huge) {
    ASSERT_EQ(T::push_frames(a, count, &frames), PQ_OK);
    EXPECT_EQ(frames, (count - T::kFrame) / T::kHop + 1) << count;
  }
  pq_status status = PQ_OK;
  const std::vector<double> expected = one_shot<T>(signal, PQ_FIELD_FREE, &status);
  ASSERT_EQ(status, PQ_OK);
  const std::uint64_t near_2_40 = (std::uint64_t{1} << 40) - 1000;
  T::start_counter_at(a, near_2_40);
  std::vector<double> values;
  ASSERT_EQ(stream<T>(a, signal, {999}, &values), PQ_OK);
  EXPECT_TRUE(same_bits(values, expected));
}

// Different analysers at once, one per thread, each on its own signal and
// chunking: every thread's frames are the one-shot export's.
template <class T>
void expect_analysers_in_parallel(const std::vector<std::vector<double>> &signals) {
  std::vector<std::vector<double>> expected(signals.size());
  for (std::size_t i = 0; i < signals.size(); ++i) {
    pq_status status = PQ_OK;
    expected[i] = one_shot<T>(signals[i], PQ_FIELD_DIFFUSE, &status);
    ASSERT_EQ(status, PQ_OK) << i;
  }
  std::vector<std::vector<double>> values(signals.size());
  std::vector<pq_status> statuses(signals.size(), PQ_ERR_NULL_POINTER);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < signals.size(); ++i) {
    threads.emplace_back([&, i] {
      const pq_stream_settings settings = stream_settings(PQ_FIELD_DIFFUSE);
      typename T::Analyser *analyser = nullptr;
      statuses[i] = T::create(&settings, &analyser);
      if (statuses[i] != PQ_OK) return;
      statuses[i] = stream<T>(analyser, signals[i], {333 + 1000 * i}, &values[i]);
      T::destroy(&analyser);
    });
  }
  for (std::thread &thread : threads) thread.join();
  for (std::size_t i = 0; i < signals.size(); ++i) {
    EXPECT_EQ(statuses[i], PQ_OK) << i;
    EXPECT_TRUE(same_bits(values[i], expected[i])) << i;
  }
}

// Every pinned signal gives the pinned frames of `pin_key`, in each sound
// field where the metric has one, pushed in chunks of a prime size or,
// every other signal, in seeded random chunks.
template <class T>
void expect_streams_give_the_pinned_frames(const char *pin_key) {
  std::vector<pq_sound_field> fields = {PQ_FIELD_FREE};
  if (T::kHasSoundField) fields.push_back(PQ_FIELD_DIFFUSE);
  std::size_t compared = 0;
  bool random_chunks = false;
  for (const pq_pinned::pinned_signal &signal : pq_pinned::pinned_signals()) {
    random_chunks = !random_chunks;
    const std::vector<double> x = signal.make();
    for (pq_sound_field field : fields) {
      const pq_pinned::pin_value *pin = pq_pinned::find_pin(
          pin_key, signal.name, pq_pinned::field_name(T::kHasSoundField ? field : -1));
      if (pin == nullptr) continue;  // the export refuses this signal
      Owned<T> analyser(field);
      ASSERT_EQ(analyser.status(), PQ_OK);
      const std::vector<std::size_t> chunks = random_chunks
                                                  ? chunkings(x.size(), false, T::kFrame).back()
                                                  : std::vector<std::size_t>{1009};
      std::vector<double> values;
      ASSERT_EQ(stream<T>(analyser.get(), x, chunks, &values), PQ_OK) << signal.name;
      EXPECT_EQ(pq_pinned::describe(values.data(), values.size()).sha256, pin->sha256)
          << signal.name << " " << chunks[0];
      ASSERT_EQ(T::reset(analyser.get()), PQ_OK);
      ++compared;
    }
  }
  EXPECT_GT(compared, 40u);
}

}  // namespace pq_stream_checks
