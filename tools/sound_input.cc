#include "sound_input.h"

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace pq::cli {

namespace {

constexpr sf_count_t kReadChunkFrames = 65536;
constexpr double kUnsteadyCalibratorDb = 0.5;
constexpr std::size_t kReserveLimitFrames = std::size_t{1} << 27;  // 46 min at 48 kHz

struct SndfileCloser {
  void operator()(SNDFILE *file) const { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

std::string format_name(int format) {
  SF_FORMAT_INFO major{};
  major.format = format & SF_FORMAT_TYPEMASK;
  SF_FORMAT_INFO subtype{};
  subtype.format = format & SF_FORMAT_SUBMASK;
  std::string name = sf_command(nullptr, SFC_GET_FORMAT_INFO, &major, sizeof major) == 0
                         ? major.name
                         : "unknown container";
  name += ", ";
  name += sf_command(nullptr, SFC_GET_FORMAT_INFO, &subtype, sizeof subtype) == 0
              ? subtype.name
              : "unknown encoding";
  return name;
}

// Bits of an integer sample encoding whose codes map straight onto the
// digital full scale; 0 for float and compressed encodings.
int integer_bits_of(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return 8;
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_ALAC_16: return 16;
    case SF_FORMAT_ALAC_20: return 20;
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_ALAC_24: return 24;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_ALAC_32: return 32;
    default: return 0;
  }
}

std::string seconds_text(double seconds) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6g s", seconds);
  return text;
}

}  // namespace

std::string read_sound_file(const std::string &path, const ReadRequest &request,
                            DecodedFile &decoded) {
  SF_INFO info{};
  SndfileHandle file(sf_open(path.c_str(), SFM_READ, &info));
  if (!file) return std::string("cannot read: ") + sf_strerror(nullptr);
  if (info.samplerate <= 0 || info.channels <= 0) return "cannot read: no sample rate or channels";

  decoded = DecodedFile{};
  decoded.format = format_name(info.format);
  decoded.sample_rate_hz = info.samplerate;
  decoded.channel_count = info.channels;
  decoded.file_frames = info.frames > 0 ? static_cast<std::size_t>(info.frames) : 0;
  decoded.integer_bits = integer_bits_of(info.format);
  if (decoded.file_frames == 0) return "the file holds no samples";

  if (request.channel) {
    if (*request.channel < 1 || *request.channel > info.channels) {
      return "--channel " + std::to_string(*request.channel) + " does not exist: the file has " +
             std::to_string(info.channels) + (info.channels == 1 ? " channel" : " channels");
    }
    decoded.channel_numbers = {*request.channel};
  } else {
    for (int c = 1; c <= info.channels; ++c) decoded.channel_numbers.push_back(c);
  }

  const double rate = static_cast<double>(info.samplerate);
  const double file_seconds = static_cast<double>(decoded.file_frames) / rate;
  std::size_t first = 0;
  if (request.start_s) {
    const double start_frame = std::round(*request.start_s * rate);
    if (start_frame >= static_cast<double>(decoded.file_frames)) {
      return "--start " + seconds_text(*request.start_s) + " is at or past the end of the file (" +
             seconds_text(file_seconds) + ")";
    }
    first = static_cast<std::size_t>(start_frame);
  }
  std::size_t wanted = decoded.file_frames - first;
  if (request.duration_s) {
    const double duration_frames = std::round(*request.duration_s * rate);
    if (duration_frames < 1.0) return "--duration selects no sample";
    if (duration_frames > static_cast<double>(wanted)) {
      decoded.warnings.push_back("--duration runs past the end of the file; analysing to its end (" +
                                 seconds_text(static_cast<double>(wanted) / rate) + ")");
    } else {
      wanted = static_cast<std::size_t>(duration_frames);
    }
  }
  decoded.first_frame = first;
  if (first > 0 && sf_seek(file.get(), static_cast<sf_count_t>(first), SEEK_SET) < 0) {
    return std::string("cannot seek to --start: ") + sf_strerror(file.get());
  }

  const std::size_t channel_count = static_cast<std::size_t>(info.channels);
  decoded.channels.assign(decoded.channel_numbers.size(), {});
  // Streams of unknown length announce a huge frame count: reserve only
  // what a plausible recording needs and let longer ones grow.
  const std::size_t reserved = std::min<std::size_t>(wanted, kReserveLimitFrames);
  for (auto &channel : decoded.channels) channel.reserve(reserved);
  std::vector<double> interleaved(static_cast<std::size_t>(kReadChunkFrames) * channel_count);
  std::size_t read_total = 0;
  while (read_total < wanted) {
    const sf_count_t ask =
        static_cast<sf_count_t>(std::min<std::size_t>(kReadChunkFrames, wanted - read_total));
    const sf_count_t got = sf_readf_double(file.get(), interleaved.data(), ask);
    if (got <= 0) break;
    for (std::size_t k = 0; k < decoded.channel_numbers.size(); ++k) {
      const std::size_t column = static_cast<std::size_t>(decoded.channel_numbers[k] - 1);
      auto &channel = decoded.channels[k];
      for (sf_count_t frame = 0; frame < got; ++frame) {
        channel.push_back(interleaved[static_cast<std::size_t>(frame) * channel_count + column]);
      }
    }
    read_total += static_cast<std::size_t>(got);
  }
  if (sf_error(file.get()) != SF_ERR_NO_ERROR) {
    return "read error after " + std::to_string(read_total) + " sample frames: " +
           sf_strerror(file.get());
  }
  if (read_total == 0) return "no samples could be read: the file is damaged";
  if (read_total < wanted) {
    decoded.warnings.push_back("the file ends after " + std::to_string(first + read_total) +
                               " of the " + std::to_string(decoded.file_frames) +
                               " sample frames its header announces (damaged or truncated); "
                               "analysing what is there");
  }
  return "";
}

long long first_non_finite(const std::vector<double> &samples) {
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (!std::isfinite(samples[i])) return static_cast<long long>(i);
  }
  return -1;
}

