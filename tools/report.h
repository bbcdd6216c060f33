// Output of the results: the readable table, the JSON document and the CSV
// time series.
#pragma once

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "analysis.h"
#include "options.h"
#include "runners.h"

namespace pq::cli {

// Names of the sound levels of a channel (ChannelReport::levels) in the
// JSON and the summary CSV.
inline constexpr std::array<const char *, 6> kLevelKeys = {"lzeq_db",   "laeq_db",   "lceq_db",
                                                           "lafmax_db", "lasmax_db", "lzpeak_db"};

// The table of one sound: a block per analysed channel.
void print_text_report(std::FILE *out, const SoundReport &report, const Settings &settings);

// One sound's entry of the JSON document.
nlohmann::json json_of_sound(const SoundReport &report, const Settings &settings);

// The whole document: program and library version, settings, sounds.
nlohmann::json json_document(const Settings &settings, nlohmann::json sounds);

// Account of the calibration of a sound, for people.
std::string calibration_text(const SoundReport &report);

// The CSV files of one channel, written a row per frame as the frames
// come: "<prefix>.<series>.csv" in the CSV directory. Refuses any path that
// is one of `protected_paths` (the inputs of the call). The files of an
// analysis that fails, or of a channel that is not analysed, are removed.
class CsvChannelWriter final : public FrameListener {
 public:
  // Opens the files of the selected metrics; one message per file that
  // cannot be opened goes to `errors`. Frame times count from `origin_s`,
  // the time in the file of the first analysed sample.
  CsvChannelWriter(const std::filesystem::path &directory, const std::string &prefix,
                   const MetricSet &metrics, const std::vector<std::string> &protected_paths,
                   double origin_s, std::vector<std::string> &errors);
  ~CsvChannelWriter() override;  // removes the files not closed
  CsvChannelWriter(const CsvChannelWriter &) = delete;
  CsvChannelWriter &operator=(const CsvChannelWriter &) = delete;

  void loudness_frames(std::size_t first, const double *loudness, const double *sharpness,
                       const double *patterns, std::size_t count) override;
  void stationary_pattern(const double *pattern) override;
  void framed_values(Analysis analysis, std::size_t first, const double *values,
                     std::size_t count) override;
  void ecma_tonality_frames(std::size_t first, const double *records, const double *tonality,
                            const double *frequency, std::size_t count) override;
  void ecma_roughness_frames(std::size_t first, const double *specific, const double *roughness,
                             std::size_t count) override;
  void analysis_failed(Analysis analysis) override;

  // Removes every file: the channel was not analysed.
  void drop_all();
  // Closes the files; `written` receives the paths kept, `errors` a line
  // per file that could not be written.
  void close(std::vector<std::string> &errors, std::vector<std::string> &written);

 private:
  struct File;
  void row(File *file, Analysis analysis, std::size_t frame, const double *values,
           std::size_t count);
  void drop(File &file);

  double origin_s_ = 0.0;
  bool with_sharpness_ = false;
  std::vector<std::unique_ptr<File>> files_;
  File *stationary_ = nullptr;
  File *loudness_ = nullptr;
  File *loudness_specific_ = nullptr;
  File *roughness_dw_ = nullptr;
  File *tonality_aures_ = nullptr;
  File *tonality_ecma_ = nullptr;
  std::vector<std::pair<int, File *>> planes_;
  File *roughness_ecma_ = nullptr;
  File *roughness_ecma_specific_ = nullptr;
};

// Key of an exceeded value of a series in the JSON and the summary CSV,
// e.g. "n5_sone" or "roughness_ecma90_asper".
std::string exceeded_key(const char *prefix, double percent, const char *unit);

// The summary CSV: one row per sound and channel with its single values, in
// the order of the sounds.
class SummaryCsv {
 public:
  // Opens `path` and writes the header; `error` is set when it cannot.
  SummaryCsv(const std::string &path, const Settings &settings, std::string &error);
  ~SummaryCsv();
  SummaryCsv(const SummaryCsv &) = delete;
  SummaryCsv &operator=(const SummaryCsv &) = delete;
  void add(const SoundReport &report);
  // Returns "" or the reason the file could not be written.
  std::string close();

 private:
  const Settings &settings_;
  std::string path_;
  std::FILE *file_ = nullptr;
  bool ok_ = true;
};

// The ECMA-418-2 loudness of a channel in the table (after its ECMA-418-2
// tonality) and in the JSON (its entry of "metrics").
void print_ecma_loudness(std::FILE *out, const ChannelResults &r);
nlohmann::json ecma_loudness_json(const ChannelResults &r);

// The binaural section of a --binaural sound: a block after its channels
// in the table, the "binaural" entry of its JSON object.
void print_binaural(std::FILE *out, const SoundReport &report);
void add_binaural_json(nlohmann::json &sound, const SoundReport &report);

// The CSV files of the ECMA-418-2 loudness, written once the sound is
// done: "<stem>.ch<N>.loudness-ecma.csv" per channel and, with --binaural,
// "<stem>.binaural.loudness-ecma.csv" and "<stem>.binaural.roughness-ecma.csv"
// (time_s and the value per frame). Files written and errors go to the
// report.
void write_ecma_loudness_csv(const std::string &directory, const std::string &stem,
                             SoundReport &report, const Settings &settings,
                             const std::vector<std::string> &protected_paths);

// True when `candidate` names the same file as one of `paths` (the same
// file when both exist, else the same normalised absolute path).
bool is_one_of(const std::string &candidate, const std::vector<std::string> &paths);

}  // namespace pq::cli
