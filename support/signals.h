// Generated sound pressures (Pa at 48 kHz) for the tests, the fuzz targets,
// the benchmarks and the command's built-in sounds: reproducible random
// sources, tones, amplitude-modulated tones, white and pink noise, and
// scaling to a level.
//
// Many of these sounds have pinned results, fuzz seeds with a meaning, or
// demo output that must not move, so every formula here is fixed to the last
// bit. Where two callers write a sound in two ways that round differently
// (the phase as 2 pi f i / fs or as 2 pi f t with t = i / fs; the AM level
// from 3/4 or from the depth), both stay, as named variants: do not merge
// them, and do not change an order of evaluation.
//
// Only sqrt, log, sin, cos and pow are used, and every program that makes
// these sounds (the tests, the fuzz targets, the benchmarks, the command)
// links the library's own elementary functions (psyquant_elementary, or the
// internal library that holds them): log, sin, cos and pow are correctly
// rounded, and sqrt is by IEEE 754 itself, so the sounds have the same bits
// with every C library and on every processor. tests/abi checks the
// command and the pinned outputs for it.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

namespace pq_signals {

constexpr double kSampleRateHz = 48000.0;
constexpr double kReferencePressurePa = 2e-5;
// The same double as the 21-digit literal 3.14159265358979323846, and
// 2 * pi rounds to the same double as 6.283185307179586.
constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2.0 * kPi;

// RMS pressure in Pa of a level in dB SPL.
inline double rms_pa(double level_db) {
  return kReferencePressurePa * std::pow(10.0, level_db / 20.0);
}

// --- Random sources -------------------------------------------------------

// xorshift64*: uniform numbers from a 64-bit xorshift state times a constant.
// A zero state stays zero: callers give a non-zero seed.
class xorshift64star {
 public:
  explicit xorshift64star(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1DULL;
  }
  // Uniform in [0, 1): the top 53 bits.
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  // Uniform in [-1, 1): the top 53 bits over half the range, shifted.
  double symmetric() { return static_cast<double>(next() >> 11) * 0x1.0p-52 - 1.0; }
  // Standard normal by Box-Muller (the cosine branch), a zero u1 redrawn.
  double gaussian() {
    double u1 = uniform();
    while (u1 <= 0.0) u1 = uniform();
    const double u2 = uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(kTwoPi * u2);
  }

