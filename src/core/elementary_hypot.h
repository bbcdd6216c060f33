// The double-double core of cr_hypot, open to the test of its error bound.
#pragma once

#include "core/double_double.h"

namespace pq {

// Relative error bound of hypot_double_double: 2^-102, twice the 8 u^2
// (u = 2^-53) derived in core/elementary_hypot.cc.
constexpr double kHypotRelativeError = 0x1p-102;

// sqrt(big^2 + small^2) as a normalised double-double, with a relative
// error below kHypotRelativeError. Requires big >= small > 0, big <= 2^425
// and small^2 >= 2^-969, so that every square is an exact double-double.
dd hypot_double_double(double big, double small);

}  // namespace pq
