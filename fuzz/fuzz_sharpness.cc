// Fuzzes pq_sharpness_din: patterns of any shape and value, and counts.
#include "fuzz_support.h"

using namespace pq_fuzz;

namespace {

// The order of the tests is part of the prediction: with a null pointer and a wrong count, the
// null pointer decides.
pq_status predicted_status(const double *pattern, std::size_t count, const double *sharpness) {
  if (pattern == nullptr || sharpness == nullptr) return PQ_ERR_NULL_POINTER;
  if (count != PQ_BARK_POINTS) return PQ_ERR_INVALID_ARGUMENT;
  // The first bad value decides: NaN at index 3 and -1 at index 5 predict PQ_ERR_NON_FINITE_INPUT,
  // the reverse PQ_ERR_INVALID_ARGUMENT. A value of -0.0 passes.
  for (std::size_t i = 0; i < PQ_BARK_POINTS; ++i) {
    if (!is_finite(pattern[i])) return PQ_ERR_NON_FINITE_INPUT;
    if (pattern[i] < 0) return PQ_ERR_INVALID_ARGUMENT;
  }
  return kComputed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const NullPointers nulls = null_pointers(in);
  std::vector<double> pattern(PQ_BARK_POINTS, 0.0);
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:  // all zero
      break;
    case 1: {  // flat
      const double v = in.ConsumeFloatingPointInRange<double>(0.0, DBL_MAX);
      for (double &p : pattern) p = v;
      break;
    }
    case 2: {  // one peak of any height and width
      const std::size_t at = in.ConsumeIntegralInRange<std::size_t>(0, PQ_BARK_POINTS - 1);
      const std::size_t width = in.ConsumeIntegralInRange<std::size_t>(1, PQ_BARK_POINTS);
      const double v = in.ConsumeFloatingPointInRange<double>(0.0, DBL_MAX);
      // A peak near the end is cut off: starting at PQ_BARK_POINTS - 2 with width 5, it fills two
      // points.
      for (std::size_t i = at; i < PQ_BARK_POINTS && i < at + width; ++i) pattern[i] = v;
      break;
    }
    default:  // the fuzzer's own values
      for (double &p : pattern) p = in.ConsumeFloatingPointInRange<double>(0.0, 1e3);
      break;
  }
  // The shapes above give only finite values from 0 up, so these edits alone bring in negative or
  // non-finite ones.
  const int edits = in.ConsumeIntegralInRange<int>(0, 4);
  for (int e = 0; e < edits; ++e) {
    pattern[in.ConsumeIntegralInRange<std::size_t>(0, PQ_BARK_POINTS - 1)] = hostile_value(in);
  }
  // The pattern keeps its PQ_BARK_POINTS values whatever count is passed, so any other count has
  // to be refused before values are read by it.
  const std::size_t count = in.ConsumeIntegralInRange<int>(0, 7) == 0
                                ? in.ConsumeIntegral<std::size_t>()
                                : PQ_BARK_POINTS;
  GuardedBuffer sharpness(1);
  const double *pattern_arg = nulls.signal ? nullptr : pattern.data();
  double *sharpness_arg = nulls.output ? nullptr : sharpness.data();

  const pq_status expected = predicted_status(pattern_arg, count, sharpness_arg);
  const pq_status status = pq_sharpness_din(pattern_arg, count, sharpness_arg);
  check_outcome(status, expected);
  // This includes PQ_ERR_NUMERICAL, which check_outcome accepts after kComputed: a failed analysis
  // must leave the output unwritten too.
  if (status != PQ_OK) {
    FUZZ_CHECK(sharpness.untouched() && sharpness.guards_intact());
    return 0;
  }
  check_written(sharpness, 1);
  return 0;
}
