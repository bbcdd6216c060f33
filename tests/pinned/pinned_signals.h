// The fixed set of generated sounds whose results are pinned (pins.txt):
// noise from near threshold to loud, tones across frequency and level,
// amplitude-modulated tones over modulation frequency and depth, level
// steps, bursts, clicks, silence, and the shortest accepted lengths and
// lengths that are not whole frames. Every sample is a fixed function of
// its definition: noise comes from splitmix64 (support/signals.h), never from a standard
// library engine, and only sqrt, log, sin, cos and pow are used, the
// library's own correctly rounded ones (see support/signals.h).
//
// Streaming tests feed these same signals in chunks and compare their frames
// with the same pins, so the names and the generators must never change
// without refreshing the pins.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "signals.h"

namespace pq_pinned {

using pq_signals::kPi;
using pq_signals::kReferencePressurePa;
using pq_signals::kSampleRateHz;
using pq_signals::rms_pa;
using pq_signals::scale_to_level;
using pq_signals::splitmix64;
// 0.4 s: long enough for a few frames of every framed export, short enough
// that the slowest export (ECMA-418-2 tonality) stays quick.
constexpr std::size_t kDefaultCount = 19200;

inline std::vector<double> white_noise(double level_db, std::size_t count, std::uint64_t seed) {
  splitmix64 rng(seed);
  return pq_signals::white_noise(rng, level_db, count);
}

// Pink noise (3 dB per octave) from white noise through Kellet's economy
// filter.
inline std::vector<double> pink_noise(double level_db, std::size_t count, std::uint64_t seed) {
  splitmix64 rng(seed);
  return pq_signals::pink_noise_economy(rng, level_db, count);
}

// Sine of the RMS level given, starting at phase 0 (phase by index).
inline std::vector<double> tone(double frequency_hz, double level_db, std::size_t count) {
  return pq_signals::sine_by_index(frequency_hz, level_db, count);
}

// Carrier amplitude-modulated by a sine with depth m (0..1), scaled so that
// the whole signal has the RMS level given: mean square (1 + m^2 / 2) / 2.
inline std::vector<double> am_tone(double carrier_hz, double modulation_hz, double depth,
                                   double level_db, std::size_t count) {
  return pq_signals::depth_am_tone(carrier_hz, modulation_hz, depth, level_db, count);
}

// Sum of the first `harmonics` harmonics of f0, each at the level given.
inline std::vector<double> harmonic_complex(double f0_hz, int harmonics, double level_db,
                                            std::size_t count) {
  std::vector<double> x(count, 0.0);
  for (int h = 1; h <= harmonics; ++h) {
    const std::vector<double> partial = tone(f0_hz * h, level_db, count);
    for (std::size_t i = 0; i < count; ++i) x[i] += partial[i];
  }
  return x;
}

// Multiplies x from sample `at` on by the gain of a level change in dB.
inline std::vector<double> level_step(std::vector<double> x, std::size_t at, double change_db) {
  const double gain = std::pow(10.0, change_db / 20.0);
  for (std::size_t i = at; i < x.size(); ++i) x[i] *= gain;
  return x;
}

// Keeps `on` samples of every `period`, silences the rest (rectangular gate).
inline std::vector<double> gate(std::vector<double> x, std::size_t on, std::size_t period) {
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (i % period >= on) x[i] = 0.0;
  }
  return x;
}

// Single-sample pulses of `peak_pa` every `period` samples from `first`.
inline std::vector<double> clicks(double peak_pa, std::size_t first, std::size_t period,
                                  std::size_t count) {
  std::vector<double> x(count, 0.0);
  for (std::size_t i = first; i < count; i += period) x[i] = peak_pa;
  return x;
}

inline std::vector<double> mix(std::vector<double> a, const std::vector<double> &b) {
  for (std::size_t i = 0; i < a.size(); ++i) a[i] += b[i];
  return a;
}

// The ECMA-418-2 exports cost far more per second of sound than the others,
// so each runs on a subset chosen for what it models: tones, tonal
// components and transients for the tonality, modulation over frequency,
// depth and level for the roughness. Every other export runs on every
// signal it accepts.
// kEcmaBinaural: the binaural combination, the signal in the left ear and
// the same 6 dB weaker in the right.
enum pinned_subset : unsigned { kEcmaTonal = 1u, kEcmaRoughness = 2u, kEcmaBinaural = 4u };

struct pinned_signal {
  const char *name;
  std::vector<double> (*make)();
  unsigned subsets = 0;  // pinned_subset flags
};

