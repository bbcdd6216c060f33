// Argument checks shared by every metric export.
#pragma once

#include <cfloat>
#include <cstddef>

#include "psyquant.h"

namespace pq {

// True for the two sound fields the library knows: 0 (free) and 1 (diffuse).
// The value is compared as unsigned, so every negative value is invalid.
bool is_valid_sound_field(int v);

// True exactly when -DBL_MAX <= x <= DBL_MAX: false for NaN and both
// infinities, true for subnormals and signed zeros.
// Inline: the filter loops test every sample.
inline bool is_finite_double(double x) { return x >= -DBL_MAX && x <= DBL_MAX; }

// True when every one of `count` values is finite.
inline bool all_finite(const double *values, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (!is_finite_double(values[i])) return false;
  }
  return true;
}

// Validates a signal argument: pointer, length, rate, and finiteness of every
// sample (read in index order, first bad sample ends the scan).
pq_status check_signal(const double *signal, std::size_t count, int sample_rate);

// Stores a * b in *out and returns true when the product fits in size_t;
// returns false and leaves *out alone otherwise (also for a null out).
bool checked_size_mul(std::size_t a, std::size_t b, std::size_t *out);

}  // namespace pq
