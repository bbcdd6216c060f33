// Command-line options: what the user asked for, checked and in one record.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "builtin_sounds.h"
#include "calibration.h"
#include "metrics.h"
#include "sound_input.h"
#include "sound_stream.h"

namespace pq::cli {

struct Settings {
  std::vector<std::string> files;       // sound files, in the order given
  bool demo = false;                    // analyse every built-in sound
  std::optional<std::string> generate;  // one built-in sound to analyse
  double generate_seconds = kBuiltinSeconds;
  std::optional<std::string> write_path;  // where to store the generated sound
  ReadRequest read;                       // channel and stretch of each file
  Calibration calibration;                // factor not yet measured for a calibrator
  MetricSet metrics;
  int sound_field = 0;  // PQ_FIELD_FREE or PQ_FIELD_DIFFUSE
  bool json = false;
  std::optional<std::string> csv_directory;
  bool quiet = false;
  unsigned jobs = 1;
  std::optional<RawFormat> raw_input;            // standard input holds raw samples
  std::vector<double> percents;                  // --percentiles: exceeded p % of the time
  std::optional<std::string> summary_csv;        // one row per sound and channel
  bool follow = false;                           // print the running values every second
  const std::atomic<bool> *stop_flag = nullptr;  // set: end the sounds being read
  // --binaural: channels 1 and 2 are the left and right ear of one listener.
  bool binaural = false;
};

// Outcome of parsing: run with the settings, or stop with an exit status
// (0 after --help or --version, 2 after a bad option, with the message
// already printed).
struct ParseOutcome {
  bool run = false;
  int exit_status = 0;
};

ParseOutcome parse_command_line(int argc, char **argv, Settings &settings);

constexpr int kExitSuccess = 0;
constexpr int kExitAnalysisFailed = 1;  // a file, channel or metric failed
constexpr int kExitUsage = 2;           // a bad option; nothing analysed

}  // namespace pq::cli
