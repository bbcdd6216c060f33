// psyquant: the command-line analyser. Parses the options, sets up the
// calibration, the sounds and the outputs, runs the analyses and reports.
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "analysis.h"
#include "builtin_sounds.h"
#include "ecma_loudness.h"
#include "options.h"
#include "report.h"
#include "sound_input.h"

namespace {

using namespace pq::cli;
namespace fs = std::filesystem;

// Level of a full-scale sine in a written sound when the call gives no calibration; it makes one
// digital unit 2e-5 * 10^5 * sqrt(2) = 2.828427 Pa.
constexpr double kDefaultWriteFullScaleDb = 100.0;

// Messages on stderr, and the progress line when stderr is a terminal.
class Console {
 public:
  // Quiet drops warnings, notes and the progress line, but errors are still printed. Without a
  // terminal there is no progress line, so its control codes do not end up in a log.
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
    // A line that wrapped could not be erased, because the carriage return only reaches the start
    // of the last row. At a width of 80 the text is cut to 76 characters plus three dots, which
    // leaves the last column free.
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
    // Uses the variant without a lock: the mutex is already held here and is not recursive, so
    // calling clear() would deadlock.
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
    // Very small or zero widths are not believed: progress() subtracts 4 from the unsigned width,
    // which must not wrap around.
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
  // The calibrator recording is read as well, though it is not among the files to analyse.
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
      // 17 significant digits are enough to read back exactly the same double, so the analysis of
      // the written file uses the very factor it was written with. A calibrator recording also
      // ends up as a plain factor, so it shares this option.
      std::snprintf(text, sizeof text, "--pa-per-unit %.17g", settings.calibration.pa_per_unit);
      read_back_option = text;
      return settings.calibration.pa_per_unit;
    case CalibrationMethod::samples_are_pascals:
      break;
  }
  // Samples taken as pascals give no scale for a file, so the default level is used and named in
  // the option.
  std::snprintf(text, sizeof text, "--full-scale-db %g", kDefaultWriteFullScaleDb);
  read_back_option = text;
  return pa_per_unit_from_full_scale_db(kDefaultWriteFullScaleDb);
}

// Generates the --generate sound and writes it when asked; false on failure.
bool generate_sound(const Settings &settings, Console &console, std::vector<SoundSource> &sources) {
  SoundSource source;
  source.builtin_name = *settings.generate;
  if (settings.write_path) {
    std::string read_back;
    const double pa_per_unit = write_calibration(settings, read_back);
    BuiltinSoundStream sound(source.builtin_name, settings.generate_seconds);
    const std::string error = write_float_wav(*settings.write_path, sound, pa_per_unit);
    // Returning before the source is added means that a sound which could not be written is not
    // analysed either; main() notes the failure and goes on with the other sounds.
    if (!error.empty()) {
      console.error(*settings.write_path + ": " + error);
      return false;
    }
    char text[512];
    std::snprintf(text, sizeof text,
                  "wrote %s: %s as 32-bit float WAV, 48000 Hz, %.3f s; 1 unit = %.7g Pa, "
                  "analyse it with %s",
                  settings.write_path->c_str(), source.builtin_name.c_str(),
                  static_cast<double>(sound.size()) / kAnalysisRateHz, pa_per_unit,
                  read_back.c_str());
    console.note(text);
  }
  sources.push_back(std::move(source));
  return true;
}

// CSV file stem of a sound, unique within the call.
std::string unique_stem(const SoundSource &source, std::set<std::string> &used) {
  std::string base =
      source.path.empty() ? source.builtin_name : fs::path(source.path).stem().string();
  if (source.path == kStandardInput) base = "stdin";
  std::string stem = base.empty() ? "sound" : base;
  // Counts up until a name is free: take.wav from two directories gives "take" and "take-2". If a
  // file take-2.wav has already claimed that name, the second one becomes "take-3".
  for (int n = 2; used.count(stem); ++n) stem = base + "-" + std::to_string(n);
  used.insert(stem);
  return stem;
}

