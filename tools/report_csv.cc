// The time series as CSV files: one header row naming each column with its
// unit, then one row per frame (or per Bark point of a stationary pattern).
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>

#include "psyquant.h"
#include "report.h"
#include "sound_input.h"

namespace pq::cli {

namespace {

namespace fs = std::filesystem;

// Precision of the time series files: 1/3 is written as 0.3333333333. The summary CSV does not use
// it; its values are written with as many digits as a double needs.
constexpr int kCsvSignificantDigits = 10;

// Appends a number in the shortest of fixed or exponent form.
void append_number(std::string &line, double value) {
  // Ample room: the longest results at this precision, such as -1.234567891e-308, take 17
  // characters. to_chars ignores the locale, so the decimal sign is a point and cannot be confused
  // with the separating comma. It writes no terminating zero, hence the append by pointer range.
  char buffer[40];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                    std::chars_format::general, kCsvSignificantDigits);
  line.append(buffer, result.ptr);
}

// Column names of a per-band plane of the ECMA-418-2 analyses: band k lies
// at 0.5 (k + 1) Bark_HMS.
std::string band_columns(const char *unit) {
  // Each name starts with a comma because the result is put straight after "time_s". With the unit
  // "hz" the first two are ",z0.5_barkhms_hz" and ",z1.0_barkhms_hz".
  std::string header;
  for (int band = 0; band < PQ_ECMA_BANDS; ++band) {
    char name[64];
    std::snprintf(name, sizeof name, ",z%.1f_barkhms_%s", 0.5 * (band + 1), unit);
    header += name;
  }
  return header;
}

// Names the columns of the specific loudness, one per point of the Bark axis and in its order.
// loudness_frames writes PQ_BARK_POINTS values per row in that same order, so both have to change
// together. The leading comma follows "time_s".
std::string bark_columns() {
  std::string header;
  const double *bark = pq_bark_axis();
  for (int i = 0; i < PQ_BARK_POINTS; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, ",z%.1f_bark_sone_per_bark", bark[i]);
    header += name;
  }
  return header;
}

}  // namespace

std::string exceeded_key(const char *prefix, double percent, const char *unit) {
  char number[32];
  std::snprintf(number, sizeof number, "%g", percent);
  std::string text = number;
  for (char &c : text) {
    if (c == '.') c = '_';
  }
  return std::string(prefix) + text + "_" + unit;
}

