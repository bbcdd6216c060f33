// The ECMA-418-2 loudness of each channel and the binaural section of a
// sound in the table, the JSON document and the CSV files.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "psyquant.h"
#include "report.h"

namespace pq::cli {

namespace {

using nlohmann::json;

// Minimum width of the label column: a shorter label is padded to 38 characters, a longer one is
// not cut and pushes its value to the right.
constexpr int kLabelWidth = 38;
constexpr const char *kSone = "sone_HMS";
constexpr const char *kAsper = "asper_HMS";
constexpr const char *kTu = "tu_HMS";

// Infinity and NaN become null, so the key stays in the document and a reader sees that the value
// is not usable.
json number(double value) { return std::isfinite(value) ? json(value) : json(nullptr); }

// Prints one line of the table. The # flag keeps trailing zeros, so 5 shows as 5.000 and all
// values carry four significant digits. With a remark the unit is padded to 9 characters, the
// length of the longest unit here, asper_HMS, so that remarks line up.
void row(std::FILE *out, const char *label, double value, const char *unit,
         const std::string &remark = "") {
  if (remark.empty()) {
    std::fprintf(out, "    %-*s %#10.4g %s\n", kLabelWidth, label, value, unit);
  } else {
    std::fprintf(out, "    %-*s %#10.4g %-9s %s\n", kLabelWidth, label, value, unit,
                 remark.c_str());
  }
}

std::string at_time(Analysis analysis, std::size_t frame, double origin_s) {
  char text[48];
  std::snprintf(text, sizeof text, "at %.3f s", frame_time_s(analysis, frame, origin_s));
  return text;
}

// Shared by the channel and the binaural sections. The error is tested first; a series without
// error can still lack single values, and then one line replaces the four rows.
void loudness_rows(std::FILE *out, const EcmaLoudnessSeries &n, double origin_s) {
  if (!n.error.empty()) {
    std::fprintf(out, "    not computed: %s\n", n.error.c_str());
    return;
  }
  if (!n.has_values) {
    std::fprintf(out, "    no frame after 0.3 s: no single values\n");
    return;
  }
  row(out, "N    mean, t >= 0.3 s", n.mean_sone, kSone);
  row(out, "N5   exceeded 5 %, t >= 0.3 s", n.n5_sone, kSone);
  row(out, "N10  exceeded 10 %, t >= 0.3 s", n.n10_sone, kSone);
  // max_frame counts frames of the ECMA tonality analysis, because the loudness series has that
  // analysis's frames. Another Analysis value here would turn the index into a wrong time.
  row(out, "Nmax maximum, t >= 0.3 s", n.max_sone, kSone,
      at_time(Analysis::tonality_ecma, n.max_frame, origin_s));
}

// Summary values only; add_binaural_json appends the frame series itself. The object grows in
// stages: the standard alone with an error, then the frame count and the rule, and the single
// values only if has_values is set.
json loudness_json(const EcmaLoudnessSeries &n, double origin_s) {
  json j;
  j["standard"] = metric_standard(Metric::tonality_ecma);
  if (!n.error.empty()) {
    j["error"] = n.error;
    return j;
  }
  // Counts the whole series, including the frames before 0.3 s that the single values leave out.
  j["frames"] = n.loudness_sone.size();
  j["rule"] =
      "N(l) = 0.5 * sum of the 53 bands' combined specific loudness; single values "
      "over the frames from 0.3 s on";
  if (!n.has_values) return j;
  j["mean_sone_HMS"] = number(n.mean_sone);
  j["n5_sone_HMS"] = number(n.n5_sone);
  j["n10_sone_HMS"] = number(n.n10_sone);
  j["max_sone_HMS"] = number(n.max_sone);
  j["max_time_s"] = frame_time_s(Analysis::tonality_ecma, n.max_frame, origin_s);
  return j;
}

// A series over frames: when its first frame lies and how far apart.
json series_json(Analysis analysis, const std::vector<double> &values, double origin_s) {
  json j;
  j["first_frame_time_s"] = frame_time_s(analysis, 0, origin_s);
  // The step is given in samples at 48 kHz; 256 samples, for example, become 256 / 48000 = 0.00533
  // s.
  j["frame_step_s"] = static_cast<double>(frame_step_samples(analysis)) / 48000.0;
  // Starting from an explicit array makes an empty series come out as [] and not as null.
  json v = json::array();
  for (const double x : values) v.push_back(number(x));
  j["values"] = v;
  return j;
}

// The channel of each ear: the first two of the report.
const ChannelReport *ear(const SoundReport &report, std::size_t index) {
  // Null when the report has fewer channels than the index asks for, so callers must test it. The
  // pointer refers into report.channels and is valid only as long as that vector is not changed.
  return index < report.channels.size() ? &report.channels[index] : nullptr;
}

const char *ear_name(std::size_t index) { return index == 0 ? "left" : "right"; }

// Appends one CSV line with up to 10 significant digits. std::to_chars ignores the locale, so the
// decimal sign stays a point and cannot clash with the comma between the columns. It writes no
// terminating zero, hence the append up to result.ptr. A non-finite value appears as text such as
// nan, not as an empty field.
void append_series(std::string &text, double time_s, double value) {
  char buffer[40];
  auto result =
      std::to_chars(buffer, buffer + sizeof buffer, time_s, std::chars_format::general, 10);
  text.append(buffer, result.ptr);
  text += ',';
  result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 10);
  text.append(buffer, result.ptr);
  text += '\n';
}

// Writes one series as "<path>": a header, then time and value per frame.
void write_series(const std::filesystem::path &path, const char *column, Analysis analysis,
                  const std::vector<double> &values, double origin_s,
                  const std::vector<std::string> &protected_paths,
                  std::vector<std::string> &written, std::vector<std::string> &errors) {
  // This test has to come before fopen, since mode "w" empties an existing file as soon as it is
  // opened.
  if (is_one_of(path.string(), protected_paths)) {
    errors.push_back(path.string() + ": refusing to write over an input file of this call");
    return;
  }
  std::FILE *file = std::fopen(path.string().c_str(), "w");
  if (!file) {
    errors.push_back(path.string() + ": cannot open for writing");
    return;
  }
  std::string text = std::string("time_s,") + column + "\n";
  for (std::size_t f = 0; f < values.size(); ++f) {
    append_series(text, frame_time_s(analysis, f, origin_s), values[f]);
  }
  const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // fclose stands first in the condition so that the file is closed even after a short fwrite. Its
  // own result counts too, because buffered data may reach the disk only at this point.
  if (std::fclose(file) != 0 || !ok) {
    errors.push_back(path.string() + ": cannot write");
    return;
  }
  written.push_back(path.string());
}

}  // namespace

