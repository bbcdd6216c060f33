// The digital weightings' magnitudes and the analytic weightings they follow,
// for the tests; not in the shared library.
#pragma once

#include "level/weighting.h"

namespace pq::level {

// Magnitude of the digital C or A weighting (gains included) at `hz`, as a
// linear factor.
double digital_c_magnitude(const weighting_filters &filters, double hz);
double digital_a_magnitude(const weighting_filters &filters, double hz);

// The analytic weightings in dB at `hz`, 0 dB at 1 kHz.
double analytic_c_weighting_db(double hz);
double analytic_a_weighting_db(double hz);

}  // namespace pq::level