namespace {

// True when the analysis ran and succeeded: its values stand.
bool stands(const AnalysisStatus &status) { return status.ran && status.error.empty(); }

// A summary column: its name and how to read it from a channel.
struct SummaryColumn {
  std::string name;
  // An empty optional leaves the field of the row empty. The function outlives summary_columns, so
  // it may capture copies but no references to that function's locals.
  std::function<std::optional<double>(const ChannelReport &)> value;
};

// The columns of the single values, named as the Python package's batch
// table names them; every metric has its columns, empty where it was not
// selected. A chosen percentile whose column is already there (N5, N10)
// adds none.
std::vector<SummaryColumn> summary_columns(const Settings &settings) {
  std::vector<SummaryColumn> columns;
  for (std::size_t i = 0; i < kLevelKeys.size(); ++i) {
    columns.push_back({kLevelKeys[i], [i](const ChannelReport &c) -> std::optional<double> {
                         if (!c.levels) return std::nullopt;
                         return (*c.levels)[i];
                       }});
  }
  using Value = std::optional<double>;
  const MetricSet &m = settings.metrics;
  // A value of a result of a metric (a double, or an optional one).
  auto add = [&columns, &m](Metric metric, const std::string &name, auto result, auto value) {
    const bool selected = m.has(metric);
    // `result` and `value` are member pointers: the first picks the result within the channel, the
    // second the number within that result. All captures are copies, because the column is called
    // after this function has returned.
    columns.push_back({name, [selected, result, value](const ChannelReport &c) -> Value {
                         const auto &of = c.results.*result;
                         return selected && stands(of.status) ? Value(of.*value) : std::nullopt;
                       }});
  };
  // Collected apart and appended at the end, so that the fixed columns keep their places whatever
  // percentages are asked for.
  std::vector<SummaryColumn> exceeded_columns;
  // The values of a series exceeded at the chosen percentages of the time.
  auto add_exceeded = [&exceeded_columns, &settings, &m](Metric metric, const char *prefix,
                                                         const char *unit, auto result,
                                                         auto exceeded) {
    const bool selected = m.has(metric);
    for (std::size_t i = 0; i < settings.percents.size(); ++i) {
      // Position i in the list of percentages is also the position in the result's vector of
      // exceeded values, so the analysis has to fill that vector in the order of
      // settings.percents.
      exceeded_columns.push_back({exceeded_key(prefix, settings.percents[i], unit),
                                  [selected, result, exceeded, i](const ChannelReport &c) -> Value {
                                    const auto &of = c.results.*result;
                                    return selected && stands(of.status) ? Value((of.*exceeded)[i])
                                                                         : std::nullopt;
                                  }});
    }
  };
  using Stationary = StationaryLoudnessResult;
  using Time = TimeLoudnessResult;
  add(Metric::loudness, "loudness_sone", &ChannelResults::stationary, &Stationary::loudness_sone);
  add(Metric::loudness, "loudness_level_phon", &ChannelResults::stationary,
      &Stationary::loudness_level_phon);
  add(Metric::loudness, "n_max_sone", &ChannelResults::time, &Time::maximum_sone);
  add(Metric::loudness, "n5_sone", &ChannelResults::time, &Time::n5_sone);
  add(Metric::loudness, "n10_sone", &ChannelResults::time, &Time::n10_sone);
  add_exceeded(Metric::loudness, "n", "sone", &ChannelResults::time, &Time::loudness_exceeded);
  // Sharpness is read from the two loudness results, but under its own metric. With only sharpness
  // selected these columns are filled while the loudness columns above stay empty, although they
  // come from the same results.
  add(Metric::sharpness, "sharpness_acum", &ChannelResults::stationary,
      &Stationary::sharpness_acum);
  add(Metric::sharpness, "sharpness_mean_acum", &ChannelResults::time, &Time::mean_sharpness_acum);
  add_exceeded(Metric::sharpness, "s", "acum", &ChannelResults::time, &Time::sharpness_exceeded);
  // The framed metrics share one result type, so a new entry in this table gets its representative
  // value, maximum and exceeded values without further code here.
  for (const FramedMetric &framed : kFramedMetrics) {
    add(framed.metric, framed.representative_csv, framed.result, &FramedResult::representative);
    add(framed.metric, std::string(framed.key) + "_max_" + framed.unit, framed.result,
        &FramedResult::maximum);
    add_exceeded(framed.metric, framed.key, framed.unit, framed.result, &FramedResult::exceeded);
  }
  // The ECMA-418-2 loudness that the ECMA-418-2 tonality gives: present when
  // the tonality stands and a frame lies after 0.3 s.
  auto add_ecma_loudness = [&columns, &m](const std::string &name,
                                          double EcmaLoudnessSeries::*value) {
    const bool selected = m.has(Metric::tonality_ecma);
    columns.push_back({name, [selected, value](const ChannelReport &c) -> Value {
                         const EcmaLoudnessSeries &n = c.results.ecma_loudness;
                         // The loudness can be missing although the tonality stands: its own
                         // calculation may have failed, or no frame was late enough to count.
                         // Either case gives an empty field, not a zero.
                         const bool has = selected && stands(c.results.tonality_ecma.status) &&
                                          n.error.empty() && n.has_values;
                         return has ? Value(n.*value) : std::nullopt;
                       }});
  };
  add_ecma_loudness("loudness_ecma_mean_sone_hms", &EcmaLoudnessSeries::mean_sone);
  add_ecma_loudness("loudness_ecma_n5_sone_hms", &EcmaLoudnessSeries::n5_sone);
  add_ecma_loudness("loudness_ecma_max_sone_hms", &EcmaLoudnessSeries::max_sone);
  for (SummaryColumn &column : exceeded_columns) {
    // The test runs against the growing list, so it also removes repeats among the chosen
    // percentages. With 5,50,50 the first finds n5_sone in place, the second adds n50_sone and the
    // third finds that one.
    const bool taken = std::any_of(columns.begin(), columns.end(),
                                   [&](const SummaryColumn &c) { return c.name == column.name; });
    if (!taken) columns.push_back(std::move(column));
  }
  return columns;
}

// The columns before the single values, as in the Python package's table.
constexpr const char *kSummaryHead =
    "path,channel,duration_s,sound_field,calibration,warnings,error";

// Packs several messages into one field, parted by a semicolon so that the separator itself does
// not force quoting: "a" and "b" give "a; b". No messages give an empty text.
std::string joined(const std::vector<std::string> &texts) {
  std::string text;
  for (const std::string &part : texts) text += (text.empty() ? "" : "; ") + part;
  return text;
}

// A CSV field: quoted when it holds a comma, a quote or a line break.
std::string csv_field(const std::string &text) {
  // Quotes inside a quoted field are doubled, so the text a "b", c becomes "a ""b"", c". Line
  // breaks stay as they are within the quotes.
  if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

// Keeps a reference to `settings`, which therefore has to outlive this object and stay unchanged:
// add() builds the columns again from it, and they have to match the header written here. If the
// file cannot be opened, file_ stays null and later calls do nothing.
SummaryCsv::SummaryCsv(const std::string &path, const Settings &settings, std::string &error)
    : settings_(settings), path_(path) {
  file_ = std::fopen(path.c_str(), "w");
  if (!file_) {
    error = path + ": cannot write: " + std::generic_category().message(errno);
    return;
  }
  std::string header = kSummaryHead;
  for (const SummaryColumn &column : summary_columns(settings)) header += "," + column.name;
  header += "\n";
  ok_ = std::fwrite(header.data(), 1, header.size(), file_) == header.size();
}

// Closes a file left open, without reporting a failure; call close() first to learn whether
// everything was written.
SummaryCsv::~SummaryCsv() {
  if (file_) std::fclose(file_);
}

void SummaryCsv::add(const SoundReport &report) {
  if (!file_) return;
  const std::vector<SummaryColumn> columns = summary_columns(settings_);
  const std::string field = settings_.sound_field == PQ_FIELD_DIFFUSE ? "diffuse" : "free";
  // A sound that could not be read: one row that says why.
  if (!report.error.empty() || report.channels.empty()) {
    // The row keeps the full width. The seven leading fields are filled or left empty, with
    // channel, duration and calibration blank, and then one comma per value column adds an empty
    // field for it.
    std::string line = csv_field(report.label) + ",,," + field + ",," +
                       csv_field(joined(report.warnings)) + "," + csv_field(report.error);
    line += std::string(columns.size(), ',') + "\n";
    if (ok_) ok_ = std::fwrite(line.data(), 1, line.size(), file_) == line.size();
    return;
  }
  for (const ChannelReport &channel : report.channels) {
    // Seconds of the analysed 48 kHz signal, as the Python package counts them.
    char duration[40];
    // Without a precision to_chars gives the shortest text that reads back as the same double:
    // 72000 samples at 48 kHz become 1.5.
    const auto duration_end = std::to_chars(duration, duration + sizeof duration,
                                            static_cast<double>(channel.samples) / kAnalysisRateHz)
                                  .ptr;
    // Warnings of the whole sound are repeated in the row of each of its channels, ahead of the
    // channel's own, so that a row can be read by itself.
    std::vector<std::string> warnings = report.warnings;
    warnings.insert(warnings.end(), channel.warnings.begin(), channel.warnings.end());
    const std::vector<std::string> remarks = channel_remarks(channel);
    warnings.insert(warnings.end(), remarks.begin(), remarks.end());
    // An error of the whole channel takes the place of the errors of single metrics; in that case
    // the value fields below are all left empty too.
    const std::string error =
        channel.error.empty() ? joined(metric_errors(channel, settings_.metrics)) : channel.error;
    std::string line = csv_field(report.label) + "," + std::to_string(channel.number) + "," +
                       std::string(duration, duration_end) + "," + field + "," +
                       csv_field(calibration_text(report)) + "," + csv_field(joined(warnings)) +
                       "," + csv_field(error);
    for (const SummaryColumn &column : columns) {
      line += ',';
      const std::optional<double> value =
          channel.error.empty() ? column.value(channel) : std::nullopt;
      // Infinities and NaN leave the field empty, just as a missing value does; the comma already
      // written keeps the columns aligned.
      if (value && std::isfinite(*value)) {
        // Every digit that the double needs to read back the same.
        char buffer[40];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, *value);
        line.append(buffer, result.ptr);
      }
    }
    line += '\n';
    // After the first failed write nothing more is written, and ok_ stays false until close()
    // reports it.
    if (ok_) ok_ = std::fwrite(line.data(), 1, line.size(), file_) == line.size();
  }
}

std::string SummaryCsv::close() {
  if (!file_) return "";
  // Output is buffered, so a full disk may show up only when fclose flushes the rest. The stream
  // is gone even if that fails, hence the pointer is cleared in both cases; the destructor and a
  // second call then find nothing to close.
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  return ok_ && closed ? "" : path_ + ": write failed";
}

bool is_one_of(const std::string &candidate, const std::vector<std::string> &paths) {
  std::error_code error;
  const fs::path target(candidate);
  // The error_code forms are used throughout, so that an unreadable path does not throw out of
  // this check.
  const bool target_exists = fs::exists(target, error);
  const fs::path target_normal = fs::weakly_canonical(fs::absolute(target, error), error);
  for (const std::string &other : paths) {
    const fs::path path(other);
    // Comparing the files themselves finds a link to an input under another name, which a
    // comparison of paths could miss. It needs both files to exist; the path comparison below
    // covers an output that is not there yet.
    if (target_exists && fs::exists(path, error) && fs::equivalent(target, path, error)) {
      return true;
    }
    if (fs::weakly_canonical(fs::absolute(path, error), error) == target_normal) return true;
  }
  return false;
}

// One CSV file of a series, written a row at a time.
struct CsvChannelWriter::File {
  Analysis analysis;
  std::string path;
  std::FILE *stream = nullptr;
  bool ok = true;
  // Set once the file is finished with, whether it was removed or closed and kept. drop() and
  // close() both skip such a file.
  bool dropped = false;
  // Buffer for the row being built, kept between rows so that its memory is reused.
  std::string line;

