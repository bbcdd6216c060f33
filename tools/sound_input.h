// Sound input: checking the samples, calibrating them to pascals and
// converting the sample rate to 48 kHz; whole short files (calibrator
// recordings) read at once through the block reader.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "calibration.h"
#include "sound_stream.h"

namespace pq::cli {

constexpr int kAnalysisRateHz = 48000;

// Samples of a file as read, in digital units (full scale 1.0), one array
// per selected channel.
struct DecodedFile {
  std::string format;  // e.g. "WAV (Microsoft), Signed 16 bit PCM"
  int sample_rate_hz = 0;
  int channel_count = 0;                      // channels in the file
  std::size_t file_frames = 0;                // sample frames in the whole file
  int integer_bits = 0;                       // bits of integer samples, 0 for float/compressed
  std::size_t first_frame = 0;                // first frame of the stretch read
  std::vector<int> channel_numbers;           // 1-based numbers of `channels`
  std::vector<std::vector<double>> channels;  // the stretch, per channel
  std::vector<std::string> warnings;
};

// Reads the requested stretch and channels. Returns an empty string on
// success, else a one-line reason (without the file name).
std::string read_sound_file(const std::string &path, const ReadRequest &request,
                            DecodedFile &decoded);

// Index of the first non-finite sample, or -1 when all are finite.
long long first_non_finite(const std::vector<double> &samples);

// Number of samples at the extreme codes of an integer format of `bits`
// bits (the largest positive code, or its negative and the negative full
// scale): 0 for float and compressed formats (bits 0).
std::size_t count_full_scale_samples(const std::vector<double> &samples, int bits);

// Multiplies every sample by the calibration factor.
void scale_to_pascals(std::vector<double> &samples, double pa_per_unit);

// Converts `samples` from `rate_hz` to 48 kHz with the block resampler
// (StreamResampler) in one go. Returns an empty string on success, else
// libsoxr's message.
std::string resample_to_analysis_rate(const std::vector<double> &samples, int rate_hz,
                                      std::vector<double> &resampled);

// Measures a calibrator recording: reads `calibration.calibrator_file`
// (channel `calibration.calibrator_channel`, or the only channel of a mono
// recording, which then becomes the channel used), takes the RMS of its steady
// middle and fills pa_per_unit and calibrator_rms_units. Returns an empty
// string on success, else a one-line reason (also for an unsteady or a
// clipped tone); `warnings` receives remarks (a tone not quite steady).
std::string measure_calibrator(Calibration &calibration, std::vector<std::string> &warnings);

}  // namespace pq::cli
