// Fixed quantities of the Aures tonality: framing, spectrum, search limits
// and the calibration of the tonality value.
#pragma once

#include <cstddef>

namespace pq {

// Framing at 48 kHz: frames of 0.25 s every 0.125 s. The frame length is
// also the FFT length, so bins lie 4 Hz apart.
constexpr std::size_t kAuresFrameSamples = 12000;  // samples per frame and FFT points
constexpr std::size_t kAuresHopSamples = 6000;     // samples between frame starts
constexpr std::size_t kAuresBins = 6001;           // analysed bins 0..6000 (0 Hz to 24 kHz)
constexpr std::size_t kAuresLastBin = kAuresBins - 1;

// Tonal components are searched between 20 Hz and 5000 Hz: bins 5..1250.
// The noise grid of the level excess covers the same bins, position u
// standing for bin u + kAuresGridFirstBin.
constexpr std::size_t kAuresGridFirstBin = 5;
constexpr std::size_t kAuresGridLastBin = 1250;
constexpr std::size_t kAuresMaxComponents = 1246;  // grid positions, list capacity

// Peak-search iterations per frame for wide components (accepted or not).
constexpr std::size_t kAuresMaxPeakSearches = 20;

// Samples at the start of a frame that only let the third-octave filters
// settle before their output enters the mean square.
constexpr unsigned kAuresLoudnessSkip = 600;

// Calibration factor of the tonality value.
constexpr double kAuresCalibration = 1.1055;

// Squared reference pressure (2e-5 Pa)^2, in Pa^2.
constexpr double kAuresReferencePowerPa2 = 4e-10;

// Level of the frame's search arrays where nothing may be found, in dB.
constexpr double kAuresEmptyLevelDb = -100.0;

}  // namespace pq
