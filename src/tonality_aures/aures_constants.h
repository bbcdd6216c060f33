// Fixed quantities of the Aures tonality: framing, spectrum, search limits
// and the calibration of the tonality value.
#pragma once

#include <cstddef>

namespace pq {

// Framing at 48 kHz: frames of 0.25 s every 0.125 s. The frame length is
// also the FFT length, so bins lie 4 Hz apart.
constexpr std::size_t AURES_FRAME = 12000;  // samples per frame and FFT points
constexpr std::size_t AURES_HOP = 6000;     // samples between frame starts
constexpr std::size_t AURES_BINS = 6001;    // analysed bins 0..6000 (0 Hz to 24 kHz)
constexpr std::size_t AURES_LAST_BIN = AURES_BINS - 1;
// The frame length and the hop as sample counts of a stream.
constexpr std::size_t kAuresFrameSamples = AURES_FRAME;
constexpr std::size_t kAuresHopSamples = AURES_HOP;

// Largest signal of the one-shot export, as it has always been (the largest
// int); a stream has no longest.
constexpr std::size_t AURES_MAX_SAMPLES = 2147483647;

// Tonal components are searched between 20 Hz and 5000 Hz: bins 5..1250.
// The noise grid of the level excess covers the same bins, position u
// standing for bin u + AURES_GRID_FIRST_BIN.
constexpr std::size_t AURES_GRID_FIRST_BIN = 5;
constexpr std::size_t AURES_GRID_LAST_BIN = 1250;
constexpr std::size_t AURES_MAX_COMPONENTS = 1246;  // grid positions, list capacity

// Peak-search iterations per frame for wide components (accepted or not).
constexpr std::size_t AURES_MAX_PEAK_SEARCHES = 20;

// Samples at the start of a frame that only let the third-octave filters
// settle before their output enters the mean square.
constexpr unsigned AURES_LOUDNESS_SKIP = 600;

// Calibration factor of the tonality value.
constexpr double AURES_CALIBRATION = 1.1055;

// Squared reference pressure (2e-5 Pa)^2, in Pa^2.
constexpr double AURES_REFERENCE_POWER_PA2 = 4e-10;

// Level of the frame's search arrays where nothing may be found, in dB.
constexpr double AURES_EMPTY_LEVEL_DB = -100.0;

}  // namespace pq
