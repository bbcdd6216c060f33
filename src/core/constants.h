// Facts every metric shares, defined once.
#pragma once

#include <cmath>
#include <cstddef>
#include <numbers>

#include "core/elementary.h"
#include "core/lanes.h"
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

// power[i] = power_from_level(level_db[i]) for i < count, the powers four at
// a time through the lane form (the same bits).
inline void powers_from_levels(const double *level_db, std::size_t count, double *power) {
  static const double kTen[kLanes] = {10.0, 10.0, 10.0, 10.0};
  const std::size_t whole = count / kLanes * kLanes;
  for (std::size_t i = 0; i < whole; i += kLanes) {
    double exponent[kLanes];
    for (std::size_t j = 0; j < kLanes; ++j) exponent[j] = level_db[i + j] / 10.0;
    cr_pow_lanes(kTen, exponent, power + i);
  }
  for (std::size_t i = whole; i < count; ++i) power[i] = power_from_level(level_db[i]);
}

// Energy of the half-wave rectified sample: x^2 where x > 0, else +0.
// Written as a select, so the compiler forms no branch in the block loops.
inline double rectified_energy(double x) { return x > 0.0 ? x * x : 0.0; }

}  // namespace pq
