// Linear interpolation in a piecewise-linear table of ascending breakpoints.
#pragma once

#include <cstddef>
#include <limits>

#include "roughness_dw/dw_tables.h"

namespace pq {

// Value at x of the curve through `points`, for an x strictly inside the
// table's range: the first segment from below with x_m <= x <= x_(m+1) is
// used, so at a breakpoint the lower segment decides. The caller handles x
// at or outside the ends; for those (and NaN) the result is NaN.
inline double dw_interpolate(const dw_point *points, std::size_t count, double x) {
  for (std::size_t m = 0; m + 1 < count; ++m) {
    const dw_point lower = points[m];
    const dw_point upper = points[m + 1];
    if (lower.x <= x && x <= upper.x) {
      return lower.y + ((x - lower.x) / (upper.x - lower.x)) * (upper.y - lower.y);
    }
  }
  return std::numeric_limits<double>::quiet_NaN();
}

}  // namespace pq
