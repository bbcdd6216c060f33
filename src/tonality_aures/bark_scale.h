// Frequency axes of the Aures tonality: bin frequencies and the
// critical-band rate.
#pragma once

#include <cstddef>

namespace pq {

// Frequency in Hz of FFT bin k of a 12000-point frame at 48 kHz,
// k * 48000 / 12000 (exactly 4 k).
double aures_bin_frequency_hz(std::size_t k);

// Critical-band rate in Bark after Zwicker and Terhardt of a frequency in
// kHz: 13 atan(0.76 f) + 3.5 atan((f / 7.5)^2). Results are compared for
// exact equality, so every caller passes the frequency in Hz divided by
// 1000 and nothing else may evaluate this formula.
double bark_from_khz(double frequency_khz);

}  // namespace pq
