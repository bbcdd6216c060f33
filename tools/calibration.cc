#include "calibration.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pq::cli {

double rms_pressure_pa(double level_db) {
  return kReferencePressurePa * std::pow(10.0, level_db / 20.0);
}

double level_db_of_rms_pa(double rms_pa) {
  return 20.0 * std::log10(rms_pa / kReferencePressurePa);
}

double pa_per_unit_from_full_scale_db(double full_scale_db) {
  return rms_pressure_pa(full_scale_db) * std::sqrt(2.0);
}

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

double rms_of(const std::vector<double> &samples, SampleRange range) {
  if (range.count == 0) return 0.0;
  double sum = 0.0;
  for (std::size_t i = range.first; i < range.first + range.count; ++i) {
    sum += samples[i] * samples[i];
  }
  return std::sqrt(sum / static_cast<double>(range.count));
}

double calibrator_spread_db(const std::vector<double> &samples, SampleRange range) {
  const std::size_t quarter = range.count / 4;
  if (quarter == 0) return 0.0;
  double lowest = 0.0;
  double highest = 0.0;
  for (std::size_t q = 0; q < 4; ++q) {
    const double rms = rms_of(samples, {range.first + q * quarter, quarter});
    if (!(rms > 0.0)) return INFINITY;
    const double level = 20.0 * std::log10(rms);
    lowest = q == 0 ? level : std::min(lowest, level);
    highest = q == 0 ? level : std::max(highest, level);
  }
  return highest - lowest;
}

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
