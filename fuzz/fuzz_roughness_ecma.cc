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

Prediction predicted(const std::vector<double> &x, const FramedArguments &args, std::size_t count,
                     int rate, int field, std::size_t capacity) {
  Prediction refused{};
  if (ecma_first_checks_refuse(args, rate, field, &refused)) return refused;
  if (count < kShortest) return {PQ_ERR_INPUT_TOO_SHORT, 0};
  if (count > kLongestCount) return {PQ_ERR_SIZE_OVERFLOW, 0};
  const std::size_t f = frames_of(count);
  if (capacity / PQ_ECMA_BANDS < f) return {PQ_ERR_OUTPUT_TOO_SMALL, f};
  if (blocks_of(count) > PQ_MAX_SAMPLES / 13621) return {PQ_ERR_SIZE_OVERFLOW, f};
  return ecma_signal_checks(x, args, f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  // From here on the modulation spectra no longer fit in 2^60 - 1 doubles.
  const std::size_t first_oversized = 4096 * (PQ_MAX_SAMPLES / 13621 - 1) + 1;
  const SignalDraw d = draw_signal(in, kShortest, kLongestFuzzed, first_oversized);
  const int field = sound_field(in);
  const std::size_t required = PQ_ECMA_BANDS * (d.length >= kShortest ? frames_of(d.length) : 1);
  // An absurd count is refused whatever the capacity; claiming the most
  // capacity possible lets it reach the size checks behind the capacity test.
  const std::size_t capacity = d.absurd && in.ConsumeBool()
                                   ? std::numeric_limits<std::size_t>::max()
                                   : capacity_near(in, required);
  FramedArguments args(d, d.absurd ? 4 : capacity);
  const GuardedBuffer &out = args.out;
  const std::size_t &frames = args.frames;

  const Prediction expected = predicted(d.x, args, d.count, d.rate, field, capacity);
  const pq_status status = pq_roughness_ecma(args.signal, d.count, d.rate, field, args.output,
                                             capacity, args.frames_arg);
  check_framed_outcome(status, frames, expected, expected.frames);
  FUZZ_CHECK(out.guards_intact());
  check_zeroing_frame_count(pq_ecma_roughness_frame_count, d.count, d.rate,
                            args.frames_arg != nullptr && expected.frames != 0, frames);

  // Only the last stage, after every check and allocation, works in the
  // caller's buffer.
  if (status != PQ_OK && status != PQ_ERR_NUMERICAL) FUZZ_CHECK(out.untouched());
  if (status != PQ_OK) return 0;
  check_written(out, PQ_ECMA_BANDS * frames);
  return 0;
}
