// Fuzzes pq_loudness_stationary: signals of any content and length up to
// 0.1 s, absurd counts, sample rates, sound fields and pattern capacities.
#include "fuzz_support.h"

using namespace pq_fuzz;

namespace {

constexpr std::size_t kShortest = 256;
constexpr std::size_t kLongestFuzzed = 4800;

// The order settles calls with several faults. An empty signal is too short even at a wrong sample
// rate, but the minimum of 256 samples is tested after the samples themselves: 100 samples with a
// NaN give PQ_ERR_NON_FINITE_INPUT, 100 finite ones PQ_ERR_INPUT_TOO_SHORT.
pq_status predicted_status(const std::vector<double> &x, const double *signal, std::size_t count,
                           int rate, int field, const double *loudness, const double *specific,
                           std::size_t capacity) {
  if (loudness == nullptr) return PQ_ERR_NULL_POINTER;
  if (field != PQ_FIELD_FREE && field != PQ_FIELD_DIFFUSE) return PQ_ERR_INVALID_SOUND_FIELD;
  if (specific != nullptr && capacity < PQ_BARK_POINTS) return PQ_ERR_OUTPUT_TOO_SMALL;
  // A null pattern is accepted when its capacity is 0, which is how a caller asks for the loudness
  // alone.
  if (specific == nullptr && capacity != 0) return PQ_ERR_OUTPUT_TOO_SMALL;
  if (signal == nullptr) return PQ_ERR_NULL_POINTER;
  if (count == 0) return PQ_ERR_INPUT_TOO_SHORT;
  if (rate != PQ_SAMPLE_RATE) return PQ_ERR_INVALID_SAMPLE_RATE;
  if (count > PQ_MAX_SAMPLES) return PQ_ERR_SIZE_OVERFLOW;
  // Looks at the vector and not at the signal pointer, so it never reads past the real samples
  // when the count is absurd.
  if (!all_finite(x)) return PQ_ERR_NON_FINITE_INPUT;
  if (count < kShortest) return PQ_ERR_INPUT_TOO_SHORT;
  return kComputed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const auto &[nulls, absurd, length, count, x, rate] =
      draw_signal(in, kShortest, kLongestFuzzed, PQ_MAX_SAMPLES + 1);
  const int field = sound_field(in);
  const std::size_t capacity = capacity_near(in, PQ_BARK_POINTS);
  const LoudnessOutputs out(nulls, capacity);
  const double *signal_arg = nulls.signal ? nullptr : x.data();

  pq_status expected = predicted_status(x, signal_arg, count, rate, field, out.loudness_arg,
                                        out.specific_arg, capacity);
  // An absurd count must be refused before any sample is read.
  if (absurd && expected == PQ_ERR_NON_FINITE_INPUT) expected = PQ_ERR_SIZE_OVERFLOW;
  const pq_status status = pq_loudness_stationary(signal_arg, count, rate, field, out.loudness_arg,
                                                  out.specific_arg, capacity);
  // Past the checks, a band of 25 Hz to 250 Hz above 120 dB is refused with
  // PQ_ERR_INVALID_ARGUMENT.
  check_outcome(status, expected, PQ_ERR_INVALID_ARGUMENT);
  out.check(status);
  return 0;
}
