// The pinned outputs (pins.txt): one line per (export, signal, field) with
// the SHA-256 of the output doubles in memory order and a few readable
// values, so that a failure says what moved.
//
//   <export> <signal> <field> <sha256> count=<n> first=<v> max=<v>@<index> last=<v>
//
// <export> names the export and its output, <field> is "free", "diffuse"
// or "none"; values are printed with %.17g, so they read back to the same
// double. The outputs, each in the layout of its one-shot export:
//   loudness_from_levels.{N,specific}  on the level sets of pinned_signals.h
//   loudness_stationary.{N,specific}   loudness_time.{loudness,specific}
//   sharpness_din.{from_levels,stationary,time}  of those patterns (time: one
//                                      value per frame)
//   roughness_dw.roughness (field "none")  tonality_aures.tonality
//   ecma_tonal_analysis.{tonal_loudness,noise_loudness,tonal_frequency,
//                        specific_tonality,specific_loudness}  one plane each,
//                                      53 bands per frame, frame after frame
//   roughness_ecma.specific            library_info.{third_octave_centres_hz,
//                                      bark_axis} (signal "axes", field "none")
// A signal too short for an export has no pin for it, and the ECMA-418-2
// exports are pinned on a subset of the signals only (pinned_signals.h).
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>

#include "digest.h"

namespace pq_pinned {

struct pin_key {
  std::string export_name;
  std::string signal;
  std::string field;
  bool operator<(const pin_key &other) const {
    return std::tie(export_name, signal, field) <
           std::tie(other.export_name, other.signal, other.field);
  }
  bool operator==(const pin_key &other) const = default;
};

struct pin_value {
  std::string sha256;
  std::size_t count = 0;
  double first = 0.0;
  double max = 0.0;
  std::size_t max_index = 0;
  double last = 0.0;
};

using pin_table = std::map<pin_key, pin_value>;

// Where the committed pins are (set by the build to the source tree's file).
inline const char *pins_path() {
#ifdef PQ_PINS_FILE
  return PQ_PINS_FILE;
#else
  return "tests/pinned/pins.txt";
#endif
}

inline const char *field_name(int sound_field) {
  return sound_field < 0 ? "none" : sound_field == 0 ? "free" : "diffuse";
}

// The pin of an output: its digest and readable values.
inline pin_value describe(const double *values, std::size_t count) {
  pin_value pin;
  pin.sha256 = digest_doubles(values, count);
  pin.count = count;
  if (count > 0) {
    pin.first = values[0];
    pin.last = values[count - 1];
    pin.max = values[0];
    for (std::size_t i = 1; i < count; ++i) {
      if (values[i] > pin.max) {
        pin.max = values[i];
        pin.max_index = i;
      }
    }
  }
  return pin;
}

inline std::string format_double(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

inline std::string format_pin_line(const pin_key &key, const pin_value &pin) {
  std::ostringstream line;
  line << key.export_name << ' ' << key.signal << ' ' << key.field << ' ' << pin.sha256
       << " count=" << pin.count << " first=" << format_double(pin.first)
       << " max=" << format_double(pin.max) << '@' << pin.max_index
       << " last=" << format_double(pin.last);
  return line.str();
}

// Reads one line; false if it is not a pin line.
inline bool parse_pin_line(const std::string &line, pin_key &key, pin_value &pin) {
  std::istringstream in(line);
  std::string count, first, max, last;
  if (!(in >> key.export_name >> key.signal >> key.field >> pin.sha256 >> count >> first >> max >>
        last)) {
    return false;
  }
  if (count.rfind("count=", 0) != 0 || first.rfind("first=", 0) != 0 || max.rfind("max=", 0) != 0 ||
      last.rfind("last=", 0) != 0) {
    return false;
  }
  const std::size_t at = max.find('@');
  if (at == std::string::npos) return false;
  pin.count = std::strtoull(count.c_str() + 6, nullptr, 10);
  pin.first = std::strtod(first.c_str() + 6, nullptr);
  pin.max = std::strtod(max.substr(4, at - 4).c_str(), nullptr);
  pin.max_index = std::strtoull(max.c_str() + at + 1, nullptr, 10);
  pin.last = std::strtod(last.c_str() + 5, nullptr);
  return true;
}

// Loads a pins file; lines starting with '#' and blank lines are comments.
// `ok` is false when the file cannot be read or holds a malformed line.
inline pin_table load_pins(const std::string &path, bool *ok = nullptr) {
  pin_table table;
  std::ifstream in(path);
  bool good = static_cast<bool>(in);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    pin_key key;
    pin_value pin;
    if (parse_pin_line(line, key, pin)) {
      table[key] = pin;
    } else {
      good = false;
    }
  }
  if (ok) *ok = good;
  return table;
}

// The committed pins, loaded once per process.
inline const pin_table &committed_pins() {
  static const pin_table table = load_pins(pins_path());
  return table;
}

// The pin of (export, signal, field), or null.
inline const pin_value *find_pin(const std::string &export_name, const std::string &signal,
                                 const std::string &field) {
  const pin_table &table = committed_pins();
  const auto it = table.find(pin_key{export_name, signal, field});
  return it == table.end() ? nullptr : &it->second;
}

// Empty when `actual` equals `expected` to the bit; else what moved.
inline std::string pin_difference(const pin_value &expected, const pin_value &actual) {
  std::ostringstream moved;
  const auto same = [](double a, double b) { return format_double(a) == format_double(b); };
  if (expected.count != actual.count) {
    moved << " count " << expected.count << " -> " << actual.count << ';';
  }
  if (!same(expected.first, actual.first)) {
    moved << " first " << format_double(expected.first) << " -> " << format_double(actual.first)
          << ';';
  }
  if (!same(expected.max, actual.max) || expected.max_index != actual.max_index) {
    moved << " max " << format_double(expected.max) << '@' << expected.max_index << " -> "
          << format_double(actual.max) << '@' << actual.max_index << ';';
  }
  if (!same(expected.last, actual.last)) {
    moved << " last " << format_double(expected.last) << " -> " << format_double(actual.last)
          << ';';
  }
  if (expected.sha256 != actual.sha256) {
    moved << " sha256 " << expected.sha256.substr(0, 16) << "... -> " << actual.sha256.substr(0, 16)
          << "...";
    if (moved.str().find("->") == moved.str().rfind("->")) {
      moved << " (readable values unchanged: a bit moved elsewhere)";
    }
  }
  return moved.str();
}

}  // namespace pq_pinned
