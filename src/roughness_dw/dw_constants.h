// Sizes and calibration constants of the roughness model of Daniel and
// Weber, all for the one sample rate of 48000 Hz.
#pragma once

#include <cstddef>

namespace pq {

// Frame of 0.2 s: 0.2 * 48000 truncated to an integer.
constexpr std::size_t kDwFrameSamples = 9600;
// Frames advance by half a frame (0.1 s) and so overlap by half.
constexpr std::size_t kDwHopSamples = kDwFrameSamples / 2;
// Roughness channels, centred at 0.5, 1.0, ..., 23.5 Bark.
constexpr std::size_t kDwChannels = 47;

// Analysed spectral lines: 20 Hz to 20 kHz on the grid of 5 Hz, that is
// round(20 * N / 48000) and round(N * 20000 / 48000).
constexpr std::size_t kDwFirstBin = 4;
constexpr std::size_t kDwLastBin = 4000;
constexpr std::size_t kDwAnalysedBins = kDwLastBin - kDwFirstBin + 1;
static_assert((20 * kDwFrameSamples * 2 + 48000) / (2 * 48000) == kDwFirstBin);
static_assert((20000 * kDwFrameSamples * 2 + 48000) / (2 * 48000) == kDwLastBin);

// Spectrum scale: sqrt(2) / 20 micropascal, so that a sinusoid centred on a
// bin has there the magnitude (RMS pressure) / 20 micropascal once the window
// gain is divided out.
constexpr double kDwWindowGain = 70710.67811865475;

// Empirical: chosen so that the reference sound (1 kHz, 100 % modulated at
// 70 Hz, 60 dB) gives 1 asper.
constexpr double kDwCalibration = 0.4969205831462427;
// The frame value is half the calibrated sum over the channels.
constexpr double kDwFrameFactor = 0.5;

// Level given to a spectral line of zero magnitude, dB.
constexpr double kDwSilentLevelDb = -400.0;

// Excitation slope below a spectral line, dB per Bark (negative: falling
// towards lower Bark numbers).
constexpr double kDwLowerSlopeDbPerBark = -27.0;
// Upper slope S = (kDwUpperSlopeBaseDb - kDwUpperSlopeHz / f) + kDwUpperSlopePerDb * L,
// at most 0, in dB per Bark for a line of level L dB at f Hz.
constexpr double kDwUpperSlopeBaseDb = -24.0;
constexpr double kDwUpperSlopeHz = 230.0;
constexpr double kDwUpperSlopePerDb = 0.2;

}  // namespace pq
