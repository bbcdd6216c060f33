/*
 * Maps bin numbers to hertz and kilohertz to Bark without shared state.
 */
#include "tonality_aures/bark_scale.h"

#include <cmath>

#include "core/constants.h"
#include "tonality_aures/aures_constants.h"

namespace pq {

double aures_bin_frequency_hz(std::size_t k) {
  // Multiplying first keeps bin frequencies exact: 250 * 48000 / 12000 = 1000 Hz.
  return static_cast<double>(k) * kSampleRateHz / static_cast<double>(kAuresFrameSamples);
}

double bark_from_khz(double frequency_khz) {
  const double q = frequency_khz / 7.5;
  return 13.0 * std::atan(0.76 * frequency_khz) + 3.5 * std::atan(q * q);
}

}  // namespace pq
