// exp on four lanes: the first phase of cr_exp (exp_quick) in lanes4
// arithmetic, each lane with its own table entry. A lane whose argument is
// outside the fast range, or whose rounding test fails, is recomputed by
// cr_exp, so every lane has exactly cr_exp's bits.
#include "core/correct_rounding.h"
#include "core/elementary.h"
#include "core/elementary_exp_kernel.h"

namespace pq {
namespace {

// The fast range of cr_exp.
constexpr double kExpLanesLowest = -708.0;
constexpr double kExpLanesHighest = 708.0;

}  // namespace

PQ_VECTOR_CLONES void cr_exp_lanes(const double *x, double *out) {
  lanes4 argument;
  load_lanes(argument, x);
  const lanes4_mask in_range = (argument >= kExpLanesLowest) & (argument <= kExpLanesHighest);
  // Lanes outside the range (NaN included) compute e^0 and are redone below.
  const lanes4 safe = in_range ? argument : lanes4{};
  lanes4_bits exponent_step;
  const dd_value<lanes4> value = exp_quick(safe, &exponent_step);
  const lanes4 relative_error = {kExpQuickRelativeError, kExpQuickRelativeError,
                                 kExpQuickRelativeError, kExpQuickRelativeError};
  lanes4 below;
  lanes4_mask decided;
  rounding_decides_relative_lanes(value, relative_error, &below, &decided);
  decided &= in_range;
  store_lanes(out,
              __builtin_bit_cast(lanes4, __builtin_bit_cast(lanes4_bits, below) + exponent_step));
  for (std::size_t i = 0; i < kLanes; ++i) {
    if (!decided[i]) out[i] = cr_exp(x[i]);
  }
}

}  // namespace pq
