// Fuzzes pq_tonality_aures and its frame count: signals of one to three
// frames, absurd counts, sample rates, sound fields and capacities.
#include "fuzz_support.h"

using namespace pq_fuzz;

namespace {

constexpr std::size_t kShortest = 12000;
constexpr std::size_t kLongestAccepted = 2147483647;
constexpr std::size_t kLongestFuzzed = 24000;

std::size_t frames_of(std::size_t count) { return (count - 12000) / 6000 + 1; }

Prediction predicted(const std::vector<double> &x, const double *signal, std::size_t count,
                     int rate, int field, const double *out, std::size_t capacity,
                     const std::size_t *frames) {
  if (out == nullptr || frames == nullptr || signal == nullptr) {
    return {PQ_ERR_NULL_POINTER, kFramesUnwritten};
  }
  if (rate != PQ_SAMPLE_RATE) return {PQ_ERR_INVALID_SAMPLE_RATE, kFramesUnwritten};
  if (count > kLongestAccepted) return {PQ_ERR_SIZE_OVERFLOW, kFramesUnwritten};
  if (count < kShortest) return {PQ_ERR_INPUT_TOO_SHORT, kFramesUnwritten};
  if (field != PQ_FIELD_FREE && field != PQ_FIELD_DIFFUSE) {
    return {PQ_ERR_INVALID_SOUND_FIELD, kFramesUnwritten};
  }
  const std::size_t f = frames_of(count);
  if (capacity < f) return {PQ_ERR_OUTPUT_TOO_SMALL, f};
  if (!all_finite(x)) return {PQ_ERR_NON_FINITE_INPUT, kFramesUnwritten};
  return {kComputed, f};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const auto &[nulls, absurd, length, count, x, rate] =
      draw_signal(in, kShortest, kLongestFuzzed, kLongestAccepted + 1);
  const int field = sound_field(in);
  const std::size_t required = length >= kShortest ? frames_of(length) : 1;
  const std::size_t capacity = capacity_near(in, required);
  GuardedBuffer out(capacity);
  std::size_t frames = kFramesUnwritten;
  const double *signal_arg = nulls.signal ? nullptr : x.data();
  double *out_arg = nulls.output ? nullptr : out.data();
  std::size_t *frames_arg = nulls.frames ? nullptr : &frames;

  const Prediction expected =
      predicted(x, signal_arg, count, rate, field, out_arg, capacity, frames_arg);
  const pq_status status =
      pq_tonality_aures(signal_arg, count, rate, field, out_arg, capacity, frames_arg);
  check_framed_outcome(status, frames, expected, kFramesUnwritten);
  FUZZ_CHECK(out.guards_intact());

  std::size_t counted = kFramesUnwritten;
  const pq_status count_status = pq_tonality_frame_count(count, rate, &counted);
  check_status(count_status);
  if (status == PQ_OK || status == PQ_ERR_OUTPUT_TOO_SMALL) {
    FUZZ_CHECK(count_status == PQ_OK && counted == frames);
  }
  if (count_status != PQ_OK) FUZZ_CHECK(counted == kFramesUnwritten);

  if (status != PQ_OK) {
    FUZZ_CHECK(out.untouched());
    return 0;
  }
  check_written(out, frames);
  return 0;
}
