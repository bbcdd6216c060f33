// Fixed quantities of the Aures tonality: framing, spectrum, search limits,
// internal result codes and the calibration of the tonality value.
#pragma once

namespace pq {

// Framing at 48 kHz: frames of 0.25 s every 0.125 s. The frame length is
// also the FFT length, so bins lie 4 Hz apart.
constexpr int AURES_FRAME = 12000;      // samples per frame and FFT points
constexpr int AURES_HOP = 6000;         // samples between frame starts
constexpr int AURES_BINS = 6001;        // analysed bins 0..6000 (0 Hz to 24 kHz)
constexpr int AURES_LAST_BIN = AURES_BINS - 1;
constexpr double AURES_SAMPLE_RATE_HZ = 48000.0;

// Largest signal accepted: the largest int, in samples.
constexpr unsigned long long AURES_MAX_SAMPLES = 2147483647ULL;

// Tonal components are searched between 20 Hz and 5000 Hz: bins 5..1250.
// The noise grid of the level excess covers the same bins, position u
// standing for bin u + AURES_GRID_FIRST_BIN.
constexpr int AURES_GRID_FIRST_BIN = 5;
constexpr int AURES_GRID_LAST_BIN = 1250;
constexpr int AURES_MAX_COMPONENTS = 1246;  // grid positions, list capacity

// Peak-search iterations per frame for wide components (accepted or not).
constexpr int AURES_MAX_PEAK_SEARCHES = 20;

// Samples at the start of a frame that only let the third-octave filters
// settle before their output enters the mean square.
constexpr unsigned AURES_LOUDNESS_SKIP = 600;

// Calibration factor of the tonality value.
constexpr double AURES_CALIBRATION = 1.1055;

// Squared reference pressure (2e-5 Pa)^2, in Pa^2.
constexpr double AURES_REFERENCE_POWER_PA2 = 4e-10;

// Level of the frame's search arrays where nothing may be found, in dB.
constexpr double AURES_EMPTY_LEVEL_DB = -100.0;

// Internal result codes of the frame analysis (success is the frame count).
constexpr int AURES_ERR_MEMORY = -2;    // working memory or an FFT transform
constexpr int AURES_ERR_PLAN = -6;      // the FFT plan could not be made
constexpr int AURES_ERR_LOUDNESS = -7;  // the loudness model refused a frame
constexpr int AURES_ERR_NUMERICAL = -8; // a non-finite or inconsistent value

}  // namespace pq
