// psyquant: the command-line analyser. Parses the options, sets up the
// calibration, the sounds and the outputs, runs the analyses and reports.
#include <unistd.h>
#include <sys/ioctl.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "analysis.h"
#include "builtin_sounds.h"
#include "options.h"
#include "report.h"
#include "sound_input.h"

namespace {

using namespace pq::cli;
namespace fs = std::filesystem;

constexpr double kDefaultWriteFullScaleDb = 100.0;

// Messages on stderr, and the progress line when stderr is a terminal.
class Console {
 public:
  explicit Console(bool quiet) : quiet_(quiet), progress_(!quiet && isatty(STDERR_FILENO)) {}

  void error(const std::string &text) { say("error", text); }
  void warning(const std::string &text) {
    if (!quiet_) say("warning", text);
  }
  void note(const std::string &text) {
    if (!quiet_) say("note", text);
  }
  void progress(const std::string &text) {
    if (!progress_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    std::string line = "psyquant: " + text;
    const std::size_t width = terminal_width();
    if (line.size() >= width) line = line.substr(0, width - 4) + "...";
    std::fprintf(stderr, "\r\033[K%s", line.c_str());
    std::fflush(stderr);
    shown_ = true;
  }
  // Clears the progress line before other output.
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    clear_locked();
  }

 private:
  void say(const char *kind, const std::string &text) {
    std::lock_guard<std::mutex> lock(mutex_);
    clear_locked();
    std::fprintf(stderr, "psyquant: %s: %s\n", kind, text.c_str());
  }
  void clear_locked() {
    if (!shown_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    shown_ = false;
  }
  static std::size_t terminal_width() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 10) return size.ws_col;
    return 80;
  }

  bool quiet_;
  bool progress_;
  bool shown_ = false;
  std::mutex mutex_;
};

// Every file the call reads: nothing may be written over them.
std::vector<std::string> input_paths(const Settings &settings) {
  std::vector<std::string> paths = settings.files;
  if (settings.calibration.method == CalibrationMethod::calibrator_recording) {
    paths.push_back(settings.calibration.calibrator_file);
  }
  return paths;
}

// Calibration of a written sound, and the option that reads it back.
double write_calibration(const Settings &settings, std::string &read_back_option) {
  char text[96];
  switch (settings.calibration.method) {
    case CalibrationMethod::full_scale_db:
      std::snprintf(text, sizeof text, "--full-scale-db %g", settings.calibration.full_scale_db);
      read_back_option = text;
      return settings.calibration.pa_per_unit;
    case CalibrationMethod::pa_per_unit:
    case CalibrationMethod::calibrator_recording:
      std::snprintf(text, sizeof text, "--pa-per-unit %.17g", settings.calibration.pa_per_unit);
      read_back_option = text;
      return settings.calibration.pa_per_unit;
    case CalibrationMethod::samples_are_pascals: break;
  }
  std::snprintf(text, sizeof text, "--full-scale-db %g", kDefaultWriteFullScaleDb);
  read_back_option = text;
  return pa_per_unit_from_full_scale_db(kDefaultWriteFullScaleDb);
}

// Generates the --generate sound and writes it when asked; false on failure.
bool generate_sound(const Settings &settings, Console &console, std::vector<SoundSource> &sources) {
  SoundSource source;
  source.builtin_name = *settings.generate;
  source.pressure_pa = generate_builtin_sound(source.builtin_name, settings.generate_seconds);
  if (settings.write_path) {
    std::string read_back;
    const double pa_per_unit = write_calibration(settings, read_back);
    const std::string error = write_float_wav(*settings.write_path, source.pressure_pa, pa_per_unit);
    if (!error.empty()) {
      console.error(*settings.write_path + ": " + error);
      return false;
    }
    char text[512];
    std::snprintf(text, sizeof text,
                  "wrote %s: %s as 32-bit float WAV, 48000 Hz, %.3f s; 1 unit = %.7g Pa, "
                  "analyse it with %s",
                  settings.write_path->c_str(), source.builtin_name.c_str(),
                  static_cast<double>(source.pressure_pa.size()) / kAnalysisRateHz, pa_per_unit,
                  read_back.c_str());
    console.note(text);
  }
  sources.push_back(std::move(source));
  return true;
}

// CSV file stem of a sound, unique within the call.
std::string unique_stem(const SoundReport &report, std::set<std::string> &used) {
  const std::string base = report.builtin ? report.label : fs::path(report.label).stem().string();
  std::string stem = base.empty() ? "sound" : base;
  for (int n = 2; used.count(stem); ++n) stem = base + "-" + std::to_string(n);
  used.insert(stem);
  return stem;
}

