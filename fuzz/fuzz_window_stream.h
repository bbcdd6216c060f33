// The fuzz target of a streaming analyser of windowed frames (Daniel-Weber
// roughness, Aures tonality): the fuzzer's bytes choose a signal (with
// hostile samples now and then), a thread count, a sound field where the
// metric has one, and a chunking; the frames of the pushes must be the
// one-shot export's bit for bit, a chunk with a non-finite sample must fail
// whole, and a buffer one frame short must be refused without consuming
// anything. A target describes its analyser in A:
//
//   using Analyser = ...;
//   static constexpr std::size_t kFrame, kLongestFuzzed;  // samples
//   static constexpr bool kHasSoundField;
//   static pq_status one_shot(const double *, std::size_t, pq_sound_field,
//                             double *, std::size_t, std::size_t *);
//   create, push_frames, push, finish, destroy: the analyser's exports.
#pragma once

#include <cstring>

#include "fuzz_support.h"

namespace pq_fuzz {

template <class A>
int fuzz_window_stream(const std::uint8_t *data, std::size_t size) {
  constexpr std::size_t kFrame = A::kFrame;
  FuzzedDataProvider in(data, size);
  const std::size_t length = signal_length(in, kFrame, A::kLongestFuzzed);
  const std::vector<double> x = make_signal(in, length);
  // An empty signal still has an address: its refusal is about its length.
  const double none = 0.0;
  const double *signal = x.empty() ? &none : x.data();
  const int threads = in.ConsumeIntegralInRange<int>(0, 3);
  pq_sound_field field = PQ_FIELD_FREE;
  if constexpr (A::kHasSoundField) {
    field = in.ConsumeBool() ? PQ_FIELD_DIFFUSE : PQ_FIELD_FREE;
  }

  GuardedBuffer whole(length / (kFrame / 2) + 2);
  std::size_t whole_frames = kFramesUnwritten;
  const pq_status one_shot =
      A::one_shot(signal, x.size(), field, whole.data(), whole.capacity(), &whole_frames);
  check_status(one_shot);

  const pq_stream_settings settings = stream_settings(field, threads);
  typename A::Analyser *analyser = nullptr;
  FUZZ_CHECK(A::create(&settings, &analyser) == PQ_OK);

  const std::size_t bad_at = first_non_finite(x);
  std::vector<double> values;
  pq_status status = PQ_OK;
  std::size_t at = 0;
  while (at < length && status == PQ_OK) {
    std::size_t n = in.ConsumeIntegralInRange<std::size_t>(0, 2 * kFrame);
    if (n > length - at || in.remaining_bytes() == 0) n = length - at;
    std::size_t announced = kFramesUnwritten;
    FUZZ_CHECK(A::push_frames(analyser, n, &announced) == PQ_OK);
    std::size_t frames = kFramesUnwritten;
    if (announced > 0 && in.ConsumeBool()) {
      GuardedBuffer small(announced - 1);
      FUZZ_CHECK(A::push(analyser, signal + at, n, small.data(), small.capacity(), &frames) ==
                 PQ_ERR_OUTPUT_TOO_SMALL);
      FUZZ_CHECK(frames == announced && small.untouched() && small.guards_intact());
    }
    GuardedBuffer out(announced + 1);
    status = A::push(analyser, signal + at, n, out.data(), out.capacity(), &frames);
    check_status(status);
    FUZZ_CHECK(out.guards_intact());
    if (status == PQ_OK) {
      FUZZ_CHECK(frames == announced);
      check_written(out, frames);
      for (std::size_t i = 0; i < frames; ++i) values.push_back(out[i]);
    } else if (status == PQ_ERR_NON_FINITE_INPUT) {
      // Refused whole, and only for the chunk that holds the first bad sample.
      FUZZ_CHECK(bad_at >= at && bad_at < at + n);
      FUZZ_CHECK(frames == 0 && out.untouched());
    } else {
      FUZZ_CHECK(status == PQ_ERR_NUMERICAL && bad_at >= at + n);
    }
    at += n;
  }
  std::size_t finished = kFramesUnwritten;
  if (status == PQ_OK) status = A::finish(analyser, nullptr, 0, &finished);
  check_status(status);
  A::destroy(&analyser);
  FUZZ_CHECK(analyser == nullptr);

  if (length < kFrame) {
    FUZZ_CHECK(one_shot == PQ_ERR_INPUT_TOO_SHORT);
    FUZZ_CHECK(status == (bad_at < length ? PQ_ERR_NON_FINITE_INPUT : PQ_ERR_INPUT_TOO_SHORT));
    return 0;
  }
  if (bad_at < length) {
    FUZZ_CHECK(one_shot == PQ_ERR_NON_FINITE_INPUT);
    FUZZ_CHECK(status == PQ_ERR_NON_FINITE_INPUT || status == PQ_ERR_NUMERICAL);
    return 0;
  }
  FUZZ_CHECK(status == one_shot);
  tally_analysis(status);
  if (status != PQ_OK) {
    FUZZ_CHECK(status == PQ_ERR_NUMERICAL);
    return 0;
  }
  FUZZ_CHECK(finished == 0);
  FUZZ_CHECK(values.size() == whole_frames);
  for (std::size_t i = 0; i < values.size(); ++i) {
    FUZZ_CHECK(std::memcmp(&values[i], &whole.data()[i], sizeof(double)) == 0);
  }
  return 0;
}

}  // namespace pq_fuzz
