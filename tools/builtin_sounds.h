// Built-in calibrated sounds, so that the program can be tried without a
// recording, and the writer that stores one as a WAV file.
#pragma once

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

// Sound pressure in Pa at 48 kHz of the named sound, `seconds` long.
std::vector<double> generate_builtin_sound(const std::string &name, double seconds);

// Writes pressures as a 32-bit float WAV file at 48 kHz in which one
// digital unit is `pa_per_unit` Pa. Returns an empty string on success,
// else a one-line reason.
std::string write_float_wav(const std::string &path, const std::vector<double> &pressure_pa,
                            double pa_per_unit);

}  // namespace pq::cli
