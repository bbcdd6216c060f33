// The analysis of a whole call: every sound (file or built-in), every
// channel, every selected metric, scheduled on the work queue; reports come
// back in the order of the sounds.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "metrics.h"
#include "options.h"

namespace pq::cli {

// One sound to analyse.
struct SoundSource {
  std::string path;                 // sound file; empty for a built-in sound
  std::string builtin_name;         // built-in sound; empty for a file
  std::vector<double> pressure_pa;  // a built-in sound generated beforehand (optional)
};

struct ChannelReport {
  int number = 0;                  // 1-based channel of the file
  std::size_t samples = 0;         // analysed samples at 48 kHz
  std::size_t clipped_samples = 0; // samples at digital full scale
  std::string error;               // the channel could not be analysed
  ChannelResults results;
  std::vector<double> pressure_pa; // the analysed signal; freed when done
};

struct SoundReport {
  std::string label;         // the path, or the built-in sound's name
  bool builtin = false;
  std::string description;   // a built-in sound's description
  std::string format;        // container and encoding of a file
  int file_rate_hz = 0;
  int file_channels = 0;
  double file_seconds = 0.0;
  double start_s = 0.0;      // start of the analysed stretch in the file
  double analysed_seconds = 0.0;
  bool resampled = false;
  Calibration calibration;
  std::string error;         // the sound could not be read
  std::vector<std::string> warnings;
  std::vector<ChannelReport> channels;
};

// True when the sound, one of its channels or a selected metric failed.
bool sound_failed(const SoundReport &report, const MetricSet &metrics);

// Errors of the selected metrics of a channel, in metric order.
std::vector<std::string> metric_errors(const ChannelReport &channel, const MetricSet &metrics);

// Runs every analysis. `on_ready` is called from the calling thread for
// each sound in order, as soon as it and every sound before it is done;
// `on_wait` about five times a second while the calling thread waits.
void analyse_sounds(const Settings &settings, std::vector<SoundSource> sources,
                    const std::function<void(SoundReport &)> &on_ready,
                    const std::function<void(const std::string &progress)> &on_wait);

}  // namespace pq::cli
