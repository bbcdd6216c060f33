// The time series as CSV files: one header row naming each column with its
// unit, then one row per frame (or per Bark point of a stationary pattern).
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <system_error>

#include "psyquant.h"
#include "report.h"

namespace pq::cli {

namespace {

namespace fs = std::filesystem;

constexpr int kCsvSignificantDigits = 10;

// Appends a number in the shortest of fixed or exponent form.
void append_number(std::string &line, double value) {
  char buffer[40];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                    std::chars_format::general, kCsvSignificantDigits);
  line.append(buffer, result.ptr);
}

// Column names of a per-band plane of the ECMA-418-2 analyses: band k lies
// at 0.5 (k + 1) Bark_HMS.
std::string band_columns(const char *unit) {
  std::string header;
  for (int band = 0; band < PQ_ECMA_BANDS; ++band) {
    char name[64];
    std::snprintf(name, sizeof name, ",z%.1f_barkhms_%s", 0.5 * (band + 1), unit);
    header += name;
  }
  return header;
}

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

struct CsvWriter {
  const std::vector<std::string> &protected_paths;
  std::vector<std::string> &errors;
  std::vector<std::string> &written;

  // Writes `rows` lines produced by `row(i, line)` under `header`.
  void write(const fs::path &path, const std::string &header, std::size_t rows,
             const std::function<void(std::size_t, std::string &)> &row) {
    const std::string name = path.string();
    if (is_one_of(name, protected_paths)) {
      errors.push_back(name + ": not written: it is an input of this call");
      return;
    }
    std::FILE *file = std::fopen(name.c_str(), "w");
    if (!file) {
      errors.push_back(name + ": cannot write: " + std::generic_category().message(errno));
      return;
    }
    std::string line = header + "\n";
    bool ok = std::fwrite(line.data(), 1, line.size(), file) == line.size();
    for (std::size_t i = 0; ok && i < rows; ++i) {
      line.clear();
      row(i, line);
      line += '\n';
      ok = std::fwrite(line.data(), 1, line.size(), file) == line.size();
    }
    if (std::fclose(file) != 0) ok = false;
    if (!ok) {
      errors.push_back(name + ": write failed");
      return;
    }
    written.push_back(name);
  }
};

void write_channel(CsvWriter &csv, const fs::path &directory, const std::string &prefix,
                   const ChannelResults &r, const MetricSet &metrics) {
  auto path = [&](const char *series) { return directory / (prefix + "." + series + ".csv"); };
  const bool loudness_or_sharpness = metrics.has(Metric::loudness) || metrics.has(Metric::sharpness);

  if (loudness_or_sharpness && r.stationary.status.error.empty()) {
    csv.write(path("loudness-stationary-pattern"), "bark,specific_loudness_sone_per_bark",
              PQ_BARK_POINTS,
              [&](std::size_t i, std::string &line) {
                append_number(line, pq_bark_axis()[i]);
                line += ',';
                append_number(line, r.stationary.specific[i]);
              });
  }
  if (loudness_or_sharpness && r.time.status.error.empty()) {
    const bool with_sharpness = !r.time.sharpness_acum.empty();
    csv.write(path("loudness"),
              with_sharpness ? "time_s,loudness_sone,sharpness_acum" : "time_s,loudness_sone",
              r.time.loudness_sone.size(), [&](std::size_t f, std::string &line) {
                append_number(line, frame_time_s(Analysis::loudness_time, f));
                line += ',';
                append_number(line, r.time.loudness_sone[f]);
                if (with_sharpness) {
                  line += ',';
                  append_number(line, r.time.sharpness_acum[f]);
                }
              });
    if (!r.time.specific.empty()) {
      csv.write(path("loudness-specific"), "time_s" + bark_columns(), r.time.loudness_sone.size(),
                [&](std::size_t f, std::string &line) {
                  append_number(line, frame_time_s(Analysis::loudness_time, f));
                  const double *pattern = r.time.specific.data() + f * PQ_BARK_POINTS;
                  for (int i = 0; i < PQ_BARK_POINTS; ++i) {
                    line += ',';
                    append_number(line, pattern[i]);
                  }
                });
    }
  }
  auto framed = [&](Metric metric, Analysis analysis, const FramedResult &result,
                    const char *column) {
    if (!metrics.has(metric) || !result.status.error.empty()) return;
    csv.write(path(metric_key(metric)), std::string("time_s,") + column, result.values.size(),
              [&](std::size_t f, std::string &line) {
                append_number(line, frame_time_s(analysis, f));
                line += ',';
                append_number(line, result.values[f]);
              });
  };
  framed(Metric::roughness_dw, Analysis::roughness_dw, r.roughness_dw, "roughness_asper");
  framed(Metric::tonality_aures, Analysis::tonality_aures, r.tonality_aures, "tonality_tu");

  if (metrics.has(Metric::tonality_ecma) && r.tonality_ecma.status.error.empty()) {
    const EcmaTonalityResult &t = r.tonality_ecma;
    csv.write(path("tonality-ecma"), "time_s,tonality_tu,tonal_frequency_hz", t.frames,
              [&](std::size_t f, std::string &line) {
                append_number(line, frame_time_s(Analysis::tonality_ecma, f));
                line += ',';
                append_number(line, t.tonality_tu[f]);
                line += ',';
                append_number(line, t.frequency_hz[f]);
              });
    struct Plane {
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
    if (!t.planes.empty()) {
      for (const Plane &plane : kPlanes) {
        const double *values = t.planes.data() + plane.index * PQ_ECMA_BANDS * t.frames;
        csv.write(path(plane.series), "time_s" + band_columns(plane.unit), t.frames,
                  [&](std::size_t f, std::string &line) {
                    append_number(line, frame_time_s(Analysis::tonality_ecma, f));
                    for (int k = 0; k < PQ_ECMA_BANDS; ++k) {
                      line += ',';
                      append_number(line, values[PQ_ECMA_BANDS * f + k]);
                    }
                  });
      }
    }
  }
  if (metrics.has(Metric::roughness_ecma) && r.roughness_ecma.status.error.empty()) {
    const EcmaRoughnessResult &e = r.roughness_ecma;
    csv.write(path("roughness-ecma"), "time_s,roughness_asper", e.frames,
              [&](std::size_t s, std::string &line) {
                append_number(line, frame_time_s(Analysis::roughness_ecma, s));
                line += ',';
                append_number(line, e.roughness_asper[s]);
              });
    if (!e.specific.empty()) {
      csv.write(path("roughness-ecma-specific"), "time_s" + band_columns("asper_per_barkhms"),
                e.frames, [&](std::size_t s, std::string &line) {
                  append_number(line, frame_time_s(Analysis::roughness_ecma, s));
                  for (int z = 0; z < PQ_ECMA_BANDS; ++z) {
                    line += ',';
                    append_number(line, e.specific[PQ_ECMA_BANDS * s + z]);
                  }
                });
    }
  }
}

}  // namespace

bool is_one_of(const std::string &candidate, const std::vector<std::string> &paths) {
  std::error_code error;
  const fs::path target(candidate);
  const bool target_exists = fs::exists(target, error);
  const fs::path target_normal = fs::weakly_canonical(fs::absolute(target, error), error);
  for (const std::string &other : paths) {
    const fs::path path(other);
    if (target_exists && fs::exists(path, error) && fs::equivalent(target, path, error)) {
      return true;
    }
    if (fs::weakly_canonical(fs::absolute(path, error), error) == target_normal) return true;
  }
  return false;
}

std::vector<std::string> write_csv_files(const SoundReport &report, const Settings &settings,
                                         const std::string &stem,
                                         const std::vector<std::string> &protected_paths,
                                         std::vector<std::string> &written) {
  std::vector<std::string> errors;
  if (!report.error.empty() || !settings.csv_directory) return errors;
  CsvWriter csv{protected_paths, errors, written};
  const fs::path directory(*settings.csv_directory);
  for (const ChannelReport &channel : report.channels) {
    if (!channel.error.empty()) continue;
    const std::string prefix = stem + ".ch" + std::to_string(channel.number);
    write_channel(csv, directory, prefix, channel.results, settings.metrics);
  }
  return errors;
}

}  // namespace pq::cli