void report_diagnostics(const SoundReport &report, const Settings &settings, Console &console) {
  for (const std::string &warning : report.warnings) console.warning(report.label + ": " + warning);
  if (!report.error.empty()) {
    console.error(report.label + ": " + report.error);
    return;
  }
  const bool several = report.file_channels > 1;
  for (const ChannelReport &channel : report.channels) {
    const std::string where =
        report.label + ": " + (several ? "channel " + std::to_string(channel.number) + ": " : "");
    if (channel.clipped_samples > 0) {
      console.warning(where + std::to_string(channel.clipped_samples) +
                      " samples at digital full scale (clipped?)");
    }
    if (!channel.error.empty()) {
      console.error(report.label + ": " + channel.error);
      continue;
    }
    for (const std::string &error : metric_errors(channel, settings.metrics)) {
      console.error(where + error + "; the other metrics were computed");
    }
  }
}

// Frees the large per-frame arrays once a sound has been written out.
void release_series(SoundReport &report) {
  for (ChannelReport &channel : report.channels) channel.results = ChannelResults{};
}

}  // namespace

int main(int argc, char **argv) {
  Settings settings;
  const ParseOutcome parsed = parse_command_line(argc, argv, settings);
  if (!parsed.run) return parsed.exit_status;
  Console console(settings.quiet);

  const std::vector<std::string> inputs = input_paths(settings);
  if (settings.write_path && is_one_of(*settings.write_path, inputs)) {
    console.error("--write " + *settings.write_path +
                  ": refusing to write over an input file of this call");
    return kExitUsage;
  }
  if (settings.csv_directory) {
    std::error_code error;
    const fs::path directory(*settings.csv_directory);
    if (is_one_of(*settings.csv_directory, inputs) ||
        (fs::exists(directory, error) && !fs::is_directory(directory, error))) {
      console.error("--csv " + *settings.csv_directory + ": not a directory");
      return kExitUsage;
    }
    fs::create_directories(directory, error);
    if (error) {
      console.error("--csv " + *settings.csv_directory + ": cannot create: " + error.message());
      return kExitUsage;
    }
  }

  if (settings.calibration.method == CalibrationMethod::calibrator_recording) {
    std::vector<std::string> warnings;
    const std::string error = measure_calibrator(settings.calibration, warnings);
    for (const auto &warning : warnings) {
      console.warning(settings.calibration.calibrator_file + ": " + warning);
    }
    if (!error.empty()) {
      console.error(settings.calibration.calibrator_file + ": calibration failed: " + error);
      return kExitAnalysisFailed;
    }
  }
  if (!settings.files.empty() &&
      settings.calibration.method == CalibrationMethod::samples_are_pascals) {
    console.note("no calibration given: sample values are taken as pascals "
                 "(see --full-scale-db, --pa-per-unit, --calibration-file)");
  }

  bool any_failed = false;
  std::vector<SoundSource> sources;
  if (settings.demo) {
    for (const auto &sound : kBuiltinSounds) sources.push_back({"", sound.name, {}});
  }
  if (settings.generate && !generate_sound(settings, console, sources)) any_failed = true;
  for (const std::string &path : settings.files) sources.push_back({path, "", {}});

  nlohmann::json sounds = nlohmann::json::array();
  std::set<std::string> used_stems;
  analyse_sounds(
      settings, std::move(sources),
      [&](SoundReport &report) {
        console.clear();
        report_diagnostics(report, settings, console);
        if (sound_failed(report, settings.metrics)) any_failed = true;
        if (settings.json) {
          sounds.push_back(json_of_sound(report, settings));
        } else {
          print_text_report(stdout, report, settings);
          std::fflush(stdout);
        }
        if (settings.csv_directory && report.error.empty()) {
          std::vector<std::string> written;
          const std::vector<std::string> errors = write_csv_files(
              report, settings, unique_stem(report, used_stems), inputs, written);
          for (const std::string &error : errors) console.error(error);
          if (!errors.empty()) any_failed = true;
          if (!written.empty()) {
            console.note(report.label + ": wrote " + std::to_string(written.size()) +
                         " CSV files to " + *settings.csv_directory);
          }
        }
        release_series(report);
      },
      [&](const std::string &progress) { console.progress(progress); });
  console.clear();

  if (settings.json) std::printf("%s\n", json_document(settings, std::move(sounds)).dump(2).c_str());
  return any_failed ? kExitAnalysisFailed : kExitSuccess;
}
