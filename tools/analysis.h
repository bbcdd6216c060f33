// The analysis of a whole call: every sound (file, standard input or
// built-in sound), every channel, every selected metric. A sound is read in
// blocks; each block is checked, calibrated, brought to 48 kHz and handed to
// one runner per channel and analysis, each on its own thread, within the
// cores of -j. Reports come back in the order of the sounds.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "live_meter.h"
#include "metrics.h"
#include "options.h"

namespace pq::cli {

// One sound to analyse.
struct SoundSource {
  std::string path;          // sound file or "-"; empty for a built-in sound
  std::string builtin_name;  // built-in sound; empty for a file
  std::string csv_stem;      // file stem of its CSV files
};

struct ChannelReport {
  int number = 0;                   // 1-based channel of the file
  std::size_t samples = 0;          // analysed samples at 48 kHz
  std::size_t clipped_samples = 0;  // samples at digital full scale
  std::string error;                // the channel could not be analysed
  ChannelResults results;
  // Sound levels after IEC 61672-1 in dB re 20 uPa: LZeq, LAeq, LCeq,
  // LAFmax, LASmax, LZpeak; empty with `level_error` when they failed.
  std::optional<std::array<double, 6>> levels;
  std::string level_error;
  std::vector<std::string> warnings;  // levels outside the models' range
};

struct SoundReport {
  std::string label;  // the path, or the built-in sound's name
  bool builtin = false;
  std::string description;  // a built-in sound's description
  std::string format;       // container and encoding of a file
  int file_rate_hz = 0;
  int file_channels = 0;
  double file_seconds = 0.0;
  double start_s = 0.0;  // start of the analysed stretch in the file
  double analysed_seconds = 0.0;
  bool resampled = false;
  Calibration calibration;
  std::string error;  // the sound could not be read
  std::vector<std::string> warnings;
  std::vector<ChannelReport> channels;
  // --binaural: the values of the two ears combined (channel 1 left).
  std::optional<BinauralResult> binaural;
  std::vector<std::string> csv_written;  // CSV files kept
  std::vector<std::string> csv_errors;   // CSV files that could not be written
};

// Where a sound in progress stands.
struct SoundProgress {
  std::string label;
  std::optional<double> fraction;  // of the analysis done, when the length is known
  double seconds_analysed = 0.0;   // of sound, by the slowest analysis
  double elapsed_s = 0.0;
  std::size_t pass = 1;  // over the file, from 1 (channel groups)
  std::size_t passes = 1;
  bool live = false;                  // the running values are asked for (--follow, every second)
  std::vector<LiveChannel> channels;  // with `live`: the channels with a new line
};

// True when the sound, one of its channels or a selected metric failed.
bool sound_failed(const SoundReport &report, const MetricSet &metrics);

// Errors of the selected metrics of a channel, in metric order.
std::vector<std::string> metric_errors(const ChannelReport &channel, const MetricSet &metrics);

// Remarks on a channel besides its warnings: clipped samples, levels that
// could not be measured. Without the channel's number.
std::vector<std::string> channel_remarks(const ChannelReport &channel);

// Runs every analysis. `on_ready` is called from the calling thread for
// each sound in order, as soon as it and every sound before it is done;
// `on_tick` about five times a second while the calling thread waits, with
// the sounds in progress. CSV files are never written over
// `protected_paths`.
void analyse_sounds(const Settings &settings, std::vector<SoundSource> sources,
                    const std::vector<std::string> &protected_paths,
                    const std::function<void(SoundReport &)> &on_ready,
                    const std::function<void(const std::vector<SoundProgress> &)> &on_tick);

}  // namespace pq::cli
