// Constant tables of the Zwicker loudness model (ISO 532-1), as exact
// decimal values.
#pragma once

#include <cstddef>

#include "loudness/core_loudness.h"

namespace pq {

// clang-format off
constexpr std::size_t kLowFrequencyRows = 8;
constexpr std::size_t kSlopeRows = 18;
constexpr std::size_t kSlopeColumns = 8;

// Level (dB re 20 uPa) a corrected low band must exceed to move from row j
// of the low-frequency correction to row j + 1; the last row has no limit.
constexpr double kLfLevelRanges[kLowFrequencyRows - 1] = {45, 55, 65, 71, 80, 90, 100};

// Low-frequency level correction in dB: rows j by the 11 third-octave bands
// 25 Hz .. 250 Hz.
//   Hz:  25   31.5  40   50   63   80  100  125  160  200  250
constexpr double kLfLevelCorrection[kLowFrequencyRows][kLowFrequencyBands] = {
    {-32, -24, -16, -10, -5, 0, -7, -3, 0, -2, 0},
    {-29, -22, -15, -10, -4, 0, -7, -2, 0, -2, 0},
    {-27, -19, -14, -9, -4, 0, -6, -2, 0, -2, 0},
    {-25, -17, -12, -9, -3, 0, -5, -2, 0, -2, 0},
    {-23, -16, -11, -7, -3, 0, -4, -1, 0, -1, 0},
    {-20, -14, -10, -6, -3, 0, -4, -1, 0, -1, 0},
    {-18, -12, -9, -6, -2, 0, -3, -1, 0, -1, 0},
    {-15, -10, -8, -4, -2, 0, -3, -1, 0, -1, 0},
};

// Per critical band k = 0 .. 20. Bands 0 .. 2 take their level from the
// summed low third-octave bands (25-80 Hz, 100-160 Hz, 200-250 Hz), band k
// >= 3 from third-octave band k + 8 (315 Hz .. 12.5 kHz); band 20 only closes
// the axis and has no level.

// Upper limit of each critical band, Bark.
constexpr double kBandUpperBark[kCriticalBands] = {
    0.9,  1.8,  2.8,  3.5,  4.4,  5.4,  6.6,  7.9,  9.2,  10.6, 12.3,
    13.8, 15.2, 16.7, 18.1, 19.3, 20.6, 21.8, 22.7, 23.6, 24};

// Outer-ear transmission, dB, bands 0 .. 19.
constexpr double kEarTransmissionDb[kCriticalBands - 1] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -0.5, -1.6, -3.2, -5.4, -5.6, -4, -1.5, 2, 5, 12};

// Diffuse-field correction relative to the free field, dB, bands 0 .. 19.
constexpr double kDiffuseFieldDb[kCriticalBands - 1] = {
    0, 0, 0.5, 0.9, 1.2, 1.6, 2.3, 2.8, 3, 2, 0, -1.4, -2, -1.9, -1, 0.5, 3, 4, 4.3, 4};

// Adaptation of the third-octave level to the critical band, dB, bands 0 .. 19.
constexpr double kBandAdaptationDb[kCriticalBands - 1] = {
    -0.25, -0.6, -0.8, -0.8, -0.5, 0, 0.5, 1.1, 1.5, 1.7,
    1.8,   1.8,  1.7,  1.6,  1.4,  1.2, 0.8, 0.5, 0, -0.5};

// Threshold in quiet per critical band, dB, bands 0 .. 19.
constexpr double kQuietThresholdDb[kCriticalBands - 1] = {
    30, 18, 12, 8, 7, 6, 5, 4, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};

// Specific loudness (sone/Bark) below which a falling pattern leaves row r
// of the slope table for row r + 1.
constexpr double kSlopeRangeLimits[kSlopeRows] = {
    21.5, 18, 15.1, 11.5, 9, 6.1, 4.4, 3.1, 2.13, 1.36, 0.82, 0.42, 0.3, 0.22, 0.15, 0.1, 0.035, 0};

// Upper slope of the pattern, sone/Bark per Bark: rows r by the range of
// the current specific loudness, columns c = min(max(k - 1, 0), 7) by the
// critical band k.
constexpr double kSlopeTable[kSlopeRows][kSlopeColumns] = {
    {13, 8.2, 6.3, 5.5, 5.5, 5.5, 5.5, 5.5},
    {9, 7.5, 6, 5.1, 4.5, 4.5, 4.5, 4.5},
    {7.8, 6.7, 5.6, 4.9, 4.4, 3.9, 3.9, 3.9},
    {6.2, 5.4, 4.6, 4, 3.5, 3.2, 3.2, 3.2},
    {4.5, 3.8, 3.6, 3.2, 2.9, 2.7, 2.7, 2.7},
    {3.7, 3, 2.8, 2.35, 2.2, 2.2, 2.2, 2.2},
    {2.9, 2.3, 2.1, 1.9, 1.8, 1.7, 1.7, 1.7},
    {2.4, 1.7, 1.5, 1.35, 1.3, 1.3, 1.3, 1.3},
    {1.95, 1.45, 1.3, 1.15, 1.1, 1.1, 1.1, 1.1},
    {1.5, 1.2, 0.94, 0.86, 0.82, 0.82, 0.82, 0.82},
    {0.72, 0.67, 0.64, 0.63, 0.62, 0.62, 0.62, 0.62},
    {0.59, 0.53, 0.51, 0.5, 0.42, 0.42, 0.42, 0.42},
    {0.4, 0.33, 0.26, 0.24, 0.22, 0.22, 0.22, 0.22},
    {0.27, 0.21, 0.2, 0.18, 0.17, 0.17, 0.17, 0.17},
    {0.16, 0.15, 0.14, 0.12, 0.11, 0.11, 0.11, 0.11},
    {0.12, 0.11, 0.1, 0.08, 0.08, 0.08, 0.08, 0.08},
    {0.09, 0.08, 0.07, 0.06, 0.06, 0.06, 0.06, 0.05},
    {0.06, 0.05, 0.03, 0.02, 0.02, 0.02, 0.02, 0.02},
};
// clang-format on

}  // namespace pq
