// Whole-array forms of the ECMA-418-2 front end stages, built on the
// resumable ones of front_end.h, for the tests and benchmarks; not in the
// shared library.
#pragma once

#include <cstddef>

#include "ecma418/front_end.h"
#include "psyquant.h"

namespace pq {

// Fades the first 5 ms of `signal` in, puts `lead_zeros` zeros in front,
// extends with zeros to lead_zeros + a multiple of `hop` when `pad_to_hops`
// is set, and runs the ear filter of `sound_field` over all but the lead.
// On success *out_signal owns a malloc'ed array of *out_count doubles (the
// caller frees it); on failure they read null and 0.
pq_status ecma_preprocess(const double *signal, std::size_t count, std::size_t lead_zeros,
                          std::size_t hop, int pad_to_hops, int sound_field, double **out_signal,
                          std::size_t *out_count);

// Band `band` (0 to 52) of `input`: twice the real part of a fifth-order
// complex band-pass at the band's centre, `count` samples into `output`,
// from rest.
pq_status ecma_auditory_filter(const double *input, std::size_t count, std::size_t band,
                               double *output);

// Specific loudness of `block_count` blocks of `block_length` samples of a
// band signal, block k starting at first_start + k * hop, into out[k].
pq_status ecma_block_loudness(const double *band_signal, std::size_t count, std::size_t first_start,
                              std::size_t block_length, std::size_t hop, std::size_t block_count,
                              std::size_t band, double *out);

}  // namespace pq