void report_diagnostics(const SoundReport &report, const Settings &settings, Console &console) {
  for (const std::string &warning : report.warnings) console.warning(report.label + ": " + warning);
  // An error of the whole sound ends the report here, since there are no channel results to go
  // through. Below, a channel error likewise skips that channel's metric errors but not the other
  // channels.
  if (!report.error.empty()) {
    console.error(report.label + ": " + report.error);
    return;
  }
  // The channel count of the file decides, not the number of channels reported, so a single
  // channel picked from a stereo file is still named.
  const bool several = report.file_channels > 1;
  for (const ChannelReport &channel : report.channels) {
    const std::string where =
        report.label + ": " + (several ? "channel " + std::to_string(channel.number) + ": " : "");
    for (const std::string &warning : channel.warnings)
      console.warning(report.label + ": " + warning);
    for (const std::string &remark : channel_remarks(channel)) console.warning(where + remark);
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

std::string clock_text(double seconds) {
  // Rounds to whole seconds and treats negative times as zero: 83 s gives "1:23" and 3725 s gives
  // "1:02:05".
  const long total = std::lround(std::max(0.0, seconds));
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  }
  return text;
}

// "take.wav 42 % (1:23 left)" per sound in progress.
std::string progress_text(const std::vector<SoundProgress> &sounds) {
  std::string text;
  for (const SoundProgress &sound : sounds) {
    char part[96];
    if (sound.fraction && *sound.fraction > 0.0) {
      // Assumes that the rest runs at the average speed so far: 60 s spent on 42 % leaves 60 *
      // 0.58 / 0.42 = 83 s, shown as 1:23. A fraction of zero would divide by zero, so the next
      // branch shows the elapsed time instead.
      const double left = sound.elapsed_s * (1.0 - *sound.fraction) / *sound.fraction;
      std::snprintf(part, sizeof part, " %.0f %% (%s left)", 100.0 * *sound.fraction,
                    clock_text(left).c_str());
    } else if (sound.fraction) {
      std::snprintf(part, sizeof part, " 0 %% (%s)", clock_text(sound.elapsed_s).c_str());
    } else {
      // Without a fraction there is no share or remaining time to show, only how much has been
      // analysed.
      std::snprintf(part, sizeof part, " %.1f s analysed", sound.seconds_analysed);
    }
    std::string passes;
    if (sound.passes > 1) {
      passes = " pass " + std::to_string(sound.pass) + "/" + std::to_string(sound.passes);
    }
    text += (text.empty() ? "" : "; ") + fs::path(sound.label).filename().string() + passes + part;
  }
  return text;
}

void append_value(std::string &line, const char *symbol, const std::optional<double> &value,
                  const char *unit) {
  if (!value) return;
  char text[64];
  // The # flag keeps trailing zeros, so 1.5 is shown as 1.500 and each value has four significant
  // digits from line to line.
  std::snprintf(text, sizeof text, "  %s %#.4g %s", symbol, *value, unit);
  line += text;
}

// One line per channel of the running values, stamped with the instant
// they reach.
void print_follow(std::FILE *out, const std::vector<SoundProgress> &sounds, const MetricSet &m) {
  for (const SoundProgress &sound : sounds) {
    for (const LiveChannel &c : sound.channels) {
      char head[200];
      std::snprintf(head, sizeof head, "%s ch%d %.1f s:", sound.label.c_str(), c.number, c.time_s);
      std::string line = head;
      // The level comes from the samples and not from an analysis, so it does not depend on the
      // chosen metrics as the values below do.
      if (c.lzeq_db) {
        char level[48];
        std::snprintf(level, sizeof level, "  LZeq %.1f dB", *c.lzeq_db);
        line += level;
      }
      if (m.has(Metric::loudness)) {
        append_value(line, "N", c.loudness_sone, "sone");
        append_value(line, "Nmax", c.loudness_max_sone, "sone");
      }
      if (m.has(Metric::sharpness)) append_value(line, "S", c.sharpness_acum, "acum");
      if (m.has(Metric::roughness_dw)) append_value(line, "R_DW", c.roughness_dw_asper, "asper");
      if (m.has(Metric::tonality_aures)) append_value(line, "T_Aures", c.tonality_aures_tu, "tu");
      if (m.has(Metric::tonality_ecma)) append_value(line, "T_ECMA", c.tonality_ecma_tu, "tu_HMS");
      if (m.has(Metric::roughness_ecma)) {
        append_value(line, "R_ECMA", c.roughness_ecma_asper, "asper_HMS");
      }
      std::fprintf(out, "%s\n", line.c_str());
    }
  }
  // Output to a pipe or file is buffered in blocks; without the flush a reader would see the
  // running values late and in bursts.
  std::fflush(out);
}

std::atomic<bool> interrupted{false};

// Only sets the flag, since very little else is allowed inside a signal handler; the analysis sees
// it through settings.stop_flag.
extern "C" void on_interrupt(int) { interrupted = true; }

// With --follow, Ctrl-C ends the input and the report is still printed; a
// second Ctrl-C stops at once.
void catch_interrupt() {
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  // SA_RESETHAND restores the default action when the first signal arrives, and that default is
  // what ends the process on the second.
  action.sa_flags = SA_RESETHAND;  // no SA_RESTART: a blocked read returns
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}

}  // namespace