  void put(const std::string &text) {
    if (stream && ok) ok = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  }
};

CsvChannelWriter::CsvChannelWriter(const fs::path &directory, const std::string &prefix,
                                   const MetricSet &metrics,
                                   const std::vector<std::string> &protected_paths, double origin_s,
                                   std::vector<std::string> &errors)
    : origin_s_(origin_s) {
  const bool loudness_or_sharpness =
      metrics.has(Metric::loudness) || metrics.has(Metric::sharpness);
  with_sharpness_ = metrics.has(Metric::sharpness);
  // Opens one file, writes its header and hands ownership to files_. The returned pointer stays
  // valid while files_ grows, since each File is a separate heap object. On failure it adds a
  // message and returns null, which the writing methods accept.
  auto open = [&](Analysis analysis, const char *series, const std::string &header) -> File * {
    auto file = std::make_unique<File>();
    file->analysis = analysis;
    file->path = (directory / (prefix + "." + series + ".csv")).string();
    // Has to come before fopen, because mode "w" empties an existing file at once and the input
    // would be lost.
    if (is_one_of(file->path, protected_paths)) {
      errors.push_back(file->path + ": not written: it is an input of this call");
      return nullptr;
    }
    file->stream = std::fopen(file->path.c_str(), "w");
    if (!file->stream) {
      errors.push_back(file->path + ": cannot write: " + std::generic_category().message(errno));
      return nullptr;
    }
    file->put(header + "\n");
    files_.push_back(std::move(file));
    return files_.back().get();
  };
  // Either metric opens all three files, as sharpness is delivered together with the loudness
  // frames. The header of the second file has to agree with the one or two values per row that
  // loudness_frames writes.
  if (loudness_or_sharpness) {
    stationary_ = open(Analysis::loudness_stationary, "loudness-stationary-pattern",
                       "bark,specific_loudness_sone_per_bark");
    loudness_ =
        open(Analysis::loudness_time, "loudness",
             with_sharpness_ ? "time_s,loudness_sone,sharpness_acum" : "time_s,loudness_sone");
    loudness_specific_ =
        open(Analysis::loudness_time, "loudness-specific", "time_s" + bark_columns());
  }
  if (metrics.has(Metric::roughness_dw)) {
    roughness_dw_ =
        open(Analysis::roughness_dw, metric_key(Metric::roughness_dw), "time_s,roughness_asper");
  }
  if (metrics.has(Metric::tonality_aures)) {
    tonality_aures_ =
        open(Analysis::tonality_aures, metric_key(Metric::tonality_aures), "time_s,tonality_tu");
  }
  if (metrics.has(Metric::tonality_ecma)) {
    tonality_ecma_ =
        open(Analysis::tonality_ecma, "tonality-ecma", "time_s,tonality_tu,tonal_frequency_hz");
    struct Plane {
      // Position of the plane within a frame's record; ecma_tonality_frames uses it to find the
      // values.
      int index;
      const char *series;
      const char *unit;
    };
    constexpr Plane kPlanes[] = {
        {PQ_ECMA_TONAL_LOUDNESS, "tonality-ecma-tonal-loudness", "sone_per_barkhms"},
        {PQ_ECMA_NOISE_LOUDNESS, "tonality-ecma-noise-loudness", "sone_per_barkhms"},
        {PQ_ECMA_TONAL_FREQUENCY, "tonality-ecma-tonal-frequency", "hz"},
        {PQ_ECMA_SPECIFIC_TONALITY, "tonality-ecma-specific-tonality", "tu_per_barkhms"},
        {PQ_ECMA_SPECIFIC_LOUDNESS, "tonality-ecma-specific-loudness", "sone_per_barkhms"},
    };
    for (const Plane &plane : kPlanes) {
      File *file = open(Analysis::tonality_ecma, plane.series, "time_s" + band_columns(plane.unit));
      if (file) planes_.push_back({plane.index, file});
    }
  }
  if (metrics.has(Metric::roughness_ecma)) {
    roughness_ecma_ = open(Analysis::roughness_ecma, "roughness-ecma", "time_s,roughness_asper");
    roughness_ecma_specific_ = open(Analysis::roughness_ecma, "roughness-ecma-specific",
                                    "time_s" + band_columns("asper_per_barkhms"));
  }
}

// A writer destroyed before close(), for example by an exception, leaves no partial files behind.
// After close() each file is marked as dropped, so nothing is removed.
CsvChannelWriter::~CsvChannelWriter() { drop_all(); }

// `frame` counts from the start of the analysis, not of the current block, because the time is
// derived from it. A null file means that it was not selected or could not be opened, and the row
// is skipped. For a dropped file the row is built, but put() finds no stream.
void CsvChannelWriter::row(File *file, Analysis analysis, std::size_t frame, const double *values,
                           std::size_t count) {
  if (!file) return;
  std::string &line = file->line;
  line.clear();
  append_number(line, frame_time_s(analysis, frame, origin_s_));
  for (std::size_t i = 0; i < count; ++i) {
    line += ',';
    append_number(line, values[i]);
  }
  line += '\n';
  file->put(line);
}

void CsvChannelWriter::loudness_frames(std::size_t first, const double *loudness,
                                       const double *sharpness, const double *patterns,
                                       std::size_t count) {
  for (std::size_t f = 0; f < count; ++f) {
    // The 0.0 only fills the slot when no sharpness is passed; the second value is written just
    // when sharpness was selected.
    const double pair[2] = {loudness[f], sharpness ? sharpness[f] : 0.0};
    row(loudness_, Analysis::loudness_time, first + f, pair, with_sharpness_ ? 2 : 1);
    row(loudness_specific_, Analysis::loudness_time, first + f, patterns + f * PQ_BARK_POINTS,
        PQ_BARK_POINTS);
  }
}

// The one file without a time column: a row per Bark point with its position and value. It
// therefore writes its lines itself instead of going through row().
void CsvChannelWriter::stationary_pattern(const double *pattern) {
  if (!stationary_) return;
  std::string line;
  for (int i = 0; i < PQ_BARK_POINTS; ++i) {
    line.clear();
    append_number(line, pq_bark_axis()[i]);
    line += ',';
    append_number(line, pattern[i]);
    line += '\n';
    stationary_->put(line);
  }
}

void CsvChannelWriter::framed_values(Analysis analysis, std::size_t first, const double *values,
                                     std::size_t count) {
  // Each analysis other than roughness_dw lands in the Aures tonality file, so a further framed
  // analysis needs its own branch here.
  File *file = analysis == Analysis::roughness_dw ? roughness_dw_ : tonality_aures_;
  for (std::size_t f = 0; f < count; ++f) row(file, analysis, first + f, values + f, 1);
}

void CsvChannelWriter::ecma_tonality_frames(std::size_t first, const double *records,
                                            const double *tonality, const double *frequency,
                                            std::size_t count) {
  // Size of one frame's record: the planes follow one another, each with one value per band. The
  // values of plane p in frame f start at kRecord * f + PQ_ECMA_BANDS * p; for frame 2 and plane 1
  // that is two whole records and one plane in.
  constexpr std::size_t kRecord = PQ_ECMA_TONAL_PLANES * PQ_ECMA_BANDS;
  for (std::size_t f = 0; f < count; ++f) {
    const double pair[2] = {tonality[f], frequency[f]};
    row(tonality_ecma_, Analysis::tonality_ecma, first + f, pair, 2);
    for (const auto &[index, file] : planes_) {
      row(file, Analysis::tonality_ecma, first + f,
          records + kRecord * f + PQ_ECMA_BANDS * static_cast<std::size_t>(index), PQ_ECMA_BANDS);
    }
  }
}

void CsvChannelWriter::ecma_roughness_frames(std::size_t first, const double *specific,
                                             const double *roughness, std::size_t count) {
  for (std::size_t s = 0; s < count; ++s) {
    row(roughness_ecma_, Analysis::roughness_ecma, first + s, roughness + s, 1);
    // `specific` holds PQ_ECMA_BANDS values per frame, frame after frame, while `roughness` holds
    // one.
    row(roughness_ecma_specific_, Analysis::roughness_ecma, first + s, specific + PQ_ECMA_BANDS * s,
        PQ_ECMA_BANDS);
  }
}

// Removes the files of the failed analysis and leaves the others being written. A failed
// time-varying loudness takes both of its files with it, while the stationary pattern stays.
void CsvChannelWriter::analysis_failed(Analysis analysis) {
  // The stationary and time-varying loudness share no file.
  for (auto &file : files_) {
    if (file->analysis == analysis) drop(*file);
  }
}

// May be called repeatedly. The stream is closed before the removal, since some systems refuse to
// delete an open file. The File object itself stays in files_, so the pointers held by the members
// remain valid and later rows go nowhere.
void CsvChannelWriter::drop(File &file) {
  if (file.dropped) return;
  file.dropped = true;
  if (file.stream) std::fclose(file.stream);
  file.stream = nullptr;
  std::error_code ignored;
  fs::remove(file.path, ignored);
}

void CsvChannelWriter::drop_all() {
  for (auto &file : files_) drop(*file);
}

void CsvChannelWriter::close(std::vector<std::string> &errors, std::vector<std::string> &written) {
  for (auto &file : files_) {
    if (file->dropped) continue;
    bool ok = file->ok;
    // Called even if an earlier write failed, to release the stream. Its result counts too,
    // because the last buffered rows are written only here.
    if (std::fclose(file->stream) != 0) ok = false;
    file->stream = nullptr;
    file->dropped = true;  // closed: nothing more to remove
    if (!ok) {
      errors.push_back(file->path + ": write failed");
      continue;
    }
    written.push_back(file->path);
  }
}

}  // namespace pq::cli
