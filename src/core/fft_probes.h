// Probes of the FFT plans for the tests; not in the shared library.
#pragma once

#include <cstddef>

#include "core/fft.h"

namespace pq {

// The length a plan was made for; 0 for null.
std::size_t cfft_length(cfft_plan plan);
std::size_t rfft_length(rfft_plan plan);

}  // namespace pq
