#include "builtin_sounds.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "calibration.h"
#include "signals.h"
#include "sound_input.h"

// std::sin here is the library's correctly rounded sine: the command links
// psyquant_elementary (tools/CMakeLists.txt, checked in tests/abi), so the
// built-in sounds have the same bits as the tests' generated ones.
namespace pq::cli {

namespace {

constexpr double kToneFrequencyHz = 1000.0;
constexpr double kModulationFrequencyHz = 70.0;
constexpr std::uint64_t kNoiseSeed = 0x5DEECE66DULL;
constexpr std::size_t kWriteBlockSamples = 65536;

}  // namespace

bool is_builtin_sound(const std::string &name) { return !builtin_description(name).empty(); }

std::string builtin_description(const std::string &name) {
  for (const auto &sound : kBuiltinSounds) {
    if (name == sound.name) return sound.description;
  }
  return "";
}

// Pink noise (power density falling 3 dB per octave): the shared Gaussian
// source (xorshift64* into the Box-Muller transform) through the refined
// pink filter, before its scaling to the level.
class BuiltinSoundStream::Pink {
 public:
  Pink() : source_(kNoiseSeed) {}
  double next() { return filter_.next(source_.gaussian()); }

 private:
  pq_signals::xorshift64star source_;
  pq_signals::pink_filter filter_;
};

BuiltinSoundStream::BuiltinSoundStream(const std::string &name, double seconds)
    : name_(name), count_(static_cast<std::size_t>(std::llround(seconds * kAnalysisRateHz))) {
  if (name == "tone-40") {
    amplitude_pa_ = rms_pressure_pa(40.0) * std::sqrt(2.0);
  } else if (name == "am-tone-60") {
    // 1 kHz carrier, 100 % sinusoidally amplitude-modulated; the overall
    // RMS of (1 + sin m) sin c is sqrt(3/4) of the carrier amplitude: the
    // mean square is E[(1 + sin m)^2] / 2 = (3/2) / 2.
    amplitude_pa_ = rms_pressure_pa(60.0) / std::sqrt(3.0 / 4.0);
  } else if (name == "pink-60") {
    // The level is that of the whole sound: one pass to measure it.
    Pink measure;
    double sum = 0.0;
    for (std::size_t i = 0; i < count_; ++i) {
      const double v = measure.next();
      sum += v * v;
    }
    if (sum > 0.0) {
      pink_gain_ = rms_pressure_pa(60.0) / std::sqrt(sum / static_cast<double>(count_));
    }
    pink_ = std::make_unique<Pink>();
  } else {
    count_ = 0;
  }
}

BuiltinSoundStream::~BuiltinSoundStream() = default;

std::size_t BuiltinSoundStream::read(std::size_t count, std::vector<double> &out) {
  count = std::min(count, count_ - next_);
  out.resize(count);
  for (std::size_t k = 0; k < count; ++k) {
    const double t = static_cast<double>(next_ + k) / kAnalysisRateHz;
    if (pink_) {
      out[k] = pink_->next() * pink_gain_;
    } else if (name_ == "tone-40") {
      out[k] = amplitude_pa_ * std::sin(pq_signals::phase_by_time(kToneFrequencyHz, t));
    } else {
      out[k] = amplitude_pa_ *
               (1.0 + std::sin(pq_signals::phase_by_time(kModulationFrequencyHz, t))) *
               std::sin(pq_signals::phase_by_time(kToneFrequencyHz, t));
    }
  }
  next_ += count;
  return count;
}

std::vector<double> generate_builtin_sound(const std::string &name, double seconds) {
  BuiltinSoundStream sound(name, seconds);
  std::vector<double> x;
  sound.read(sound.size(), x);
  return x;
}

std::string write_float_wav(const std::string &path, BuiltinSoundStream &sound,
                            double pa_per_unit) {
  SF_INFO info{};
  info.samplerate = kAnalysisRateHz;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  // Beyond 4 GB a WAV file cannot say its length: RF64 then.
  if (sound.size() * sizeof(float) >= 0xFFFFFF00u) info.format = SF_FORMAT_RF64 | SF_FORMAT_FLOAT;
  SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) return std::string("cannot write: ") + sf_strerror(nullptr);
  std::vector<double> block;
  std::string error;
  while (error.empty() && sound.read(kWriteBlockSamples, block) > 0) {
    for (double &v : block) v /= pa_per_unit;
    const sf_count_t written =
        sf_writef_double(file, block.data(), static_cast<sf_count_t>(block.size()));
    if (written != static_cast<sf_count_t>(block.size())) {
      error = std::string("write failed: ") + sf_strerror(file);
    }
  }
  if (sf_close(file) != 0 && error.empty()) error = "write failed on closing the file";
  return error;
}

}  // namespace pq::cli
