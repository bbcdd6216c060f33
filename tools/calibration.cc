/*
 * Turns a calibration into pascals per digital unit, from a full-scale level or from a calibrator
 * recording of known level. For a recording, calibrator_steady_range picks the stretch, rms_of
 * measures it, and pa_per_unit_from_calibrator divides the known pressure by that RMS. Spread and
 * narrow-band share measure how steady and how tonal the stretch is; judging them is left to the
 * caller. The functions share no state, and the refusal functions return an empty string for an
 * accepted value.
 */
#include "calibration.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "psyquant.h"

namespace pq::cli {

// Through the library, so that the command and the Python package get the
// same pascals to the last bit.
double rms_pressure_pa(double level_db) {
  double pressure_pa = 0.0;
  // A level the library rejects becomes NaN, which factor_refusal then turns down as not finite.
  if (pq_rms_pressure_pa(level_db, &pressure_pa) != PQ_OK) return std::nan("");
  return pressure_pa;
}

double level_db_of_rms_pa(double rms_pa) {
  return 20.0 * std::log10(rms_pa / kReferencePressurePa);
}

// A full-scale sine peaks at 1 unit, so its RMS is 1/sqrt(2) units: 94 dB is about 1.002 Pa RMS,
// hence 1 unit = 1.418 Pa.
double pa_per_unit_from_full_scale_db(double full_scale_db) {
  return rms_pressure_pa(full_scale_db) * std::sqrt(2.0);
}

// Keeps the middle half, away from both ends: 48000 samples give 24000 from index 12000.
SampleRange calibrator_steady_range(std::size_t sample_count) {
  SampleRange range;
  range.first = sample_count / 4;
  range.count = sample_count / 2;
  if (range.count == 0) {  // too short to have a middle: use everything
    range.first = 0;
    range.count = sample_count;
  }
  return range;
}

// The range must lie within `samples`; an empty one gives 0 instead of dividing by zero.
double rms_of(const std::vector<double> &samples, SampleRange range) {
  if (range.count == 0) return 0.0;
  double sum = 0.0;
  for (std::size_t i = range.first; i < range.first + range.count; ++i) {
    sum += samples[i] * samples[i];
  }
  return std::sqrt(sum / static_cast<double>(range.count));
}

// Level difference in dB between the loudest and quietest of four equal parts; the reference
// pressure cancels, so raw units do. RMS values from 0.10 to 0.11 give 0.83 dB.
double calibrator_spread_db(const std::vector<double> &samples, SampleRange range) {
  const std::size_t quarter = range.count / 4;
  if (quarter == 0) return 0.0;
  double lowest = 0.0;
  double highest = 0.0;
  for (std::size_t q = 0; q < 4; ++q) {
    const double rms = rms_of(samples, {range.first + q * quarter, quarter});
    // Written negated so that NaN is caught along with silence, whose logarithm is not finite.
    if (!(rms > 0.0)) return INFINITY;
    const double level = 20.0 * std::log10(rms);
    lowest = q == 0 ? level : std::min(lowest, level);
    highest = q == 0 ? level : std::max(highest, level);
  }
  return highest - lowest;
}

namespace {
constexpr std::size_t kLongestBandRange = 16384;
}  // namespace

// Share, from 0 to 1, of the energy in a third-octave band around the frequency estimated from
// zero crossings.
double narrow_band_share(const std::vector<double> &samples, SampleRange range, int rate_hz) {
  // The work grows as bins times samples, so a long range is cut to its centre.
  if (range.count > kLongestBandRange) {
    range.first += (range.count - kLongestBandRange) / 2;
    range.count = kLongestBandRange;
  }
  const std::size_t n = range.count;
  if (n < 4 || rate_hz <= 0) return 0.0;
  const double *x = samples.data() + range.first;
  double mean = 0.0;
  for (std::size_t i = 0; i < n; ++i) mean += x[i];
  mean /= static_cast<double>(n);
  std::size_t crossings = 0;
  // Each upward crossing of the mean counts one cycle; subtracting the mean keeps an offset from
  // hiding crossings.
  for (std::size_t i = 1; i < n; ++i) crossings += x[i - 1] - mean < 0.0 && x[i] - mean >= 0.0;
  if (crossings == 0) return 0.0;
  const double frequency_hz = static_cast<double>(crossings) * rate_hz / static_cast<double>(n - 1);
  std::vector<double> windowed(n);
  double total = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    // The Hann window fades both ends to zero, so a tone that does not fit whole cycles leaks
    // little energy out of the band.
    const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / (n - 1));
    windowed[i] = w * (x[i] - mean);
    total += windowed[i] * windowed[i];
  }
  if (!(total > 0.0)) return 0.0;
  // Parseval: the energy is (2 / n) times the sum of |X_k|^2 over the bins
  // of one side (bin 0 and n/2 aside, which lie outside any band here).
  const double bin_hz = static_cast<double>(rate_hz) / static_cast<double>(n);
  // At 48 kHz with 16384 samples, 341 crossings give 999.1 Hz, and the band covers bins 304 to
  // 382.
  const auto lowest =
      static_cast<std::size_t>(std::ceil(frequency_hz * std::pow(2.0, -1.0 / 6) / bin_hz));
  const auto highest = std::min<std::size_t>(
      static_cast<std::size_t>(std::floor(frequency_hz * std::pow(2.0, 1.0 / 6) / bin_hz)),
      n / 2 - 1);
  double band = 0.0;
  for (std::size_t k = std::max<std::size_t>(lowest, 1); k <= highest; ++k) {
    // Goertzel's recursion for bin k.
    const double coefficient = 2.0 * std::cos(2.0 * M_PI * static_cast<double>(k) / n);
    double s1 = 0.0;
    double s2 = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      const double s0 = windowed[i] + coefficient * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    // Squared magnitude of the bin from the last two states alone, without complex arithmetic.
    band += s1 * s1 + s2 * s2 - coefficient * s1 * s2;
  }
  return std::min(1.0, 2.0 * band / static_cast<double>(n) / total);
}