 private:
  std::uint64_t state_;
};

// splitmix64: a 64-bit state stepped by a constant, then mixed.
class splitmix64 {
 public:
  explicit splitmix64(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Uniform in (0, 1): 53 random bits, offset by half a step.
  double uniform() { return (static_cast<double>(next() >> 11) + 0.5) * 0x1.0p-53; }
  // Standard normal by Box-Muller (the cosine branch only); u1 is never 0.
  double gaussian() {
    const double u1 = uniform();
    const double u2 = uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(kTwoPi * u2);
  }

 private:
  std::uint64_t state_;
};

// --- Phases ---------------------------------------------------------------
// The two ways of writing the phase of sample i; they round differently.

// 2 pi f i / fs: the sample index multiplied in, then divided by the rate.
inline double phase_by_index(double frequency_hz, std::size_t i) {
  return kTwoPi * frequency_hz * static_cast<double>(i) / kSampleRateHz;
}

// 2 pi f t with t = i / fs: the time of the sample first.
inline double time_of_sample(std::size_t i) { return static_cast<double>(i) / kSampleRateHz; }
inline double phase_by_time(double frequency_hz, double t) { return kTwoPi * frequency_hz * t; }

// --- Level ----------------------------------------------------------------

// Scales x (its squares summed in index order) to the RMS level given;
// silence stays silent.
inline void scale_to_level(std::vector<double> &x, double level_db) {
  double sum = 0.0;
  for (double v : x) sum += v * v;
  if (sum <= 0.0) return;
  const double gain = rms_pa(level_db) / std::sqrt(sum / static_cast<double>(x.size()));
  for (double &v : x) v *= gain;
}

// Peak amplitude of a sine of the RMS level given.
inline double sine_amplitude(double level_db) { return rms_pa(level_db) * std::sqrt(2.0); }

// Carrier amplitude of a fully (100 %) modulated tone of the overall RMS
// level given: the mean square of (1 + sin m) sin c is
// E[(1 + sin m)^2] / 2 = (3/2) / 2.
inline double full_am_amplitude(double level_db) { return rms_pa(level_db) / std::sqrt(3.0 / 4.0); }

// Carrier amplitude of a tone modulated with depth m (0..1) of the overall
// RMS level given: mean square (1 + m^2 / 2) / 2. For m = 1 it rounds
// differently from full_am_amplitude.
inline double depth_am_amplitude(double depth, double level_db) {
  return rms_pa(level_db) * std::sqrt(2.0) / std::sqrt(1.0 + depth * depth / 2.0);
}

// --- Tones ----------------------------------------------------------------

// Sine of the RMS level given and start phase (rad), phase by index.
inline std::vector<double> sine_by_index(double frequency_hz, double level_db, std::size_t count,
                                         double phase_rad = 0.0) {
  std::vector<double> x(count);
  const double amplitude = sine_amplitude(level_db);
  for (std::size_t i = 0; i < count; ++i) {
    x[i] = amplitude * std::sin(phase_by_index(frequency_hz, i) + phase_rad);
  }
  return x;
}

// Sine of the RMS level given, starting at phase 0, phase by time.
inline std::vector<double> sine_by_time(double frequency_hz, double level_db, std::size_t count) {
  std::vector<double> x(count);
  const double amplitude = sine_amplitude(level_db);
  for (std::size_t i = 0; i < count; ++i) {
    x[i] = amplitude * std::sin(phase_by_time(frequency_hz, time_of_sample(i)));
  }
  return x;
}

// One sample of amplitude * (1 + depth sin m) sin c, phases by time.
inline double am_sample(double amplitude, double depth, double carrier_hz, double modulation_hz,
                        double t, double carrier_phase_rad = 0.0,
                        double modulation_phase_rad = 0.0) {
  return amplitude *
         (1.0 + depth * std::sin(phase_by_time(modulation_hz, t) + modulation_phase_rad)) *
         std::sin(phase_by_time(carrier_hz, t) + carrier_phase_rad);
}

// Carrier fully (100 %) amplitude-modulated by a sine, of the overall RMS
// level given (full_am_amplitude).
inline std::vector<double> full_am_tone(double carrier_hz, double modulation_hz, double level_db,
                                        std::size_t count, double carrier_phase_rad = 0.0,
                                        double modulation_phase_rad = 0.0) {
  std::vector<double> x(count);
  const double amplitude = full_am_amplitude(level_db);
  for (std::size_t i = 0; i < count; ++i) {
    x[i] = am_sample(amplitude, 1.0, carrier_hz, modulation_hz, time_of_sample(i),
                     carrier_phase_rad, modulation_phase_rad);
  }
  return x;
}

// Carrier amplitude-modulated with depth m (0..1), of the overall RMS level
// given (depth_am_amplitude).
inline std::vector<double> depth_am_tone(double carrier_hz, double modulation_hz, double depth,
                                         double level_db, std::size_t count) {
  std::vector<double> x(count);
  const double amplitude = depth_am_amplitude(depth, level_db);
  for (std::size_t i = 0; i < count; ++i) {
    x[i] = am_sample(amplitude, depth, carrier_hz, modulation_hz, time_of_sample(i));
  }
  return x;
}

// --- Noise ----------------------------------------------------------------

// Gaussian white noise at the RMS level given, from any source with
// gaussian().
template <typename Source>
std::vector<double> white_noise(Source &source, double level_db, std::size_t count) {
  std::vector<double> x(count);
  for (double &v : x) v = source.gaussian();
  scale_to_level(x, level_db);
  return x;
}

// Pink noise (power falling 3 dB per octave) at the RMS level given, from
// white noise through Kellet's economy filter (three first-order low-passes).
template <typename Source>
std::vector<double> pink_noise_economy(Source &source, double level_db, std::size_t count) {
  std::vector<double> x(count);
  double b0 = 0.0, b1 = 0.0, b2 = 0.0;
  for (double &v : x) {
    const double white = source.gaussian();
    b0 = 0.99765 * b0 + white * 0.0990460;
    b1 = 0.96300 * b1 + white * 0.2965164;
    b2 = 0.57000 * b2 + white * 1.0526913;
    v = b0 + b1 + b2 + white * 0.1848;
  }
  scale_to_level(x, level_db);
  return x;
}

// Kellet's refined pink filter: six first-order sections and a one-sample
// delayed term, within about 0.05 dB of -3 dB per octave over the audio
// range. Each call takes one white sample and gives one pink one.
class pink_filter {
 public:
  double next(double white) {
    b0_ = 0.99886 * b0_ + white * 0.0555179;
    b1_ = 0.99332 * b1_ + white * 0.0750759;
    b2_ = 0.96900 * b2_ + white * 0.1538520;
    b3_ = 0.86650 * b3_ + white * 0.3104856;
    b4_ = 0.55000 * b4_ + white * 0.5329522;
    b5_ = -0.7616 * b5_ - white * 0.0168980;
    const double v = b0_ + b1_ + b2_ + b3_ + b4_ + b5_ + b6_ + white * 0.5362;
    b6_ = white * 0.115926;
    return v;
  }

 private:
  double b0_ = 0, b1_ = 0, b2_ = 0, b3_ = 0, b4_ = 0, b5_ = 0, b6_ = 0;
};

// Pink noise through the refined filter, at the RMS level given.
template <typename Source>
std::vector<double> pink_noise_refined(Source &source, double level_db, std::size_t count) {
  std::vector<double> x(count);
  pink_filter filter;
  for (double &v : x) v = filter.next(source.gaussian());
  scale_to_level(x, level_db);
  return x;
}

}  // namespace pq_signals
