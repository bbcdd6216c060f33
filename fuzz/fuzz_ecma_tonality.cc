// Fuzzes pq_ecma_tonal_analysis and its frame count: signals just above the
// shortest accepted length, absurd counts, sample rates, sound fields and
// capacities. Executions are heavy, so the signals stay short.
#include "fuzz_support.h"

using namespace pq_fuzz;

namespace {

constexpr std::size_t kShortest = 14592;
constexpr std::size_t kLongestCount = 1152921504606814207ULL;
constexpr std::size_t kMostFrames = 4350647187195648ULL;
constexpr std::size_t kValuesPerFrame = PQ_ECMA_TONAL_PLANES * PQ_ECMA_BANDS;
constexpr std::size_t kLongestFuzzed = kShortest + 2048;

std::size_t frames_of(std::size_t count) { return ((count + 255) >> 8) + 1; }

Prediction predicted(const std::vector<double> &x, const double *signal, std::size_t count,
                     int rate, int field, const double *planes, std::size_t capacity,
                     const std::size_t *frames) {
  if (frames == nullptr) return {PQ_ERR_NULL_POINTER, kFramesUnwritten};
  if (rate != PQ_SAMPLE_RATE) return {PQ_ERR_INVALID_SAMPLE_RATE, 0};
  if (field != PQ_FIELD_FREE && field != PQ_FIELD_DIFFUSE) return {PQ_ERR_INVALID_SOUND_FIELD, 0};
  if (planes == nullptr) return {PQ_ERR_NULL_POINTER, 0};
  if (count < kShortest) return {PQ_ERR_INPUT_TOO_SHORT, 0};
  if (count > kLongestCount || frames_of(count) > kMostFrames) return {PQ_ERR_SIZE_OVERFLOW, 0};
  const std::size_t f = frames_of(count);
  if (capacity < kValuesPerFrame * f) return {PQ_ERR_OUTPUT_TOO_SMALL, f};
  if (signal == nullptr) return {PQ_ERR_NULL_POINTER, f};
  if (!all_finite(x)) return {PQ_ERR_NON_FINITE_INPUT, f};
  return {kComputed, f};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const auto &[nulls, absurd, length, count, x, rate] =
      draw_signal(in, kShortest, kLongestFuzzed, (kMostFrames - 1) * 256 + 1);
  const int field = sound_field(in);
  const std::size_t required = kValuesPerFrame * (length >= kShortest ? frames_of(length) : 1);
  const std::size_t capacity = capacity_near(in, required);
  GuardedBuffer out(capacity);
  std::size_t frames = kFramesUnwritten;
  const double *signal_arg = nulls.signal ? nullptr : x.data();
  double *out_arg = nulls.output ? nullptr : out.data();
  std::size_t *frames_arg = nulls.frames ? nullptr : &frames;

  const Prediction expected =
      predicted(x, signal_arg, count, rate, field, out_arg, capacity, frames_arg);
  const pq_status status =
      pq_ecma_tonal_analysis(signal_arg, count, rate, field, out_arg, capacity, frames_arg);
  check_framed_outcome(status, frames, expected, expected.frames);
  FUZZ_CHECK(out.guards_intact());
  // A call refused by its checks has computed nothing.
  if (expected.status != kComputed) FUZZ_CHECK(out.untouched());

  std::size_t counted = kFramesUnwritten;
  const pq_status count_status = pq_ecma_tonal_frame_count(count, rate, &counted);
  check_status(count_status);
  if (count_status == PQ_OK && frames_arg != nullptr && expected.frames != 0) {
    FUZZ_CHECK(counted == frames);
  }
  if (count_status != PQ_OK) FUZZ_CHECK(counted == 0);
  if (status != PQ_OK) return 0;

  // Planes 0, 1, 3 and 4 are loudness or tonality, never negative; plane 2
  // is a frequency between 0 and the Nyquist frequency.
  const std::size_t plane = PQ_ECMA_BANDS * frames;
  FUZZ_CHECK(out.unwritten_from(kValuesPerFrame * frames));
  for (std::size_t i = 0; i < kValuesPerFrame * frames; ++i) {
    const double high = i / plane == PQ_ECMA_TONAL_FREQUENCY ? 24000.0 : DBL_MAX;
    FUZZ_CHECK(is_finite(out[i]) && out[i] >= 0.0 && out[i] <= high);
  }
  return 0;
}