// The signals, in a fixed order. Names are identifiers (letters, digits,
// underscores): they also name the test cases.
inline const std::vector<pinned_signal> &pinned_signals() {
  constexpr std::size_t n = kDefaultCount;
  static const std::vector<pinned_signal> list = {
      {"silence", [] { return std::vector<double>(n, 0.0); },
       kEcmaTonal | kEcmaRoughness | kEcmaBinaural},
      // Noise from near threshold to loud.
      {"white_20dB", [] { return white_noise(20.0, n, 1); }, kEcmaTonal | kEcmaRoughness},
      {"white_45dB", [] { return white_noise(45.0, n, 2); }},
      {"white_70dB", [] { return white_noise(70.0, n, 3); }},
      {"white_95dB", [] { return white_noise(95.0, n, 4); }},
      {"pink_15dB", [] { return pink_noise(15.0, n, 5); }},
      {"pink_40dB", [] { return pink_noise(40.0, n, 6); }, kEcmaRoughness},
      {"pink_65dB", [] { return pink_noise(65.0, n, 7); }},
      {"pink_90dB", [] { return pink_noise(90.0, n, 8); },
       kEcmaTonal | kEcmaRoughness | kEcmaBinaural},
      {"pink_110dB", [] { return pink_noise(110.0, n, 9); }},
      // Tones across frequency and level.
      {"tone_50Hz_70dB", [] { return tone(50.0, 70.0, n); }},
      {"tone_100Hz_50dB", [] { return tone(100.0, 50.0, n); }, kEcmaTonal},
      {"tone_250Hz_30dB", [] { return tone(250.0, 30.0, n); }},
      {"tone_1kHz_5dB", [] { return tone(1000.0, 5.0, n); }},
      {"tone_1kHz_40dB", [] { return tone(1000.0, 40.0, n); }, kEcmaTonal | kEcmaBinaural},
      {"tone_1kHz_60dB", [] { return tone(1000.0, 60.0, n); }, kEcmaRoughness},
      {"tone_1kHz_80dB", [] { return tone(1000.0, 80.0, n); }},
      {"tone_1kHz_100dB", [] { return tone(1000.0, 100.0, n); }},
      {"tone_3150Hz_50dB", [] { return tone(3150.0, 50.0, n); }},
      {"tone_8kHz_70dB", [] { return tone(8000.0, 70.0, n); }, kEcmaTonal | kEcmaRoughness},
      {"tone_12kHz_60dB", [] { return tone(12000.0, 60.0, n); }},
      {"tone_15kHz_80dB", [] { return tone(15000.0, 80.0, n); }, kEcmaTonal},
      // Amplitude-modulated tones over modulation frequency, depth, carrier.
      {"am_1kHz_fm4_m100_60dB", [] { return am_tone(1000.0, 4.0, 1.0, 60.0, n); }, kEcmaRoughness},
      {"am_1kHz_fm16_m100_60dB", [] { return am_tone(1000.0, 16.0, 1.0, 60.0, n); }},
      {"am_1kHz_fm32_m100_60dB", [] { return am_tone(1000.0, 32.0, 1.0, 60.0, n); },
       kEcmaRoughness},
      {"am_1kHz_fm70_m100_60dB", [] { return am_tone(1000.0, 70.0, 1.0, 60.0, n); },
       kEcmaTonal | kEcmaRoughness | kEcmaBinaural},
      {"am_1kHz_fm70_m50_60dB", [] { return am_tone(1000.0, 70.0, 0.5, 60.0, n); }, kEcmaRoughness},
      {"am_1kHz_fm70_m20_60dB", [] { return am_tone(1000.0, 70.0, 0.2, 60.0, n); }, kEcmaRoughness},
      {"am_1kHz_fm70_m100_85dB", [] { return am_tone(1000.0, 70.0, 1.0, 85.0, n); },
       kEcmaRoughness},
      {"am_1kHz_fm150_m100_60dB", [] { return am_tone(1000.0, 150.0, 1.0, 60.0, n); },
       kEcmaRoughness},
      {"am_1kHz_fm300_m100_60dB", [] { return am_tone(1000.0, 300.0, 1.0, 60.0, n); }},
      {"am_125Hz_fm30_m100_70dB", [] { return am_tone(125.0, 30.0, 1.0, 70.0, n); },
       kEcmaRoughness},
      {"am_500Hz_fm50_m100_60dB", [] { return am_tone(500.0, 50.0, 1.0, 60.0, n); },
       kEcmaRoughness},
      {"am_2kHz_fm70_m100_60dB", [] { return am_tone(2000.0, 70.0, 1.0, 60.0, n); }},
      {"am_4kHz_fm100_m100_60dB", [] { return am_tone(4000.0, 100.0, 1.0, 60.0, n); },
       kEcmaRoughness},
      {"am_8kHz_fm120_m100_70dB", [] { return am_tone(8000.0, 120.0, 1.0, 70.0, n); },
       kEcmaRoughness},
      // Tonal components in noise, and a harmonic complex.
      {"pink_60dB_tone_1kHz_60dB",
       [] { return mix(pink_noise(60.0, n, 10), tone(1000.0, 60.0, n)); },
       kEcmaTonal | kEcmaBinaural},
      {"pink_70dB_tone_4kHz_55dB",
       [] { return mix(pink_noise(70.0, n, 11), tone(4000.0, 55.0, n)); }},
      {"harmonics_200Hz_x10_55dB", [] { return harmonic_complex(200.0, 10, 55.0, n); }, kEcmaTonal},
      // Level steps (rise and fall), bursts and clicks.
      {"step_pink_40_to_80dB", [] { return level_step(pink_noise(40.0, n, 12), n / 2, 40.0); },
       kEcmaRoughness},
      {"step_tone_1kHz_80_to_40dB", [] { return level_step(tone(1000.0, 80.0, n), n / 2, -40.0); },
       kEcmaTonal},
      {"bursts_tone_1kHz_70dB_10ms_of_50ms", [] { return gate(tone(1000.0, 70.0, n), 480, 2400); }},
      {"bursts_pink_75dB_50ms_of_100ms", [] { return gate(pink_noise(75.0, n, 13), 2400, 4800); },
       kEcmaRoughness},
      {"click_single_1Pa", [] { return clicks(1.0, 4801, n, n); }, kEcmaRoughness},
      {"clicks_every_10ms_0p2Pa", [] { return clicks(0.2, 17, 480, n); }, kEcmaTonal},
      // Shortest accepted lengths and lengths that are not whole frames.
      {"white_60dB_n1", [] { return white_noise(60.0, 1, 14); }},
      {"white_60dB_n95", [] { return white_noise(60.0, 95, 15); }},
      {"white_60dB_n97", [] { return white_noise(60.0, 97, 16); }},
      {"white_60dB_n256", [] { return white_noise(60.0, 256, 17); }},
      {"white_60dB_n1001", [] { return white_noise(60.0, 1001, 18); }},
      {"am_1kHz_fm70_60dB_n9600", [] { return am_tone(1000.0, 70.0, 1.0, 60.0, 9600); }},
      {"am_1kHz_fm70_60dB_n14399", [] { return am_tone(1000.0, 70.0, 1.0, 60.0, 14399); }},
      {"pink_60dB_tone_1kHz_n12000",
       [] { return mix(pink_noise(60.0, 12000, 19), tone(1000.0, 60.0, 12000)); }},
      {"pink_60dB_tone_1kHz_n14592",
       [] { return mix(pink_noise(60.0, 14592, 20), tone(1000.0, 60.0, 14592)); }, kEcmaTonal},
      {"pink_60dB_tone_1kHz_n14721",
       [] { return mix(pink_noise(60.0, 14721, 21), tone(1000.0, 60.0, 14721)); }, kEcmaTonal},
      {"am_1kHz_fm70_60dB_n15360", [] { return am_tone(1000.0, 70.0, 1.0, 60.0, 15360); },
       kEcmaRoughness},
      {"am_1kHz_fm70_60dB_n16319", [] { return am_tone(1000.0, 70.0, 1.0, 60.0, 16319); },
       kEcmaRoughness},
      {"pink_65dB_n19201", [] { return pink_noise(65.0, n + 1, 22); }, kEcmaRoughness},
  };
  return list;
}