void print_ecma_loudness(std::FILE *out, const ChannelResults &r) {
  std::fprintf(out, "  ECMA-418-2 loudness (from the tonality's combined specific loudness)\n");
  loudness_rows(out, r.ecma_loudness, r.start_s);
}

// Prints nothing if the report has no binaural result. An error in that result ends the section
// early, with the blank line that otherwise closes it at the end.
void print_binaural(std::FILE *out, const SoundReport &report) {
  if (!report.binaural) return;
  const BinauralResult &b = *report.binaural;
  std::fprintf(out, "%s, binaural: channel 1 left ear, channel 2 right ear\n",
               report.label.c_str());
  if (!b.error.empty()) {
    std::fprintf(out, "  not computed: %s\n\n", b.error.c_str());
    return;
  }
  std::fprintf(out, "  ECMA-418-2 loudness, binaural (quadratic mean of the ears, band by band)\n");
  loudness_rows(out, b.loudness, report.start_s);
  std::fprintf(out, "    N(l) over time: %zu frames of 256 samples (JSON, --csv)\n",
               b.loudness.loudness_sone.size());
  std::fprintf(out,
               "  ECMA-418-2 roughness, binaural (quadratic mean of the ears, band by band)\n");
  // Roughness has its own flag, independent of has_values in the loudness, so one can have its
  // single value while the other has none.
  if (b.has_roughness_representative) {
    row(out, "R    90th percentile, t >= 0.3 s", b.roughness_representative, kAsper);
  } else {
    std::fprintf(out, "    no frame after 0.3 s: no representative value\n");
  }
  std::fprintf(out, "  ECMA-418-2 tonality, per ear (the hearing model has no binaural form)\n");
  // The tonality is read from the results of the first two channels, not from the binaural result.
  // Each ear can therefore fail on its own without hiding the other.
  for (std::size_t e = 0; e < 2; ++e) {
    const ChannelReport *channel = ear(report, e);
    if (!channel) continue;
    const FramedResult &t = channel->results.tonality_ecma;
    // The longest text, for the right ear, has 33 characters and fits both this buffer and the
    // label column.
    char label[64];
    std::snprintf(label, sizeof label, "T    %s ear, as in its channel", ear_name(e));
    if (t.status.error.empty()) {
      row(out, label, t.representative, kTu);
    } else {
      std::fprintf(out, "    %s ear not computed: %s\n", ear_name(e), t.status.error.c_str());
    }
  }
  std::fprintf(out, "\n");
}

