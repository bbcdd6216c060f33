/*
 * Turns the command line into one Settings record, or prints the help, the version or an error and
 * tells the caller to stop. parse_command_line binds the options to local variables or straight to
 * Settings fields, and CLI11 checks their form, range and simple conflicts. After the parse the
 * locals are copied over, with an option's count telling absent from given where that matters.
 * Names and combinations that CLI11 does not check here go through small helpers that return an
 * error text, empty for none; the first such text ends parsing through usage_error. The metric
 * list has to be parsed before the binaural check, which adds to it.
 */
#include "options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <thread>

#include "psyquant.h"

namespace pq::cli {

namespace {

// Upper end, in seconds, of the range that --generate-seconds accepts: one hour. The lower end is
// 0.001 s, so the same range check refuses zero and negative lengths.
constexpr double kLongestGeneratedSeconds = 3600.0;

const char *const kDescription =
    "psyquant: psychoacoustic metrics of calibrated sound files.\n"
    "Analyses each channel of each file with ISO 532-1 loudness, DIN 45692 sharpness,\n"
    "Daniel and Weber roughness, Aures tonality, and ECMA-418-2 tonality and roughness;\n"
    "the ECMA-418-2 tonality also gives each channel's ECMA-418-2 loudness.\n"
    "Sample rates other than 48 kHz are converted to 48 kHz first.";

// Builds the text printed below the option list. The metric and sound names come from the tables
// that the messages for unknown names also list, so a new table entry shows up in both. As a
// worked case of the formula in the text, L = 100 gives 2e-5 * 10^5 * 1.414 = 2.83 Pa per digital
// unit.
std::string footer_text() {
  std::ostringstream text;
  text << "Calibration (give at most one; the library works in pascals):\n"
          "  --full-scale-db L      a full-scale SINE (digital PEAK 1.0, RMS 0.707) has the level\n"
          "                         L dB SPL: 1 unit = 2e-5 * 10^(L/20) * sqrt(2) Pa\n"
          "  --pa-per-unit X        1 digital unit = X Pa (a sample value of 1.0 is X Pa)\n"
          "  --calibration-file F   a recording of a calibrator tone made with the same chain,\n"
          "                         of RMS level --calibration-level (default 94 dB SPL); the\n"
          "                         RMS of its middle half gives the factor\n"
          "  none                   samples are taken as pascals (a note on stderr says so)\n"
          "Levels are RMS levels: a calibrator of 94 dB SPL is 1.002 Pa RMS, 1.417 Pa peak.\n\n"
          "Metrics (--metrics, comma-separated, or all): ";
  for (std::size_t i = 0; i < kMetricCount; ++i) {
    text << (i ? "," : "") << metric_key(kAllMetrics[i]);
  }
  text << "\n\nBuilt-in sounds (demo analyses all; --generate NAME one):\n";
  for (const auto &sound : kBuiltinSounds) {
    // snprintf cuts a longer line to this size, its line break included, so the description of a
    // built-in sound has to stay well below 160 characters.
    char line[160];
    std::snprintf(line, sizeof line, "  %-12s %s, %g s\n", sound.name, sound.description,
                  kBuiltinSeconds);
    text << line;
  }
  text << "\nBinaural recordings (--binaural, head and torso simulator): channel 1 is the left\n"
          "ear, channel 2 the right. The ECMA-418-2 loudness and roughness of the two ears are\n"
          "combined band by band and frame by frame (quadratic mean); ISO 532-1 loudness,\n"
          "sharpness, the Daniel and Weber roughness, both tonalities and the levels stay per\n"
          "ear. Units: sone_HMS, asper_HMS, tu_HMS.\n";
  text << "\nExit status: 0 all analysed; 1 a file, channel or metric failed (the others\n"
          "are still analysed and reported); 2 a bad option.\n"
          "Full reference: docs/psyquant.md.";
  return text.str();
}

// Why --binaural cannot run with these settings, or "". The binaural
// values need both ears and both ECMA-418-2 analyses.
std::string binaural_refusal(Settings &settings) {
  if (!settings.binaural) return "";
  if (settings.read.channel) return "--binaural needs both channels; --channel picks one";
  if (settings.demo || settings.generate) {
    return "--binaural needs a two-channel recording; the built-in sounds have 1 channel";
  }
  // Raw input is the one recording whose channel count is known at this point, from --channels.
  // Named sound files pass here whatever they hold, since nothing has been opened yet.
  if (settings.raw_input && settings.raw_input->channels != 2) {
    return "--binaural needs a two-channel recording; raw standard input has " +
           std::to_string(settings.raw_input->channels) + " channels";
  }
  // Reached only when nothing above refused. The user's choice is widened rather than rejected:
  // --binaural --metrics loudness also runs the two ECMA-418-2 analyses. This is why the settings
  // are taken by non-const reference.
  settings.metrics.add(Metric::tonality_ecma);
  settings.metrics.add(Metric::roughness_ecma);
  return "";
}

// Splits at commas, trims spaces and tabs around each part and drops parts with nothing left, so
// "1, 5,,10" gives 1, 5 and 10. A text of only commas and blanks gives an empty list, which the
// callers report as an error.
std::vector<std::string> split_commas(const std::string &text) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream stream(text);
  while (std::getline(stream, part, ',')) {
    const auto first = part.find_first_not_of(" \t");
    const auto last = part.find_last_not_of(" \t");
    if (first != std::string::npos) parts.push_back(part.substr(first, last - first + 1));
  }
  return parts;
}

// Fills `metrics`; returns an error message or "".
std::string parse_metrics(const std::string &list, MetricSet &metrics) {
  // Starts from an empty set, so that the result holds just what the list names and nothing set
  // earlier. After an unknown key the set is left partly filled; the caller stops on the returned
  // message.
  metrics = MetricSet{};
  const std::vector<std::string> keys = split_commas(list);
  if (keys.empty()) return "--metrics names no metric";
  for (const std::string &key : keys) {
    if (key == "all") {
      for (Metric metric : kAllMetrics) metrics.add(metric);
      continue;
    }
    const std::optional<Metric> metric = metric_from_key(key);
    if (!metric) {
      std::string known;
      for (Metric m : kAllMetrics) known += std::string(known.empty() ? "" : ", ") + metric_key(m);
      return "--metrics: unknown metric '" + key + "' (known: " + known + ", all)";
    }
    metrics.add(*metric);
  }
  return "";
}

// A number above zero (or at least zero), with a short message otherwise.
CLI::Validator number_above(double lowest, bool lowest_allowed) {
  return CLI::Validator(
      [lowest, lowest_allowed](std::string &text) -> std::string {
        double value = 0.0;
        if (!CLI::detail::lexical_cast(text, value)) return "'" + text + "' is not a number";
        // A NaN fails either comparison, while an infinity passes it and is caught by isfinite in
        // the next step. The message spells the bound as 0, which is the value both kinds of
        // caller pass for `lowest`.
        const bool ok = lowest_allowed ? value >= lowest : value > lowest;
        if (ok && std::isfinite(value)) return "";
        return "must be a finite number " +
               std::string(lowest_allowed ? "of at least " : "above ") + "0, not " + text;
      },
      "");
}

// An option that takes a value, shown in the help as `placeholder`.
template <class Value>
CLI::Option *value_option(CLI::App &app, const std::string &name, Value &value,
                          const std::string &help, const char *placeholder) {
  // CLI11 keeps a reference to `value` and writes it during the parse, so the variable has to
  // outlive the parse call. option_text replaces the type and default that CLI11 would print
  // itself, which is why the help strings state their defaults by hand.
  return app.add_option(name, value, help)->option_text(placeholder);
}

// Prints to stderr, so that standard output carries results only, and returns the exit status.
// Callers can thus report and build their ParseOutcome in one expression.
int usage_error(const std::string &message) {
  std::fprintf(stderr, "psyquant: error: %s\nRun 'psyquant --help' for the options.\n",
               message.c_str());
  return kExitUsage;
}

// Needed because the number conversion accepts texts such as "inf" and "nan", and the two options
// in decibels carry no validator that would turn them away.
std::string check_finite(const char *option, double value) {
  if (std::isfinite(value)) return "";
  return std::string(option) + " must be a finite number";
}

}  // namespace

