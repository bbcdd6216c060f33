// Calibration: the factor that turns a file's digital sample values into
// sound pressure in pascals, and how it was obtained.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "measurement_facts.h"

namespace pq::cli {

constexpr double kReferencePressurePa = 2e-5;  // 0 dB SPL

enum class CalibrationMethod {
  samples_are_pascals,   // no calibration given: one digital unit is 1 Pa
  full_scale_db,         // a full-scale sine (peak 1.0) has this level
  pa_per_unit,           // the factor itself
  calibrator_recording,  // a recording of a calibrator tone of known level
};

struct Calibration {
  CalibrationMethod method = CalibrationMethod::samples_are_pascals;
  double pa_per_unit = 1.0;
  double full_scale_db = 0.0;         // full_scale_db only
  double calibrator_level_db = 0.0;   // calibrator_recording only
  double calibrator_rms_units = 0.0;  // calibrator_recording: RMS of its middle
  std::string calibrator_file;        // calibrator_recording only
  int calibrator_channel = 1;         // calibrator_recording: channel used
};

// RMS pressure in Pa of a level in dB SPL.
double rms_pressure_pa(double level_db);

// Level in dB SPL of an RMS pressure in Pa.
double level_db_of_rms_pa(double rms_pa);

// A full-scale sine (digital peak 1.0, RMS 1/sqrt 2) has the level L dB SPL:
// one digital unit is 2e-5 * 10^(L/20) * sqrt(2) Pa.
double pa_per_unit_from_full_scale_db(double full_scale_db);

// The part of a calibrator recording over which its RMS is measured: the
// middle half (the first and last quarter hold the settling of the
// calibrator and the handling noise of starting and stopping).
struct SampleRange {
  std::size_t first = 0;
  std::size_t count = 0;
};
SampleRange calibrator_steady_range(std::size_t sample_count);

// RMS of a range of samples, summed in order.
double rms_of(const std::vector<double> &samples, SampleRange range);

// Spread in dB between the RMS levels of the four quarters of the steady
// range: a calibrator tone varies by well under 0.5 dB.
double calibrator_spread_db(const std::vector<double> &samples, SampleRange range);

// Share of the energy of a range of samples (sampled at `rate_hz`) that
// lies in the third-octave around its frequency: a calibrator tone has
// nearly all of it there, speech or noise much less. The frequency is found
// from the upward zero crossings; the energies are those of the
// Hann-windowed range, in the band from its discrete Fourier transform
// (at most the middle 16384 samples of the range are used).
double narrow_band_share(const std::vector<double> &samples, SampleRange range, int rate_hz);

// A factor of `pa_per_unit` Pa per digital unit that a measurement can
// use: finite, positive, and with a full scale, 20 log10(factor / 20 uPa),
// from 0 to 200 dB SPL. Returns "" when it can, else the reason, e.g.
// "a full scale of 240 dB SPL (1 unit = 2e+07 Pa) is outside 0 to 200 dB SPL".
std::string factor_refusal(double pa_per_unit);

// The same for a --full-scale-db level: from 0 to 200 dB SPL.
std::string full_scale_refusal(double full_scale_db);

// A calibrator of `level_db` recorded with RMS `rms_units`: one digital unit
// is 2e-5 * 10^(level/20) / rms Pa.
double pa_per_unit_from_calibrator(double level_db, double rms_units);

// Human-readable account of a calibration, e.g.
// "full-scale sine = 100 dB SPL (1 unit = 2.828427 Pa)".
std::string describe_calibration(const Calibration &calibration);

}  // namespace pq::cli
