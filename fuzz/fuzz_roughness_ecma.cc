// Fuzzes pq_roughness_ecma and its frame count: signals just above the
// shortest accepted length, absurd counts, sample rates, sound fields and
// capacities. Executions are heavy, so the signals stay short.
#include "fuzz_support.h"

using namespace pq_fuzz;

namespace {

constexpr std::size_t kShortest = 15360;
constexpr std::size_t kLongestCount = 1152921504606830591ULL;
constexpr std::size_t kLongestFuzzed = kShortest + 4096;

std::size_t frames_of(std::size_t count) { return count / 960 + 1; }
std::size_t blocks_of(std::size_t count) { return count / 4096 + (count % 4096 != 0) + 1; }

Prediction predicted(const std::vector<double> &x, const double *signal, std::size_t count,
                     int rate, int field, const double *out, std::size_t capacity,
                     const std::size_t *frames) {
  if (frames == nullptr) return {PQ_ERR_NULL_POINTER, kFramesUnwritten};
  if (rate != PQ_SAMPLE_RATE) return {PQ_ERR_INVALID_SAMPLE_RATE, 0};
  if (field != PQ_FIELD_FREE && field != PQ_FIELD_DIFFUSE) return {PQ_ERR_INVALID_SOUND_FIELD, 0};
  if (out == nullptr) return {PQ_ERR_NULL_POINTER, 0};
  if (count < kShortest) return {PQ_ERR_INPUT_TOO_SHORT, 0};
  if (count > kLongestCount) return {PQ_ERR_SIZE_OVERFLOW, 0};
  const std::size_t f = frames_of(count);
  if (capacity / PQ_ECMA_BANDS < f) return {PQ_ERR_OUTPUT_TOO_SMALL, f};
  if (blocks_of(count) > PQ_MAX_SAMPLES / 13621) return {PQ_ERR_SIZE_OVERFLOW, f};
  if (signal == nullptr) return {PQ_ERR_NULL_POINTER, f};
  if (!all_finite(x)) return {PQ_ERR_NON_FINITE_INPUT, f};
  return {kComputed, f};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  // From here on the modulation spectra no longer fit in 2^60 - 1 doubles.
  const std::size_t first_oversized = 4096 * (PQ_MAX_SAMPLES / 13621 - 1) + 1;
  const auto &[nulls, absurd, length, count, x, rate] =
      draw_signal(in, kShortest, kLongestFuzzed, first_oversized);
  const int field = sound_field(in);
  const std::size_t required = PQ_ECMA_BANDS * (length >= kShortest ? frames_of(length) : 1);
  // An absurd count is refused whatever the capacity; claiming the most
  // capacity possible lets it reach the size checks behind the capacity test.
  const std::size_t capacity = absurd && in.ConsumeBool() ? std::numeric_limits<std::size_t>::max()
                                                          : capacity_near(in, required);
  GuardedBuffer out(absurd ? 4 : capacity);
  std::size_t frames = kFramesUnwritten;
  const double *signal_arg = nulls.signal ? nullptr : x.data();
  double *out_arg = nulls.output ? nullptr : out.data();
  std::size_t *frames_arg = nulls.frames ? nullptr : &frames;

  const Prediction expected =
      predicted(x, signal_arg, count, rate, field, out_arg, capacity, frames_arg);
  const pq_status status =
      pq_roughness_ecma(signal_arg, count, rate, field, out_arg, capacity, frames_arg);
  check_framed_outcome(status, frames, expected, expected.frames);
  FUZZ_CHECK(out.guards_intact());

  std::size_t counted = kFramesUnwritten;
  const pq_status count_status = pq_ecma_roughness_frame_count(count, rate, &counted);
  check_status(count_status);
  if (count_status == PQ_OK && frames_arg != nullptr && expected.frames != 0) {
    FUZZ_CHECK(counted == frames);
  }
  if (count_status != PQ_OK) FUZZ_CHECK(counted == 0);

  // Only the last stage, after every check and allocation, works in the
  // caller's buffer.
  if (status != PQ_OK && status != PQ_ERR_NUMERICAL) FUZZ_CHECK(out.untouched());
  if (status != PQ_OK) return 0;
  check_written(out, PQ_ECMA_BANDS * frames);
  return 0;
}