std::size_t count_full_scale_samples(const std::vector<double> &samples, int bits) {
  if (bits <= 0) return 0;
  // The largest positive code is 1 - 2^(1 - bits) of full scale. Writers
  // that scale symmetrically put negative peaks one code above -1, so both
  // signs are tested at half a code below the largest positive code.
  const double code = std::ldexp(1.0, 1 - bits);
  const double limit = 1.0 - 1.5 * code;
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
  const double ratio = static_cast<double>(kAnalysisRateHz) / static_cast<double>(rate_hz);
  const std::size_t out_count =
      static_cast<std::size_t>(std::llround(static_cast<double>(samples.size()) * ratio));
  resampled.assign(std::max<std::size_t>(out_count, 1), 0.0);
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
  // One thread inside libsoxr: the program runs its own threads, and the
  // result must not depend on how the work is split.
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  std::size_t used = 0;
  std::size_t made = 0;
  const soxr_error_t error =
      soxr_oneshot(static_cast<double>(rate_hz), static_cast<double>(kAnalysisRateHz), 1,
                   samples.data(), samples.size(), &used, resampled.data(), resampled.size(),
                   &made, &io, &quality, &runtime);
  if (error) return std::string("sample rate conversion failed: ") + error;
  resampled.resize(made);
  return "";
}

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
  if (count_full_scale_samples(samples, decoded.integer_bits) > 0) {
    warnings.push_back("the calibrator recording reaches digital full scale (clipped?)");
  }
  const SampleRange middle = calibrator_steady_range(samples.size());
  const double rms = rms_of(samples, middle);
  if (!(rms > 0.0)) return "the calibrator recording is silent";
  const double spread = calibrator_spread_db(samples, middle);
  if (!(spread <= kUnsteadyCalibratorDb)) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "the calibrator tone is not steady: its level varies by %.2f dB over the "
                  "middle of the recording",
                  spread);
    warnings.push_back(text);
  }
  calibration.calibrator_rms_units = rms;
  calibration.pa_per_unit = pa_per_unit_from_calibrator(calibration.calibrator_level_db, rms);
  return "";
}

}  // namespace pq::cli
