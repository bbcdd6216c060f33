// Fuzzes pq_ecma_tonal_analysis and its frame count: signals just above the
// shortest accepted length, absurd counts, sample rates, sound fields and
// capacities. Executions are heavy, so the signals stay short.
#include "fuzz_support.h"

using namespace pq_fuzz;

namespace {

constexpr std::size_t kShortest = 14592;
// Tested before frames_of() runs, because count + 255 wraps near the top of size_t: SIZE_MAX + 255
// becomes 254, which would pass as 1 frame.
constexpr std::size_t kLongestCount = 1152921504606814207ULL;
constexpr std::size_t kMostFrames = 4350647187195648ULL;
constexpr std::size_t kValuesPerFrame = PQ_ECMA_TONAL_PLANES * PQ_ECMA_BANDS;
constexpr std::size_t kLongestFuzzed = kShortest + 2048;

// Rounds up to whole steps of 256 samples and adds one frame: 14592 samples are 57 full steps and
// give 58 frames, 14593 give 59.
std::size_t frames_of(std::size_t count) { return ((count + 255) >> 8) + 1; }

Prediction predicted(const std::vector<double> &x, const FramedArguments &args, std::size_t count,
                     int rate, int field, std::size_t capacity) {
  Prediction refused{};
  if (ecma_first_checks_refuse(args, rate, field, &refused)) return refused;
  if (count < kShortest) return {PQ_ERR_INPUT_TOO_SHORT, 0};
  if (count > kLongestCount || frames_of(count) > kMostFrames) return {PQ_ERR_SIZE_OVERFLOW, 0};
  const std::size_t f = frames_of(count);
  if (capacity < kValuesPerFrame * f) return {PQ_ERR_OUTPUT_TOO_SMALL, f};
  return ecma_signal_checks(x, args, f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const SignalDraw d = draw_signal(in, kShortest, kLongestFuzzed, (kMostFrames - 1) * 256 + 1);
  const int field = sound_field(in);
  const std::size_t required = kValuesPerFrame * (d.length >= kShortest ? frames_of(d.length) : 1);
  const std::size_t capacity = capacity_near(in, required);
  FramedArguments args(d, capacity);
  const GuardedBuffer &out = args.out;
  const std::size_t &frames = args.frames;

  const Prediction expected = predicted(d.x, args, d.count, d.rate, field, capacity);
  const pq_status status = pq_ecma_tonal_analysis(args.signal, d.count, d.rate, field, args.output,
                                                  capacity, args.frames_arg);
  check_framed_outcome(status, frames, expected, expected.frames);
  FUZZ_CHECK(out.guards_intact());
  // A call refused by its checks has computed nothing.
  if (expected.status != kComputed) FUZZ_CHECK(out.untouched());
  check_zeroing_frame_count(pq_ecma_tonal_frame_count, d.count, d.rate,
                            args.frames_arg != nullptr && expected.frames != 0, frames);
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
