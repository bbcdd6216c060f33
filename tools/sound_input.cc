/*
 * Loads whole recordings into memory and prepares samples for analysis. SoundReader delivers a
 * file in blocks, which read_sound_file joins into one array per selected channel. Separate
 * helpers check, scale and resample such arrays. measure_calibrator builds on the reading and
 * checking steps to turn a recorded tone of known level into a factor from digital units to
 * pascals. Failures are returned as text, with an empty string for success.
 */
#include "sound_input.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "measurement_facts.h"
#include "resampler.h"

namespace pq::cli {

namespace {

constexpr std::size_t kReadBlockFrames = 65536;

}  // namespace

std::string read_sound_file(const std::string &path, const ReadRequest &request,
                            DecodedFile &decoded) {
  // Clears what an earlier call left, so that a failed read cannot leave old samples behind.
  decoded = DecodedFile{};
  SoundReader reader;
  std::string error = reader.open(path, request, std::nullopt);
  const StreamInfo &info = reader.info();
  // The facts are copied even when opening failed, as far as the reader got; the samples are read
  // only after success.
  decoded.format = info.format;
  decoded.sample_rate_hz = info.sample_rate_hz;
  decoded.channel_count = info.channel_count;
  decoded.file_frames = info.file_frames.value_or(0);
  decoded.integer_bits = info.integer_bits;
  decoded.first_frame = info.first_frame;
  decoded.channel_numbers = info.channel_numbers;
  if (error.empty()) {
    decoded.channels.assign(info.channel_numbers.size(), {});
    std::vector<std::vector<double>> block;
    while (reader.read(kReadBlockFrames, block) > 0) {
      for (std::size_t k = 0; k < block.size(); ++k) {
        decoded.channels[k].insert(decoded.channels[k].end(), block[k].begin(), block[k].end());
      }
    }
    error = reader.finish();
    // Asked again because a stream of unknown length gets its frame count only in finish.
    decoded.file_frames = reader.info().file_frames.value_or(0);
  }
  // Taken last, since finish may add warnings of its own, for example about a truncated file.
  decoded.warnings = reader.warnings();
  return error;
}

long long first_non_finite(const std::vector<double> &samples) {
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (!std::isfinite(samples[i])) return static_cast<long long>(i);
  }
  return -1;
}

std::size_t count_full_scale_samples(const std::vector<double> &samples, int bits) {
  // Formats without integer codes have no largest code to compare with.
  if (bits <= 0) return 0;
  // The largest positive code is 1 - 2^(1 - bits) of full scale. Writers
  // that scale symmetrically put negative peaks one code above -1, so both
  // signs are tested at half a code below the largest positive code, that
  // is kFullScaleMarginCodes codes below full scale.
  const double code = std::ldexp(1.0, 1 - bits);
  const double limit = 1.0 - kFullScaleMarginCodes * code;
  std::size_t count = 0;
  for (double x : samples) {
    if (std::fabs(x) >= limit) ++count;
  }
  return count;
}

void scale_to_pascals(std::vector<double> &samples, double pa_per_unit) {
  for (double &x : samples) x *= pa_per_unit;
}

std::string resample_to_analysis_rate(const std::vector<double> &samples, int rate_hz,
                                      std::vector<double> &resampled) {
  resampled.clear();
  StreamResampler resampler;
  std::string error = resampler.start(rate_hz);
  // Each step runs only if the one before succeeded. After a failure `resampled` may hold part of
  // the output.
  if (error.empty()) error = resampler.push(samples.data(), samples.size(), resampled);
  if (error.empty()) error = resampler.finish(resampled);
  return error;
}

// The checks run from cheap and decisive to statistical, and the first that fails returns its
// reason. The factor and the RMS are stored only after all have passed; `calibrator_channel` may
// already have been set to 1 by then.
std::string measure_calibrator(Calibration &calibration, std::vector<std::string> &warnings) {
  DecodedFile decoded;
  const std::string error = read_sound_file(calibration.calibrator_file, {}, decoded);
  if (!error.empty()) return error;
  for (const auto &warning : decoded.warnings) warnings.push_back(warning);
  // A mono calibrator recording serves every channel of the measurement.
  if (decoded.channel_count == 1) calibration.calibrator_channel = 1;
  if (calibration.calibrator_channel < 1 ||
      calibration.calibrator_channel > decoded.channel_count) {
    return "the recording has no channel " + std::to_string(calibration.calibrator_channel);
  }
  const std::vector<double> &samples =
      decoded.channels[static_cast<std::size_t>(calibration.calibrator_channel - 1)];
  if (first_non_finite(samples) >= 0) return "the calibrator recording holds non-finite samples";
  // A clipped tone has lost the peaks its RMS is made of: its factor
  // would be too high.
  if (const std::size_t clipped = count_full_scale_samples(samples, decoded.integer_bits);
      clipped > 0) {
    return "the calibrator recording is clipped: " + std::to_string(clipped) +
           (clipped == 1 ? " sample reaches" : " samples reach") +
           " digital full scale; record it with less gain";
  }
  // Level, steadiness and bandwidth are all judged on this same middle stretch, so the ends of the
  // recording do not count.
  const SampleRange middle = calibrator_steady_range(samples.size());
  const double rms = rms_of(samples, middle);
  // Written as a negation so that a NaN is refused too; the comparisons of spread and share below
  // work the same way.
  if (!(rms > 0.0)) return "the calibrator recording is silent";
  char text[200];
  const double spread = calibrator_spread_db(samples, middle);
  if (!(spread <= kUnsteadyCalibratorDb)) {
    std::snprintf(text, sizeof text,
                  "not a steady calibrator tone: its level varies by %.2f dB over the middle of "
                  "the recording (at most %g dB)",
                  spread, kUnsteadyCalibratorDb);
    return text;
  }
  // Between the two limits the tone is still used, with a warning.
  if (spread > kWaveringCalibratorDb) {
    std::snprintf(text, sizeof text,
                  "the calibrator tone is not quite steady: its level varies by %.2f dB over the "
                  "middle of the recording",
                  spread);
    warnings.push_back(text);
  }
  // Works on the recording as read, so it needs the file's own rate, not the analysis rate.
  const double share = narrow_band_share(samples, middle, decoded.sample_rate_hz);
  if (!(share >= kNarrowBandShare)) {
    std::snprintf(text, sizeof text,
                  "not a calibrator tone: only %.0f %% of its energy lies in one third-octave "
                  "(at least %.0f %%)",
                  100.0 * share, 100.0 * kNarrowBandShare);
    return text;
  }
  calibration.calibrator_rms_units = rms;
  calibration.pa_per_unit = pa_per_unit_from_calibrator(calibration.calibrator_level_db, rms);
  return "";
}

}  // namespace pq::cli
