// Fuzzes pq_loudness_time and its frame count: signals up to 0.1 s, absurd
// counts, sample rates, sound fields and both capacities.
#include "fuzz_support.h"

using namespace pq_fuzz;

namespace {

constexpr std::size_t kLongestFuzzed = 4800;

// Rounds up to whole steps of 96 samples: 96 samples give 1 frame, 97 give 2 and 4800 give 50. A
// count of 0 would wrap, so callers rule it out first.
std::size_t frames_of(std::size_t count) { return (count - 1) / 96 + 1; }

// Pairs the status with the frame count the call must report. A refusal reports 0 frames, except
// for short buffers, and for a null frames pointer, where nothing can be stored.
Prediction predicted(const std::vector<double> &x, const double *signal, std::size_t count,
                     int rate, int field, const double *loudness, std::size_t loudness_capacity,
                     const double *specific, std::size_t specific_capacity,
                     const std::size_t *frames) {
  if (frames == nullptr) return {PQ_ERR_NULL_POINTER, kFramesUnwritten};
  if (rate != PQ_SAMPLE_RATE) return {PQ_ERR_INVALID_SAMPLE_RATE, 0};
  if (count > PQ_MAX_SAMPLES) return {PQ_ERR_SIZE_OVERFLOW, 0};
  if (count == 0) return {PQ_ERR_INPUT_TOO_SHORT, 0};
  if (field != PQ_FIELD_FREE && field != PQ_FIELD_DIFFUSE) return {PQ_ERR_INVALID_SOUND_FIELD, 0};
  if (loudness == nullptr || specific == nullptr) return {PQ_ERR_NULL_POINTER, 0};
  const std::size_t f = frames_of(count);
  // Divides the limit instead of multiplying f, so the test itself cannot wrap.
  if (f > std::numeric_limits<std::size_t>::max() / 8 / 241) return {PQ_ERR_SIZE_OVERFLOW, 0};
  // Reports the frames needed so that the caller can allocate and retry: for 97 samples that is 2,
  // even if just one of the two buffers is short.
  if (loudness_capacity < f || specific_capacity < PQ_BARK_POINTS * f) {
    return {PQ_ERR_OUTPUT_TOO_SMALL, f};
  }
  // Tested after the capacities, so a null signal with a short buffer gives
  // PQ_ERR_OUTPUT_TOO_SMALL and the frame count, not PQ_ERR_NULL_POINTER.
  if (signal == nullptr) return {PQ_ERR_NULL_POINTER, 0};
  if (!all_finite(x)) return {PQ_ERR_NON_FINITE_INPUT, 0};
  return {kComputed, f};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  // Past about 9.2e17 samples the staging array's byte size overflows.
  const auto &[nulls, absurd, length, count, x, rate] =
      draw_signal(in, 1, kLongestFuzzed, 918510078358981825ULL);
  const int field = sound_field(in);
  // Based on the length of the real signal, not on count, since buffers for an absurd count could
  // not be allocated. A length of 0 is raised to 1 to keep frames_of from wrapping.
  const std::size_t required = absurd ? 4 : frames_of(length > 0 ? length : 1);
  // The two capacities are drawn separately, so either buffer can be the short one.
  const std::size_t loudness_capacity = capacity_near(in, required);
  const std::size_t specific_capacity = capacity_near(in, PQ_BARK_POINTS * required);
  GuardedBuffer loudness(loudness_capacity), specific(specific_capacity);
  // The marker shows whether the call stored a count: it must survive when frames_arg is null and
  // be replaced otherwise.
  std::size_t frames = kFramesUnwritten;
  const double *signal_arg = nulls.signal ? nullptr : x.data();
  double *loudness_arg = nulls.output ? nullptr : loudness.data();
  double *specific_arg = nulls.second_output ? nullptr : specific.data();
  std::size_t *frames_arg = nulls.frames ? nullptr : &frames;

  Prediction expected = predicted(x, signal_arg, count, rate, field, loudness_arg,
                                  loudness_capacity, specific_arg, specific_capacity, frames_arg);
  const pq_status status =
      pq_loudness_time(signal_arg, count, rate, field, loudness_arg, loudness_capacity,
                       specific_arg, specific_capacity, frames_arg);
  check_framed_outcome(status, frames, expected, 0);
  FUZZ_CHECK(loudness.guards_intact() && specific.guards_intact());

  check_frame_count(pq_loudness_time_frame_count, count, rate, status, frames);

  // This also covers a failure in the computation after the argument checks: the call delivers all
  // its frames or writes none.
  if (status != PQ_OK) {
    FUZZ_CHECK(loudness.untouched() && specific.untouched());
    return 0;
  }
  check_written(loudness, frames);
  check_written(specific, PQ_BARK_POINTS * frames);
  return 0;
}
