// Third-octave levels of a 48 kHz signal, measured with the ISO 532-1
// filter bank (28 bands, three second-order sections each).
#pragma once

#include <cstddef>
#include <cstdint>

#include "loudness/third_octave_bank.h"
#include "psyquant.h"

namespace pq {

// Shortest signal the filter bank measures, in samples.
constexpr std::size_t kMinLevelSamples = 256;

// Measures the 28 third-octave levels (dB re 20 uPa) of signal[0 .. count-1].
// Every sample runs through the filters; only the outputs from index `start`
// on enter the mean square, the samples before it let the filters settle.
// Returns PQ_OK; PQ_ERR_NULL_POINTER (signal or levels null);
// PQ_ERR_INPUT_TOO_SHORT (count < 256); PQ_ERR_INVALID_ARGUMENT
// (start >= count); PQ_ERR_NUMERICAL (a band's power not finite). The
// sample rate and the finiteness of the samples are not tested here.
// `levels` is written only on success.
pq_status third_octave_levels(const double *signal, std::size_t count, std::size_t start,
                              double levels[kFilterBands]);

// third_octave_levels of two signals of the same length and start at once:
// the same checks, then first_levels and second_levels as each call alone
// gives them, from one interleaved run of the filters (add_band_powers_pair).
// Both arrays are written only when both signals succeed.
pq_status third_octave_levels_pair(const double *first, const double *second, std::size_t count,
                                   std::size_t start, double first_levels[kFilterBands],
                                   double second_levels[kFilterBands]);

// The levels of a bank whose sums hold `measured_samples` squared outputs
// per band: the mean square over those samples, in dB. PQ_ERR_NUMERICAL
// (nothing written) when a sum is not finite.
pq_status band_power_levels(const band_power_bank &bank, std::uint64_t measured_samples,
                            double levels[kFilterBands]);

}  // namespace pq
