// Pieces of the ECMA-418-2 roughness on their own, for the tests and
// benchmarks; not in the shared library.
#pragma once

#include <cstddef>

#include "ecma418/roughness.h"
#include "psyquant.h"

namespace pq {

// Time in s that block `block` stands for: the end of its samples.
double ecma_roughness_block_time_s(std::size_t block, std::size_t count);

// Specific loudness of the block of `band_signal` that starts at
// `block_start`, into *loudness, and, when it is not 0, the block's
// 257-bin modulation spectrum into `spectrum` (left alone otherwise: no
// transform is made for a silent block). PQ_ERR_NUMERICAL for a non-finite
// loudness or a failed transform.
pq_status ecma_modulation_spectrum(std::size_t band, std::size_t block_start,
                                   const double *band_signal,
                                   const ecma_envelope_analysis &analysis, double *loudness,
                                   double *spectrum);

}  // namespace pq
