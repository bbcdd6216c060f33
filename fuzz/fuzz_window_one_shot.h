// The fuzz target of a one-shot export of windowed frames with a hop
// (Daniel-Weber roughness, Aures tonality) and its frame count function:
// signals of one to three frames, absurd counts, sample rates, sound fields
// where the metric has one, and capacities. A target describes its export
// in A:
//
//   static constexpr std::size_t kShortest, kHop, kLongestFuzzed;  // samples
//   static constexpr bool kHasSoundField;
//   static pq_status call(const double *, std::size_t, int rate, int field,
//                         double *, std::size_t, std::size_t *);
//   static constexpr FrameCount frame_count;
#pragma once

#include "fuzz_support.h"

namespace pq_fuzz {

// Counts beyond this are refused as an overflow.
constexpr std::size_t kLongestWindowed = 2147483647;

template <class A>
std::size_t window_frames(std::size_t count) {
  return (count - A::kShortest) / A::kHop + 1;
}

// The checks in their order: pointers, rate, count, sound field, capacity,
// samples.
template <class A>
Prediction window_prediction(const std::vector<double> &x, const FramedArguments &args,
                             std::size_t count, int rate, int field, std::size_t capacity) {
  if (args.output == nullptr || args.frames_arg == nullptr || args.signal == nullptr) {
    return {PQ_ERR_NULL_POINTER, kFramesUnwritten};
  }
  if (rate != PQ_SAMPLE_RATE) return {PQ_ERR_INVALID_SAMPLE_RATE, kFramesUnwritten};
  if (count > kLongestWindowed) return {PQ_ERR_SIZE_OVERFLOW, kFramesUnwritten};
  if (count < A::kShortest) return {PQ_ERR_INPUT_TOO_SHORT, kFramesUnwritten};
  if (A::kHasSoundField && field != PQ_FIELD_FREE && field != PQ_FIELD_DIFFUSE) {
    return {PQ_ERR_INVALID_SOUND_FIELD, kFramesUnwritten};
  }
  const std::size_t f = window_frames<A>(count);
  if (capacity < f) return {PQ_ERR_OUTPUT_TOO_SMALL, f};
  if (!all_finite(x)) return {PQ_ERR_NON_FINITE_INPUT, kFramesUnwritten};
  return {kComputed, f};
}

template <class A>
int fuzz_window_one_shot(const std::uint8_t *data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const SignalDraw d = draw_signal(in, A::kShortest, A::kLongestFuzzed, kLongestWindowed + 1);
  const int field = A::kHasSoundField ? sound_field(in) : PQ_FIELD_FREE;
  const std::size_t required = d.length >= A::kShortest ? window_frames<A>(d.length) : 1;
  const std::size_t capacity = capacity_near(in, required);
  FramedArguments args(d, capacity);

  const Prediction expected = window_prediction<A>(d.x, args, d.count, d.rate, field, capacity);
  const pq_status status =
      A::call(args.signal, d.count, d.rate, field, args.output, capacity, args.frames_arg);
  check_framed_outcome(status, args.frames, expected, kFramesUnwritten);
  FUZZ_CHECK(args.out.guards_intact());
  check_frame_count(A::frame_count, d.count, d.rate, status, args.frames);

  if (status != PQ_OK) {
    FUZZ_CHECK(args.out.untouched());
    return 0;
  }
  check_written(args.out, args.frames);
  return 0;
}

}  // namespace pq_fuzz