int main(int argc, char **argv) {
  Settings settings;
  const ParseOutcome parsed = parse_command_line(argc, argv, settings);
  if (!parsed.run) return parsed.exit_status;
  Console console(settings.quiet);

  // Collected before anything is written, because the checks of --write, --csv and --summary-csv
  // all compare their target with this list.
  const std::vector<std::string> inputs = input_paths(settings);
  if (settings.write_path && is_one_of(*settings.write_path, inputs)) {
    console.error("--write " + *settings.write_path +
                  ": refusing to write over an input file of this call");
    return kExitUsage;
  }
  if (settings.binaural) {
    for (const std::string &path : settings.files) {
      // Standard input cannot be opened by path for a look at its header and then read again from
      // the start, so it is left out of this early check.
      if (path == kStandardInput) continue;
      if (const std::string refusal = binaural_file_refusal(path); !refusal.empty()) {
        console.error(refusal);
        return kExitUsage;
      }
    }
  }
  if (settings.csv_directory) {
    // The error code overloads keep a file system failure from throwing, so that it ends in a
    // message and a usage status.
    std::error_code error;
    const fs::path directory(*settings.csv_directory);
    if (is_one_of(*settings.csv_directory, inputs) ||
        (fs::exists(directory, error) && !fs::is_directory(directory, error))) {
      console.error("--csv " + *settings.csv_directory + ": not a directory");
      return kExitUsage;
    }
    // Creates missing parent directories too; a directory that already exists is not an error.
    fs::create_directories(directory, error);
    if (error) {
      console.error("--csv " + *settings.csv_directory + ": cannot create: " + error.message());
      return kExitUsage;
    }
  }

  if (settings.calibration.method == CalibrationMethod::calibrator_recording) {
    std::vector<std::string> warnings;
    // Stores the measured factor in the settings, so it must run before generate_sound(), which
    // writes with that factor, and before the analyses.
    const std::string error = measure_calibrator(settings.calibration, warnings);
    for (const auto &warning : warnings) {
      console.warning(settings.calibration.calibrator_file + ": " + warning);
    }
    // The factor is checked only if the measurement succeeded; otherwise the measurement's own
    // error is the reason given.
    const std::string refusal =
        error.empty() ? factor_refusal(settings.calibration.pa_per_unit) : error;
    if (!refusal.empty()) {
      console.error(settings.calibration.calibrator_file + ": calibration failed: " + refusal);
      return kExitAnalysisFailed;
    }
  }
  // The note concerns files only: the built-in sounds do not depend on a calibration given by the
  // user.
  if (!settings.files.empty() &&
      settings.calibration.method == CalibrationMethod::samples_are_pascals) {
    console.note(
        "no calibration given: sample values are taken as pascals "
        "(see --full-scale-db, --pa-per-unit, --calibration-file)");
  }

  // Collects failures that do not stop the call: the remaining sounds are still analysed and
  // reported, and only the exit status tells.
  bool any_failed = false;
  std::vector<SoundSource> sources;
  if (settings.demo) {
    for (const auto &sound : kBuiltinSounds) sources.push_back({"", sound.name, ""});
  }
  if (settings.generate && !generate_sound(settings, console, sources)) any_failed = true;
  for (const std::string &path : settings.files) sources.push_back({path, "", ""});
  std::set<std::string> used_stems;
  // Names are given in the order of the list, before any analysis starts, so they do not depend on
  // which sound finishes first.
  for (SoundSource &source : sources) source.csv_stem = unique_stem(source, used_stems);
  if (settings.follow) {
    // Installed only for --follow; in other calls Ctrl-C keeps its default action and ends the
    // process.
    catch_interrupt();
    settings.stop_flag = &interrupted;
  }
  // With --json, standard output must hold a single document, so the running lines go to stderr.
  std::FILE *follow_out = settings.json ? stderr : stdout;

  std::unique_ptr<SummaryCsv> summary;
  if (settings.summary_csv) {
    if (is_one_of(*settings.summary_csv, inputs)) {
      console.error("--summary-csv " + *settings.summary_csv +
                    ": refusing to write over an input file of this call");
      return kExitUsage;
    }
    std::string error;
    // Opened before the analyses, so that a path which cannot be used is refused before the long
    // work begins.
    summary = std::make_unique<SummaryCsv>(*settings.summary_csv, settings, error);
    if (!error.empty()) {
      console.error(error);
      return kExitUsage;
    }
  }

  nlohmann::json sounds = nlohmann::json::array();
  // Both callbacks use the locals of main() by reference, and any_failed and sounds are changed
  // without a lock, so they must not run at the same time or after this call has returned.
  analyse_sounds(
      settings, std::move(sources), inputs,
      [&](SoundReport &report) {
        // The progress line may share the terminal with standard output, so it has to go before a
        // report is printed.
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
          for (const std::string &error : report.csv_errors) console.error(error);
          if (!report.csv_errors.empty()) any_failed = true;
          if (!report.csv_written.empty()) {
            console.note(report.label + ": wrote " + std::to_string(report.csv_written.size()) +
                         " CSV files to " + *settings.csv_directory);
          }
        }
        if (summary) summary->add(report);
        // Must stay the last step: the diagnostics, the text or JSON report and the summary take
        // the report before its results are dropped.
        release_series(report);
      },
      [&](const std::vector<SoundProgress> &progress) {
        if (!settings.follow) {
          console.progress(progress_text(progress));
          return;
        }
        // Running lines are printed only when the progress carries live values; the test for empty
        // must come first, as it protects the access to element 0.
        if (progress.empty() || !progress[0].live) return;
        console.clear();
        print_follow(follow_out, progress, settings.metrics);
      });
  console.clear();
  if (summary) {
    // An error can still come up when the table is closed, after all rows were added, so it counts
    // as a failure too.
    if (const std::string error = summary->close(); !error.empty()) {
      console.error(error);
      any_failed = true;
    }
  }

  // The JSON document is printed once, after the last sound, and is also printed when some sounds
  // failed; the exit status then reports the failure.
  if (settings.json)
    std::printf("%s\n", json_document(settings, std::move(sounds)).dump(2).c_str());
  return any_failed ? kExitAnalysisFailed : kExitSuccess;
}
