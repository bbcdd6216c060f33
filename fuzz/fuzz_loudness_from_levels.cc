// Fuzzes pq_loudness_from_levels: levels of any value (NaN, infinities,
// thousands of dB), level counts, sound fields and pattern capacities.
#include "fuzz_support.h"

using namespace pq_fuzz;

namespace {

// Predicts the status from the arguments alone. The order of the tests is the order of precedence
// that the export must keep when several arguments are bad.
pq_status predicted_status(const double *levels, std::size_t level_count, int field,
                           const double *loudness, const double *specific, std::size_t capacity) {
  if (levels == nullptr || loudness == nullptr) return PQ_ERR_NULL_POINTER;
  if (level_count != PQ_THIRD_OCTAVE_BANDS) return PQ_ERR_INVALID_ARGUMENT;
  if (field != PQ_FIELD_FREE && field != PQ_FIELD_DIFFUSE) return PQ_ERR_INVALID_SOUND_FIELD;
  // The pattern is optional: a null pointer is accepted, but only together with a capacity of 0.
  if (specific != nullptr && capacity < PQ_BARK_POINTS) return PQ_ERR_OUTPUT_TOO_SMALL;
  if (specific == nullptr && capacity != 0) return PQ_ERR_OUTPUT_TOO_SMALL;
  for (std::size_t b = 0; b < PQ_THIRD_OCTAVE_BANDS; ++b) {
    // Both tests run band by band, so the lowest bad band decides. 130 dB in band 2 before a NaN
    // in band 5 gives PQ_ERR_INVALID_ARGUMENT; swapped, they give PQ_ERR_NON_FINITE_INPUT.
    if (!is_finite(levels[b])) return PQ_ERR_NON_FINITE_INPUT;
    // Bands 0 to 10 are the third octaves from 25 Hz to 250 Hz. Exactly 120 dB still passes.
    if (b <= 10 && levels[b] > 120.0) return PQ_ERR_INVALID_ARGUMENT;
  }
  return kComputed;
}

}  // namespace

// The prediction and the call receive the same pointers, count and capacity, so a difference in
// status lies in the checks or the computation.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const NullPointers nulls = null_pointers(in);
  // Levels: a plain spectrum of the fuzzer's choice, then hostile edits.
  std::vector<double> levels(PQ_THIRD_OCTAVE_BANDS);
  const double base = in.ConsumeFloatingPointInRange<double>(-200.0, 200.0);
  const double tilt = in.ConsumeFloatingPointInRange<double>(-10.0, 10.0);
  // A base of 100 with a tilt of 5 gives 120 dB in band 4, which passes, and 125 dB in band 5,
  // which is refused.
  for (std::size_t b = 0; b < levels.size(); ++b) levels[b] = base + tilt * b;
  const int edits = in.ConsumeIntegralInRange<int>(0, 4);
  for (int e = 0; e < edits; ++e) {
    const std::size_t b = in.ConsumeIntegralInRange<std::size_t>(0, levels.size() - 1);
    levels[b] =
        in.ConsumeBool() ? hostile_value(in) : in.ConsumeFloatingPointInRange<double>(-1e4, 1e4);
  }
  // Any count other than 28 is refused before a level is read.
  const std::size_t level_count = in.ConsumeIntegralInRange<int>(0, 7) == 0
                                      ? in.ConsumeIntegral<std::size_t>()
                                      : PQ_THIRD_OCTAVE_BANDS;
  const int field = sound_field(in);
  // The factor of 4 can turn a capacity slightly too small into an ample one, while 0 stays 0, the
  // one value allowed without a pattern.
  const std::size_t capacity = capacity_near(in, PQ_BARK_POINTS) * (in.ConsumeBool() ? 1 : 4);
  const LoudnessOutputs out(nulls, capacity);
  const double *levels_arg = nulls.signal ? nullptr : levels.data();

  const pq_status expected = predicted_status(levels_arg, level_count, field, out.loudness_arg,
                                              out.specific_arg, capacity);
  const pq_status status = pq_loudness_from_levels(levels_arg, level_count, field, out.loudness_arg,
                                                   out.specific_arg, capacity);
  check_outcome(status, expected);
  out.check(status);
  return 0;
}