// Gives channel_json in the JSON report access to the summary of one channel, without the values
// per frame.
json ecma_loudness_json(const ChannelResults &r) {
  return loudness_json(r.ecma_loudness, r.start_s);
}

// Adds the key "binaural" to the object of a sound, or leaves the object untouched if there is no
// binaural result. With an error the entry holds only the channel assignment, the rule and the
// message.
void add_binaural_json(json &sound, const SoundReport &report) {
  if (!report.binaural) return;
  const BinauralResult &b = *report.binaural;
  json j;
  j["left_channel"] = 1;
  j["right_channel"] = 2;
  // Specific values of 3 and 4 give sqrt((9 + 16) / 2) = 3.54 by this rule, a little above the
  // plain mean of 3.5; equal ears keep their value.
  j["rule"] =
      "quadratic mean sqrt((left^2 + right^2) / 2) of the ears' specific values, band by "
      "band and frame by frame";
  if (!b.error.empty()) {
    j["error"] = b.error;
    sound["binaural"] = j;
    return;
  }
  json loudness = loudness_json(b.loudness, report.start_s);
  loudness["loudness_sone_HMS"] =
      series_json(Analysis::tonality_ecma, b.loudness.loudness_sone, report.start_s);
  j["loudness_ecma"] = loudness;
  json roughness;
  roughness["standard"] = metric_standard(Metric::roughness_ecma);
  roughness["frames"] = b.roughness_asper.size();
  // The key is written even without a representative value, then as null, whereas loudness_json
  // leaves its single values out.
  roughness["representative_asper_HMS"] =
      b.has_roughness_representative ? number(b.roughness_representative) : json(nullptr);
  roughness["roughness_asper_HMS"] =
      series_json(Analysis::roughness_ecma, b.roughness_asper, report.start_s);
  j["roughness_ecma"] = roughness;
  // An ear without a channel gets no entry, so readers should go by the "ear" field and not by the
  // position in the array.
  json tonality = json::array();
  for (std::size_t e = 0; e < 2; ++e) {
    const ChannelReport *channel = ear(report, e);
    if (!channel) continue;
    const FramedResult &t = channel->results.tonality_ecma;
    json entry;
    entry["ear"] = ear_name(e);
    entry["channel"] = channel->number;
    if (t.status.error.empty()) {
      entry["representative_tu_HMS"] = number(t.representative);
      entry["max_tu_HMS"] = number(t.maximum);
    } else {
      entry["error"] = t.status.error;
    }
    tonality.push_back(entry);
  }
  j["tonality_ecma_per_ear"] = tonality;
  sound["binaural"] = j;
}

// Writes one loudness file per usable channel, then the two binaural series. The report is not
// const because write_series adds every path to either csv_written or csv_errors; a failed file
// does not stop the following ones.
void write_ecma_loudness_csv(const std::string &directory, const std::string &stem,
                             SoundReport &report, const Settings &settings,
                             const std::vector<std::string> &protected_paths) {
  const std::filesystem::path dir(directory);
  if (settings.metrics.has(Metric::tonality_ecma)) {
    for (const ChannelReport &channel : report.channels) {
      const EcmaLoudnessSeries &n = channel.results.ecma_loudness;
      // A failed channel or an empty series is passed over, so no file with only a header is made
      // for it.
      if (!channel.error.empty() || !n.error.empty() || n.loudness_sone.empty()) continue;
      // With the stem "horn", channel 2 goes to horn.ch2.loudness-ecma.csv.
      write_series(dir / (stem + ".ch" + std::to_string(channel.number) + ".loudness-ecma.csv"),
                   "loudness_sone_HMS", Analysis::tonality_ecma, n.loudness_sone, report.start_s,
                   protected_paths, report.csv_written, report.csv_errors);
    }
  }
  // The binaural files depend only on a binaural result without error, not on the metric test
  // above.
  if (!report.binaural || !report.binaural->error.empty()) return;
  write_series(dir / (stem + ".binaural.loudness-ecma.csv"), "loudness_sone_HMS",
               Analysis::tonality_ecma, report.binaural->loudness.loudness_sone, report.start_s,
               protected_paths, report.csv_written, report.csv_errors);
  write_series(dir / (stem + ".binaural.roughness-ecma.csv"), "roughness_asper_HMS",
               Analysis::roughness_ecma, report.binaural->roughness_asper, report.start_s,
               protected_paths, report.csv_written, report.csv_errors);
}

}  // namespace pq::cli
