// Sound files of known content for the tests of the command-line analyser:
// written with libsndfile into a scratch directory of each test.
#pragma once

#include <sndfile.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace pq_cli_test {

// A fresh directory for one test, removed with the object.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(const std::string &name)
      : path_(std::filesystem::temp_directory_path() /
              ("psyquant_cli_" + name + "_" + std::to_string(getpid()))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string file(const std::string &name) const { return (path_ / name).string(); }
  const std::filesystem::path &path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Writes channels of digital values (full scale 1.0) as one file; `format`
// is a libsndfile format such as SF_FORMAT_WAV | SF_FORMAT_PCM_16.
inline void write_sound(const std::string &path, const std::vector<std::vector<double>> &channels,
                        int rate_hz, int format) {
  SF_INFO info{};
  info.samplerate = rate_hz;
  info.channels = static_cast<int>(channels.size());
  info.format = format;
  SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
  // Values beyond full scale are clipped, as a recorder does, not wrapped.
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  const std::size_t frames = channels[0].size();
  std::vector<double> interleaved(frames * channels.size());
  for (std::size_t i = 0; i < frames; ++i) {
    for (std::size_t c = 0; c < channels.size(); ++c) {
      interleaved[i * channels.size() + c] = channels[c][i];
    }
  }
  sf_writef_double(file, interleaved.data(), static_cast<sf_count_t>(frames));
  sf_close(file);
}

// Reads every channel back as libsndfile delivers it (digital units).
inline std::vector<std::vector<double>> read_sound(const std::string &path) {
  SF_INFO info{};
  SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) throw std::runtime_error("cannot read " + path);
  std::vector<double> interleaved(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_double(file, interleaved.data(), info.frames);
  sf_close(file);
  std::vector<std::vector<double>> channels(static_cast<std::size_t>(info.channels));
  for (std::size_t i = 0; i < static_cast<std::size_t>(info.frames); ++i) {
    for (std::size_t c = 0; c < channels.size(); ++c) {
      channels[c].push_back(interleaved[i * channels.size() + c]);
    }
  }
  return channels;
}

// Scales a signal (e.g. pascals) into digital units.
inline std::vector<double> scaled(std::vector<double> x, double factor) {
  for (double &v : x) v *= factor;
  return x;
}

}  // namespace pq_cli_test
