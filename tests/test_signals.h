// Calibrated test signals, generated from their definitions.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pq_test {

constexpr double kSampleRateHz = 48000.0;
constexpr double kReferencePressurePa = 2e-5;
constexpr double kPi = 3.14159265358979323846;

// RMS pressure in Pa of a level in dB SPL.
inline double rms_pa(double level_db) {
  return kReferencePressurePa * std::pow(10.0, level_db / 20.0);
}

// Sine of the given RMS level (dB SPL), frequency and start phase (rad).
inline std::vector<double> sine(double frequency_hz, double level_db, std::size_t count,
                                double phase_rad = 0.0) {
  std::vector<double> x(count);
  const double amplitude = rms_pa(level_db) * std::sqrt(2.0);
  for (std::size_t i = 0; i < count; ++i) {
    x[i] = amplitude * std::sin(2.0 * kPi * frequency_hz * static_cast<double>(i) / kSampleRateHz +
                                phase_rad);
  }
  return x;
}

// Carrier fully (100 %) amplitude-modulated by a sine, scaled so that the
// whole signal has the given overall RMS level (dB SPL).
inline std::vector<double> am_tone(double carrier_hz, double modulation_hz, double level_db,
                                   std::size_t count, double carrier_phase_rad = 0.0,
                                   double modulation_phase_rad = 0.0) {
  std::vector<double> x(count);
  // Mean square of (1 + sin m) sin c: E[(1 + sin m)^2] / 2 = (3/2) / 2.
  const double amplitude = rms_pa(level_db) / std::sqrt(3.0 / 4.0);
  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / kSampleRateHz;
    x[i] = amplitude * (1.0 + std::sin(2.0 * kPi * modulation_hz * t + modulation_phase_rad)) *
           std::sin(2.0 * kPi * carrier_hz * t + carrier_phase_rad);
  }
  return x;
}

// Deterministic uniform generator (xorshift64*), for reproducible noise.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed ? seed : 0x9E3779B97F4A7C15ULL) {}
  double uniform() {  // in [0, 1)
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return static_cast<double>((state_ * 0x2545F4914F6CDD1DULL) >> 11) * 0x1.0p-53;
  }
  double gaussian() {  // Box-Muller
    double u1 = uniform();
    while (u1 <= 0.0) u1 = uniform();
    const double u2 = uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * kPi * u2);
  }

 private:
  std::uint64_t state_;
};

inline void scale_to_level(std::vector<double> &x, double level_db) {
  double sum = 0.0;
  for (double v : x) sum += v * v;
  if (sum <= 0.0) return;
  const double gain = rms_pa(level_db) / std::sqrt(sum / static_cast<double>(x.size()));
  for (double &v : x) v *= gain;
}

// Gaussian white noise at the given RMS level (dB SPL).
inline std::vector<double> white_noise(double level_db, std::size_t count, std::uint64_t seed = 1) {
  Random rng(seed);
  std::vector<double> x(count);
  for (double &v : x) v = rng.gaussian();
  scale_to_level(x, level_db);
  return x;
}

// Pink noise (power falling 3 dB per octave) at the given RMS level, from
// white noise through Kellet's economy filter.
inline std::vector<double> pink_noise(double level_db, std::size_t count, std::uint64_t seed = 1) {
  Random rng(seed);
  std::vector<double> x(count);
  double b0 = 0, b1 = 0, b2 = 0;
  for (double &v : x) {
    const double white = rng.gaussian();
    b0 = 0.99765 * b0 + white * 0.0990460;
    b1 = 0.96300 * b1 + white * 0.2965164;
    b2 = 0.57000 * b2 + white * 1.0526913;
    v = b0 + b1 + b2 + white * 0.1848;
  }
  scale_to_level(x, level_db);
  return x;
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
