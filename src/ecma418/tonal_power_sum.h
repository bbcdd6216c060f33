// Finiteness of a sum of powers taken in index order.
//
// The analysis only needs to know whether the ordered sum of a spectrum's
// powers overflows (or meets a NaN); its value is never used. Summing in
// index order is one long chain of dependent additions, so the test first
// sums in interleaved lanes and only falls back to the ordered sum when
// that result is not comfortably finite. For non-negative terms every order
// of summation lies within a factor (1 +- n * 2^-53) of the exact sum, so a
// lane sum below DBL_MAX / 4 proves that the ordered sum is finite too; NaN
// and infinite terms make the lane sum non-finite and take the exact path.
#pragma once

#include <cfloat>
#include <cstddef>

#include "core/checks.h"

namespace pq {

inline constexpr double kSafePowerSumLimit = DBL_MAX / 4.0;

// Ordered sum of powers[0..count) from 0.0, in index order.
inline double ordered_power_sum(const double *powers, std::size_t count) {
  double sum = 0.0;
  for (std::size_t i = 0; i < count; ++i) sum = sum + powers[i];
  return sum;
}

// Sum of four interleaved lanes; the order differs from the ordered sum.
inline double lane_power_sum(const double *powers, std::size_t count) {
  double lane0 = 0.0, lane1 = 0.0, lane2 = 0.0, lane3 = 0.0;
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    lane0 = lane0 + powers[i];
    lane1 = lane1 + powers[i + 1];
    lane2 = lane2 + powers[i + 2];
    lane3 = lane3 + powers[i + 3];
  }
  for (; i < count; ++i) lane0 = lane0 + powers[i];
  return (lane0 + lane1) + (lane2 + lane3);
}

// True when the ordered sum of the non-negative (or NaN) powers is finite,
// given their total in some other order.
inline bool ordered_power_sum_is_finite(const double *powers, std::size_t count,
                                        double unordered_total) {
  if (unordered_total >= 0.0 && unordered_total <= kSafePowerSumLimit) return true;
  return is_finite_double(ordered_power_sum(powers, count));
}

// True when the ordered sum of the non-negative (or NaN) powers is finite.
inline bool ordered_power_sum_is_finite(const double *powers, std::size_t count) {
  return ordered_power_sum_is_finite(powers, count, lane_power_sum(powers, count));
}

}  // namespace pq
