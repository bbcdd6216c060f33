#include "builtin_sounds.h"

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <numbers>

#include "calibration.h"
#include "sound_input.h"

namespace pq::cli {

namespace {

constexpr double kToneFrequencyHz = 1000.0;
constexpr double kModulationFrequencyHz = 70.0;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr std::uint64_t kNoiseSeed = 0x5DEECE66DULL;

std::vector<double> sine(double level_db, std::size_t count) {
  const double amplitude_pa = rms_pressure_pa(level_db) * std::sqrt(2.0);
  std::vector<double> x(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / kAnalysisRateHz;
    x[i] = amplitude_pa * std::sin(kTwoPi * kToneFrequencyHz * t);
  }
  return x;
}

// 1 kHz carrier, 100 % sinusoidally amplitude-modulated; the overall RMS
// of (1 + sin m) sin c is sqrt(3/4) of the carrier amplitude: the mean
// square is E[(1 + sin m)^2] / 2 = (3/2) / 2.
std::vector<double> modulated_sine(double level_db, std::size_t count) {
  const double amplitude_pa = rms_pressure_pa(level_db) / std::sqrt(3.0 / 4.0);
  std::vector<double> x(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / kAnalysisRateHz;
    x[i] = amplitude_pa * (1.0 + std::sin(kTwoPi * kModulationFrequencyHz * t)) *
           std::sin(kTwoPi * kToneFrequencyHz * t);
  }
  return x;
}

// Reproducible Gaussian numbers: xorshift64* into the Box-Muller transform.
class GaussianSource {
 public:
  explicit GaussianSource(std::uint64_t seed) : state_(seed) {}
  double next() {
    double u1 = uniform();
    while (u1 <= 0.0) u1 = uniform();
    const double u2 = uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(kTwoPi * u2);
  }

 private:
  double uniform() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return static_cast<double>((state_ * 0x2545F4914F6CDD1DULL) >> 11) * 0x1.0p-53;
  }
  std::uint64_t state_;
};

// Pink noise (power density falling 3 dB per octave) from white noise
// through a sum of first-order low-passes (Paul Kellet's refined filter,
// within about 0.05 dB of -3 dB per octave over the audio range), scaled to
// the given overall RMS level.
std::vector<double> pink_noise(double level_db, std::size_t count) {
  GaussianSource source(kNoiseSeed);
  std::vector<double> x(count);
  double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
  for (double &v : x) {
    const double white = source.next();
    b0 = 0.99886 * b0 + white * 0.0555179;
    b1 = 0.99332 * b1 + white * 0.0750759;
    b2 = 0.96900 * b2 + white * 0.1538520;
    b3 = 0.86650 * b3 + white * 0.3104856;
    b4 = 0.55000 * b4 + white * 0.5329522;
    b5 = -0.7616 * b5 - white * 0.0168980;
    v = b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362;
    b6 = white * 0.115926;
  }
  double sum = 0.0;
  for (double v : x) sum += v * v;
  if (sum <= 0.0) return x;
  const double gain = rms_pressure_pa(level_db) / std::sqrt(sum / static_cast<double>(count));
  for (double &v : x) v *= gain;
  return x;
}

}  // namespace

bool is_builtin_sound(const std::string &name) { return !builtin_description(name).empty(); }

std::string builtin_description(const std::string &name) {
  for (const auto &sound : kBuiltinSounds) {
    if (name == sound.name) return sound.description;
  }
  return "";
}

std::vector<double> generate_builtin_sound(const std::string &name, double seconds) {
  const std::size_t count = static_cast<std::size_t>(std::llround(seconds * kAnalysisRateHz));
  if (name == "tone-40") return sine(40.0, count);
  if (name == "am-tone-60") return modulated_sine(60.0, count);
  if (name == "pink-60") return pink_noise(60.0, count);
  return {};
}

std::string write_float_wav(const std::string &path, const std::vector<double> &pressure_pa,
                            double pa_per_unit) {
  SF_INFO info{};
  info.samplerate = kAnalysisRateHz;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) return std::string("cannot write: ") + sf_strerror(nullptr);
  std::vector<double> units(pressure_pa.size());
  for (std::size_t i = 0; i < units.size(); ++i) units[i] = pressure_pa[i] / pa_per_unit;
  const sf_count_t written =
      sf_writef_double(file, units.data(), static_cast<sf_count_t>(units.size()));
  std::string error;
  if (written != static_cast<sf_count_t>(units.size())) {
    error = std::string("write failed: ") + sf_strerror(file);
  }
  if (sf_close(file) != 0 && error.empty()) error = "write failed on closing the file";
  return error;
}

}  // namespace pq::cli
