// Roughness of one analysis block of the ECMA-418-2 hearing model: the 53
// envelope modulation spectra of a block are averaged across neighbouring
// bands, weighted against their common noise floor, searched for prominent
// peaks, and each band's peaks are grouped into a harmonic series whose
// amplitude gives the band's roughness in the block.
#pragma once

#include <cstddef>

#include "ecma418/front_end.h"
#include "psyquant.h"

namespace pq {

// Modulation spectrum of one band and block: bins 0 to 256 of a 512-point
// transform of the envelope sampled at 1500 Hz.
inline constexpr std::size_t kEcmaModulationBins = 257;
inline constexpr double kEcmaModulationBinHz = 2.9296875;  // 1500 Hz / 512
// Doubles of modulation spectra per block: 53 bands of 257 bins, band-major.
inline constexpr std::size_t kEcmaBlockSpectrumValues = kEcmaBands * kEcmaModulationBins;

// Peaks are searched in bins 3 to 254; bins 2 and 255 bound the searches
// for the valleys beside a peak.
inline constexpr std::size_t kEcmaPeakFirstBin = 3;
inline constexpr std::size_t kEcmaPeakLastBin = 254;
inline constexpr std::size_t kEcmaPeakSearchLowBin = 2;
inline constexpr std::size_t kEcmaPeakSearchHighBin = 255;
// Room for every peak the search can record.
inline constexpr std::size_t kEcmaMaxPeakRecords = 254;
// At most this many of the most prominent peaks of a band are used.
inline constexpr std::size_t kEcmaMaxKeptPeaks = 10;

// Bias in Hz of the parabolic peak-frequency estimate, by sub-bin offset
// i / 32 of the true peak from its bin (i = 0 to 32), closed by a 0 at
// i = 33. Antisymmetric about half a bin.
inline constexpr std::size_t kEcmaBiasTableOffsets = 33;
inline constexpr double kEcmaRoughnessBiasTable[kEcmaBiasTableOffsets + 1] = {
    0,       0.0457,  0.0907,  0.1346,  0.1765,  0.2157,  0.2515,  0.2828,   // 0-7
    0.3084,  0.3269,  0.3364,  0.3348,  0.3188,  0.2844,  0.2259,  0.1351,   // 8-15
    0,       -0.1351, -0.2259, -0.2844, -0.3188, -0.3348, -0.3364, -0.3269,  // 16-23
    -0.3084, -0.2828, -0.2515, -0.2157, -0.1765, -0.1346, -0.0907, -0.0457,  // 24-31
    0,       0,                                                              // 32-33
};

// A local maximum of a weighted modulation spectrum: its centre bin and how
// far it stands above the higher of the two valleys beside it.
struct ecma_spectral_peak {
  std::size_t bin;
  double prominence;
};

// Searches a 257-bin spectrum for peaks in bins 3 to 254, in increasing bin
// order; a plateau counts once, at its middle bin. Writes at most
// kEcmaMaxPeakRecords records and returns their number.
std::size_t ecma_find_modulation_peaks(const double *spectrum, ecma_spectral_peak *peaks);

// Frequency in Hz of the peak at `bin` (3 to 254): the vertex of the
// parabola through the bin and its neighbours, corrected for the bias of
// that estimate.
double ecma_peak_frequency_hz(const double *spectrum, std::size_t bin);

// The harmonic series that best explains a band's peaks.
struct ecma_harmonic_group {
  double amplitude_sum;                    // sum of the members' amplitudes; -1 without candidates
  std::size_t fundamental;                 // index of the peak taken as fundamental
  std::size_t members[kEcmaMaxKeptPeaks];  // peak indices, in increasing order
  std::size_t member_count;
};

// Tries every peak (frequencies in Hz and amplitudes, `count` <= 10 of them,
// in increasing frequency) as fundamental: each harmonic number takes the
// peak closest to it when that lies within 4 %; the candidate with the
// largest amplitude sum wins, the first one on ties.
ecma_harmonic_group ecma_group_harmonics(const double *frequency_hz, const double *amplitude,
                                         std::size_t count);

// Block roughness of block `block`: reads its 53 modulation spectra
// (`spectra`, 53 * 257 values, band-major) and its 53 block specific
// loudness values, and writes block_roughness[53 * block + z] for every band
// z. The spectra are replaced by their weighted band averages. Returns
// PQ_OK, or PQ_ERR_NUMERICAL when a value is not finite.
pq_status ecma_block_roughness(std::size_t block, double *spectra, const double *loudness,
                               double *block_roughness);

// ecma_block_roughness in stages, so that threads can share a block:
// the loudest band's loudness (0: a silent block, which has no stages);
// then, for every range of bins, the band averages of those bins
// normalised by `loudest`, in place, and their sums over the bands into
// band_sum[first_bin .. end_bin); then, once every bin's sum is there, the
// weighted spectra and block roughness of bands first_band .. end_band - 1
// into block_roughness[z]. Each sum runs in the order the one-call form
// takes, so the stages give its bits whatever the ranges. PQ_ERR_NUMERICAL
// when a value of the range is not finite.
double ecma_loudest_band(const double *loudness);
pq_status ecma_average_band_bins(double *spectra, double loudest, std::size_t first_bin,
                                 std::size_t end_bin, double *band_sum);
pq_status ecma_weighted_band_roughness(double *spectra, const double *band_sum,
                                       std::size_t first_band, std::size_t end_band,
                                       double *block_roughness);

}  // namespace pq
