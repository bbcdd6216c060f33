// Calibrated test signals for the unit tests, on the shared generators of
// support/signals.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "signals.h"

namespace pq_test {

using pq_signals::kPi;
using pq_signals::kReferencePressurePa;
using pq_signals::kSampleRateHz;
using pq_signals::rms_pa;
using pq_signals::scale_to_level;

// Sine of the given RMS level (dB SPL), frequency and start phase (rad).
inline std::vector<double> sine(double frequency_hz, double level_db, std::size_t count,
                                double phase_rad = 0.0) {
  return pq_signals::sine_by_index(frequency_hz, level_db, count, phase_rad);
}

// Carrier fully (100 %) amplitude-modulated by a sine, scaled so that the
// whole signal has the given overall RMS level (dB SPL).
inline std::vector<double> am_tone(double carrier_hz, double modulation_hz, double level_db,
                                   std::size_t count, double carrier_phase_rad = 0.0,
                                   double modulation_phase_rad = 0.0) {
  return pq_signals::full_am_tone(carrier_hz, modulation_hz, level_db, count, carrier_phase_rad,
                                  modulation_phase_rad);
}

// Deterministic generator (xorshift64*) for reproducible noise; seed 0,
// which would stay 0, is replaced by a fixed non-zero one.
class Random {
 public:
  explicit Random(std::uint64_t seed) : source_(seed ? seed : 0x9E3779B97F4A7C15ULL) {}
  double uniform() { return source_.uniform(); }  // in [0, 1)
  double gaussian() { return source_.gaussian(); }

 private:
  pq_signals::xorshift64star source_;
};

// Gaussian white noise at the given RMS level (dB SPL).
inline std::vector<double> white_noise(double level_db, std::size_t count, std::uint64_t seed = 1) {
  Random rng(seed);
  return pq_signals::white_noise(rng, level_db, count);
}

// Pink noise (power falling 3 dB per octave) at the given RMS level.
inline std::vector<double> pink_noise(double level_db, std::size_t count, std::uint64_t seed = 1) {
  Random rng(seed);
  return pq_signals::pink_noise_economy(rng, level_db, count);
}

// The benchmark sound: pink noise at 70 dB with a 1 kHz tone at 60 dB,
// 100 % amplitude-modulated at 70 Hz, added into it.
inline std::vector<double> benchmark_sound(std::size_t count) {
  std::vector<double> x = pink_noise(70.0, count, 7);
  const std::vector<double> tone = am_tone(1000.0, 70.0, 60.0, count);
  for (std::size_t i = 0; i < count; ++i) x[i] += tone[i];
  return x;
}

}  // namespace pq_test