// Expects a freshly constructed `settings`: fields of options that were not given keep their
// values, and percentages are appended to the list. On an error the record may be partly filled,
// so it is to be used only when `run` is true.
ParseOutcome parse_command_line(int argc, char **argv, Settings &settings) {
  CLI::App app(kDescription, "psyquant");
  app.footer(footer_text());
  app.get_formatter()->column_width(30);

  // These starting values are what applies when an option is absent. Where zero is no real
  // default, as for the calibration numbers and the start, the value is read only if the option
  // was counted. Channel 0 lies outside the accepted range and so stands for "not given".
  std::string metrics_list = "all";
  std::string field = "free";
  double full_scale_db = 0.0;
  double pa_per_unit = 0.0;
  std::string calibration_file;
  double calibration_level = kDefaultCalibratorLevelDb;
  int channel = 0;
  double start_s = 0.0;
  double duration_s = 0.0;
  std::string generate;
  std::string write_path;
  std::string csv_directory;
  // hardware_concurrency may return 0 when the number is unknown; the maximum keeps at least one
  // thread.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  unsigned jobs = cores;

  app.add_flag_callback(
      "--version",
      [] {
        // Throwing Success leaves the parse at once, so --version works without any input named.
        // The handler for Success below turns it into exit status 0.
        std::printf("psyquant %s (libpsyquant ABI %d)\n", pq_version_string(), pq_abi_version());
        throw CLI::Success();
      },
      "Print the program and library version and exit");
  value_option(app, "files", settings.files,
               "Sound files to analyse (any format libsndfile reads); - reads standard input",
               "FILE...");
  CLI::App *demo =
      app.add_subcommand("demo", "Analyse the built-in calibrated sounds; takes the same options");
  // Lets options written after "demo" fall through to the main parser, so "demo --json" sets the
  // same flag as "--json demo" without declaring the options twice.
  demo->fallthrough();

  value_option(app, "--channel", channel, "Analyse only channel N (1 = first; default: all)", "N")
      ->check(CLI::Range(1, 1 << 20));
  auto *start_option = value_option(app, "--start", start_s,
                                    "Start of the stretch to analyse, in seconds", "SECONDS")
                           ->check(number_above(0.0, true));
  auto *duration_option = value_option(app, "--duration", duration_s,
                                       "Length of the stretch to analyse, in seconds", "SECONDS")
                              ->check(number_above(0.0, false));

  auto *full_scale_option =
      value_option(app, "--full-scale-db", full_scale_db,
                   "Level in dB SPL of a full-scale sine (digital peak 1.0)", "L");
  auto *pa_option =
      value_option(app, "--pa-per-unit", pa_per_unit, "Pascals of one digital unit", "X")
          ->check(number_above(0.0, false));
  auto *calibration_file_option =
      value_option(app, "--calibration-file", calibration_file,
                   "Recording of a calibrator tone made with the same chain", "FILE");
  auto *calibration_level_option =
      value_option(app, "--calibration-level", calibration_level,
                   "RMS level of the calibrator in dB SPL (default 94)", "L");
  // An exclusion holds in both directions in CLI11, so these three calls cover all three pairs of
  // calibration methods. The if-else chain after the parse relies on at most one of them being
  // given.
  full_scale_option->excludes(pa_option)->excludes(calibration_file_option);
  pa_option->excludes(calibration_file_option);
  // A level without a recording would have no effect on the analysis, so it is an error instead of
  // being silently ignored.
  calibration_level_option->needs(calibration_file_option);

  value_option(app, "--metrics", metrics_list, "Metrics to compute, comma-separated (default all)",
               "LIST");
  value_option(app, "--field", field, "Sound field: free (frontal) or diffuse (default free)",
               "free|diffuse")
      ->check(CLI::IsMember({"free", "diffuse"}));

  auto *generate_option =
      value_option(app, "--generate", generate, "Analyse one built-in sound (see below)", "NAME");
  auto *seconds_option =
      value_option(app, "--generate-seconds", settings.generate_seconds,
                   "Length of the generated sound in seconds (default 1)", "SECONDS")
          ->check(CLI::Range(0.001, kLongestGeneratedSeconds));
  auto *write_option = value_option(app, "--write", write_path,
                                    "Write the generated sound as a 32-bit float WAV file", "FILE");
  write_option->needs(generate_option);
  seconds_option->needs(generate_option);

  app.add_flag("--json", settings.json, "Print one JSON document instead of the table");
  auto *csv_option = value_option(app, "--csv", csv_directory,
                                  "Write the time series as CSV files into DIR", "DIR");
  std::string raw_format;
  int raw_rate = 0;
  int raw_channels = 0;
  auto *format_option = value_option(
      app, "--format", raw_format,
      "Standard input holds raw little-endian samples: s16, s24, s32, f32 or f64", "ENCODING");
  auto *rate_option =
      value_option(app, "--rate", raw_rate, "Sample rate of raw standard input in Hz", "HZ")
          ->check(CLI::Range(1, 10000000));
  auto *channels_option =
      value_option(app, "--channels", raw_channels, "Channels of raw standard input", "N")
          ->check(CLI::Range(1, 1 << 16));
  std::string percentiles;
  auto *percentiles_option =
      value_option(app, "--percentiles", percentiles,
                   "Also report each series' values exceeded for these percentages of the "
                   "time, e.g. 1,5,10,50,90",
                   "LIST");
  std::string summary_csv;
  auto *summary_option =
      value_option(app, "--summary-csv", summary_csv,
                   "Write the single values as one CSV row per sound and channel", "FILE");
  app.add_flag("--binaural", settings.binaural,
               "Two-channel recording of a head and torso simulator: channel 1 left ear, "
               "channel 2 right; adds the binaural ECMA-418-2 loudness and roughness");
  app.add_flag("--follow", settings.follow,
               "Print the running values every second (a live meter for standard input)");
  app.add_flag("-q,--quiet", settings.quiet, "Print only results and errors");
  value_option(
      app, "-j,--jobs", jobs,
      "Threads (default: all " + std::to_string(cores) + " cores); results do not depend on it",
      "N")
      ->check(CLI::Range(1u, 1024u));

  try {
    // The handlers below go from the derived to the base class: both help exceptions derive from
    // Success, and Success from ParseError. With ParseError first, --help would end as a usage
    // error with status 2.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp &) {
    std::cout << app.help();
    return {false, kExitSuccess};
  } catch (const CLI::CallForAllHelp &) {
    std::cout << app.help("", CLI::AppFormatMode::All);
    return {false, kExitSuccess};
  } catch (const CLI::Success &) {
    return {false, kExitSuccess};
  } catch (const CLI::ParseError &error) {
    return {false, usage_error(error.what())};
  }

  settings.demo = demo->parsed();
  settings.jobs = jobs;
  // The membership check on --field has let through only "free" and "diffuse", so whatever is not
  // diffuse is free here.
  settings.sound_field = field == "diffuse" ? PQ_FIELD_DIFFUSE : PQ_FIELD_FREE;
  if (channel > 0) settings.read.channel = channel;
  // The count separates "--start 0" from no --start at all, which the value 0.0 alone could not.
  // The optional stays empty when the option is absent.
  if (start_option->count()) settings.read.start_s = start_s;
  if (duration_option->count()) settings.read.duration_s = duration_s;
  // Runs without --metrics too, on the default list "all", so the set is filled in every case that
  // continues.
  if (const std::string error = parse_metrics(metrics_list, settings.metrics); !error.empty()) {
    return {false, usage_error(error)};
  }

  Calibration &calibration = settings.calibration;
  if (full_scale_option->count()) {
    if (auto error = check_finite("--full-scale-db", full_scale_db); !error.empty()) {
      return {false, usage_error(error)};
    }
    if (auto error = full_scale_refusal(full_scale_db); !error.empty()) {
      // Reads the option back as text, so that the message repeats the number as the user typed it
      // and not a reformatted double.
      return {false, usage_error("--full-scale-db " + full_scale_option->as<std::string>() + ": " +
                                 error)};
    }
    calibration.method = CalibrationMethod::full_scale_db;
    calibration.full_scale_db = full_scale_db;
    calibration.pa_per_unit = pa_per_unit_from_full_scale_db(full_scale_db);
  } else if (pa_option->count()) {
    if (auto error = check_finite("--pa-per-unit", pa_per_unit); !error.empty()) {
      return {false, usage_error(error)};
    }
    if (auto error = factor_refusal(pa_per_unit); !error.empty()) {
      return {false, usage_error("--pa-per-unit " + pa_option->as<std::string>() + ": " + error)};
    }
    calibration.method = CalibrationMethod::pa_per_unit;
    calibration.pa_per_unit = pa_per_unit;
  } else if (calibration_file_option->count()) {
    if (auto error = check_finite("--calibration-level", calibration_level); !error.empty()) {
      return {false, usage_error(error)};
    }
    // Only the recipe is stored here: the file, its level and its channel. The factor itself has
    // to be measured from the recording later.
    calibration.method = CalibrationMethod::calibrator_recording;
    calibration.calibrator_file = calibration_file;
    calibration.calibrator_level_db = calibration_level;
    // The calibrator is read from the channel chosen for the analysis, since each channel of a
    // chain may have its own gain: with --channel 2 it is channel 2, without the option channel 1.
    calibration.calibrator_channel = channel > 0 ? channel : 1;
  }

  if (generate_option->count()) {
    if (!is_builtin_sound(generate)) {
      std::string known;
      for (const auto &sound : kBuiltinSounds) {
        known += std::string(known.empty() ? "" : ", ") + sound.name;
      }
      return {false,
              usage_error("--generate: unknown sound '" + generate + "' (known: " + known + ")")};
    }
    settings.generate = generate;
  }
  if (write_option->count()) settings.write_path = write_path;
  if (csv_option->count()) settings.csv_directory = csv_directory;

  if (percentiles_option->count()) {
    const std::vector<std::string> parts = split_commas(percentiles);
    if (parts.empty()) return {false, usage_error("--percentiles names no percentage")};
    for (const std::string &part : parts) {
      double value = 0.0;
      // The range test is written as a negation so that a NaN, for which both comparisons are
      // false, is refused as well. Both ends count as valid: 0 and 100 pass.
      if (!CLI::detail::lexical_cast(part, value) || !(value >= 0.0 && value <= 100.0)) {
        return {false,
                usage_error("--percentiles: '" + part + "' is not a percentage from 0 to 100")};
      }
      settings.percents.push_back(value);
    }
  }
  if (summary_option->count()) settings.summary_csv = summary_csv;
  // Standard input can be read only once, so a second "-" could not get the same samples. The
  // count also tells the raw format check below whether "-" was named at all.
  const auto inputs_from_stdin =
      std::count(settings.files.begin(), settings.files.end(), std::string(kStandardInput));
  if (inputs_from_stdin > 1) return {false, usage_error("- (standard input) is named twice")};
  const bool raw_asked = format_option->count() || rate_option->count() || channels_option->count();
  if (raw_asked) {
    if (inputs_from_stdin == 0) {
      return {false, usage_error("--format, --rate and --channels describe raw standard input; "
                                 "name it with -")};
    }
    // Raw samples carry no header, so none of the three properties can be found from the data or
    // assumed.
    if (!format_option->count() || !rate_option->count() || !channels_option->count()) {
      return {false, usage_error("raw standard input needs all of --format, --rate and "
                                 "--channels")};
    }
    const std::optional<RawEncoding> encoding = raw_encoding_from_name(raw_format);
    if (!encoding) {
      return {false, usage_error("--format: unknown encoding '" + raw_format +
                                 "' (known: s16, s24, s32, f32, f64)")};
    }
    settings.raw_input = RawFormat{raw_rate, raw_channels, *encoding};
  }

  // Has to come after the channel, demo, generate and raw input fields are set, because it reads
  // them, and after parse_metrics, which would reset the two metrics it adds.
  if (const std::string error = binaural_refusal(settings); !error.empty()) {
    return {false, usage_error(error)};
  }

  if (settings.files.empty() && !settings.demo && !settings.generate) {
    return {false, usage_error("nothing to analyse: name sound files, 'demo' or --generate NAME")};
  }
  return {true, kExitSuccess};
}

}  // namespace pq::cli
