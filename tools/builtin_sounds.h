// Built-in calibrated sounds, so that the program can be tried without a
// recording, and the writer that stores one as a WAV file.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace pq::cli {

struct BuiltinSound {
  const char *name;         // as given to --generate
  const char *description;  // for the report and --help
};

// The built-in sounds in the order `demo` analyses them.
constexpr BuiltinSound kBuiltinSounds[] = {
    {"tone-40", "1 kHz tone, 40 dB SPL"},
    {"am-tone-60", "1 kHz tone, 60 dB SPL, 100 % amplitude-modulated at 70 Hz"},
    {"pink-60", "pink noise, 60 dB SPL"},
};

// True when `name` names a built-in sound.
bool is_builtin_sound(const std::string &name);

// Description of a built-in sound; empty for an unknown name.
std::string builtin_description(const std::string &name);

constexpr double kBuiltinSeconds = 1.0;  // long enough for every metric

// Sound pressure in Pa at 48 kHz of a named sound, `seconds` long, made in
// blocks: a sound of any length in fixed memory. The blocks, concatenated,
// are the sound made at once (the noise is scaled to its level over the
// whole length: its generator runs twice, first to measure it).
class BuiltinSoundStream {
 public:
  BuiltinSoundStream(const std::string &name, double seconds);
  ~BuiltinSoundStream();
  BuiltinSoundStream(const BuiltinSoundStream &) = delete;
  BuiltinSoundStream &operator=(const BuiltinSoundStream &) = delete;

  std::size_t size() const { return count_; }
  // The next up to `count` samples into `out` (resized); 0 at the end.
  std::size_t read(std::size_t count, std::vector<double> &out);

 private:
  class Pink;
  std::string name_;
  std::size_t count_ = 0;
  std::size_t next_ = 0;
  double amplitude_pa_ = 0.0;
  std::unique_ptr<Pink> pink_;
  double pink_gain_ = 1.0;
};

// The whole named sound at once.
std::vector<double> generate_builtin_sound(const std::string &name, double seconds);

// Writes a built-in sound as a 32-bit float WAV file at 48 kHz in which one
// digital unit is `pa_per_unit` Pa, a block at a time. Returns an empty
// string on success, else a one-line reason.
std::string write_float_wav(const std::string &path, BuiltinSoundStream &sound, double pa_per_unit);

}  // namespace pq::cli