inline const pinned_signal *find_pinned_signal(const std::string &name) {
  for (const pinned_signal &s : pinned_signals()) {
    if (name == s.name) return &s;
  }
  return nullptr;
}

// Third-octave level sets (dB, bands 25 Hz to 12.5 kHz) for the loudness of
// given levels: flat at several levels, slopes, a zigzag, single bands.
struct pinned_level_set {
  const char *name;
  std::array<double, 28> (*make)();
};

inline const std::vector<pinned_level_set> &pinned_level_sets() {
  using levels = std::array<double, 28>;
  static const std::vector<pinned_level_set> list = {
      {"flat_0dB",
       [] {
         levels l;
         l.fill(0.0);
         return l;
       }},
      {"flat_20dB",
       [] {
         levels l;
         l.fill(20.0);
         return l;
       }},
      {"flat_45dB",
       [] {
         levels l;
         l.fill(45.0);
         return l;
       }},
      {"flat_70dB",
       [] {
         levels l;
         l.fill(70.0);
         return l;
       }},
      {"flat_95dB",
       [] {
         levels l;
         l.fill(95.0);
         return l;
       }},
      {"flat_120dB",
       [] {
         levels l;
         l.fill(120.0);
         return l;
       }},
      {"rising_5_to_113dB",
       [] {
         levels l;
         for (int i = 0; i < 28; ++i) l[i] = 5.0 + 4.0 * i;
         return l;
       }},
      {"falling_120_to_12dB",
       [] {
         levels l;
         for (int i = 0; i < 28; ++i) l[i] = 120.0 - 4.0 * i;
         return l;
       }},
      {"zigzag_30_80dB",
       [] {
         levels l;
         for (int i = 0; i < 28; ++i) l[i] = i % 2 ? 80.0 : 30.0;
         return l;
       }},
      {"low_bands_ramp",
       [] {
         levels l;
         l.fill(-10.0);
         for (int i = 0; i < 11; ++i) l[i] = 25.0 + 9.0 * i;
         return l;
       }},
      {"band_1kHz_70dB",
       [] {
         levels l;
         l.fill(-20.0);
         l[16] = 70.0;
         return l;
       }},
      {"band_12k5Hz_90dB",
       [] {
         levels l;
         l.fill(-20.0);
         l[27] = 90.0;
         return l;
       }},
      {"fractional_levels",
       [] {
         levels l;
         for (int i = 0; i < 28; ++i) l[i] = 37.3 + 11.7 * std::sin(0.9 * i);
         return l;
       }},
  };
  return list;
}

}  // namespace pq_pinned
