// Facts every metric shares, defined once.
#pragma once

#include <cmath>
#include <cstddef>
#include <numbers>

#include "psyquant.h"

namespace pq {

// The one sample rate of every signal, as an integer and in Hz.
inline constexpr int kSampleRate = PQ_SAMPLE_RATE;
inline constexpr double kSampleRateHz = static_cast<double>(PQ_SAMPLE_RATE);

// Longest signal of the Daniel-Weber and Aures one-shot exports, as it has
// always been: the largest int. A stream has no longest.
inline constexpr std::size_t kLongestIntCountSignal = 2147483647;

// Reference sound pressure of every level in dB, Pa (20 micropascal).
inline constexpr double kReferencePressurePa = 20e-6;

// pi and 2 pi as the nearest doubles; 2 pi is an exact doubling.
inline constexpr double kPi = std::numbers::pi;
inline constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Power ratio of a level in dB: 10^(L / 10).
inline double power_from_level(double level_db) { return std::pow(10.0, level_db / 10.0); }

// Energy of the half-wave rectified sample: x^2 where x > 0, else +0.
// Written as a select, so the compiler forms no branch in the block loops.
inline double rectified_energy(double x) { return x > 0.0 ? x * x : 0.0; }

}  // namespace pq