std::string factor_refusal(double pa_per_unit) {
  char text[200];
  if (!(std::isfinite(pa_per_unit) && pa_per_unit > 0.0)) {
    std::snprintf(text, sizeof text, "1 unit = %g Pa is not a finite positive pressure",
                  pa_per_unit);
    return text;
  }
  const double level = 20.0 * std::log10(pa_per_unit / kReferencePressurePa);
  if (level >= kLowestFullScaleDb && level <= kHighestFullScaleDb) return "";
  std::snprintf(text, sizeof text,
                "a full scale of %.4g dB SPL (1 unit = %g Pa) is outside %g to %g dB SPL", level,
                pa_per_unit, kLowestFullScaleDb, kHighestFullScaleDb);
  return text;
}

// The limits themselves are accepted; NaN fails both comparisons and is refused.
std::string full_scale_refusal(double full_scale_db) {
  if (full_scale_db >= kLowestFullScaleDb && full_scale_db <= kHighestFullScaleDb) return "";
  char text[160];
  std::snprintf(text, sizeof text, "a full scale of %g dB SPL is outside %g to %g dB SPL",
                full_scale_db, kLowestFullScaleDb, kHighestFullScaleDb);
  return text;
}

// Both quantities are RMS, so no sqrt(2) enters: 94 dB read as 0.1 units gives 10.02 Pa per unit.
double pa_per_unit_from_calibrator(double level_db, double rms_units) {
  return rms_pressure_pa(level_db) / rms_units;
}

std::string describe_calibration(const Calibration &calibration) {
  char text[512];
  switch (calibration.method) {
    case CalibrationMethod::samples_are_pascals:
      return "none given: samples taken as pascals";
    case CalibrationMethod::full_scale_db:
      std::snprintf(text, sizeof text, "full-scale sine = %g dB SPL (1 unit = %.7g Pa)",
                    calibration.full_scale_db, calibration.pa_per_unit);
      return text;
    case CalibrationMethod::pa_per_unit:
      std::snprintf(text, sizeof text, "1 unit = %.7g Pa", calibration.pa_per_unit);
      return text;
    // A long file name is cut to fit the buffer, which can drop the figures after it.
    case CalibrationMethod::calibrator_recording:
      std::snprintf(text, sizeof text,
                    "calibrator %s (channel %d) = %g dB SPL, RMS %.7g units (1 unit = %.7g Pa)",
                    calibration.calibrator_file.c_str(), calibration.calibrator_channel,
                    calibration.calibrator_level_db, calibration.calibrator_rms_units,
                    calibration.pa_per_unit);
      return text;
  }
  return "";
}

}  // namespace pq::cli
