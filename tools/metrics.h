// The metrics the program runs, their names, the facts of their analyses
// and the records of their results.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace pq::cli {

enum class Metric {
  loudness,        // ISO 532-1 stationary and time-varying loudness
  sharpness,       // DIN 45692 sharpness of the loudness patterns
  roughness_dw,    // Daniel and Weber roughness
  tonality_aures,  // Aures tonality
  tonality_ecma,   // ECMA-418-2 tonality
  roughness_ecma,  // ECMA-418-2 roughness
};
constexpr std::size_t kMetricCount = 6;
constexpr std::array<Metric, kMetricCount> kAllMetrics = {
    Metric::loudness,       Metric::sharpness,     Metric::roughness_dw,
    Metric::tonality_aures, Metric::tonality_ecma, Metric::roughness_ecma};

// Name on the command line and in JSON and CSV ("roughness-dw", ...).
const char *metric_key(Metric metric);
// Name for people ("Daniel and Weber roughness", ...).
const char *metric_title(Metric metric);
// The standard or model, with its edition, that the metric follows
// ("ISO 532-1:2017", ...).
const char *metric_standard(Metric metric);
std::optional<Metric> metric_from_key(const std::string &key);

// A set of metrics, indexed by the enum.
struct MetricSet {
  std::array<bool, kMetricCount> selected{};
  bool has(Metric metric) const { return selected[static_cast<std::size_t>(metric)]; }
  void add(Metric metric) { selected[static_cast<std::size_t>(metric)] = true; }
};

// The units of work, each one library analysis of one channel. Sharpness
// rides on the two loudness analyses, whose patterns it reads.
enum class Analysis {
  loudness_stationary,
  loudness_time,
  roughness_dw,
  tonality_aures,
  tonality_ecma,
  roughness_ecma,
};
constexpr std::size_t kAnalysisCount = 6;
const char *analysis_title(Analysis analysis);
// The analyses needed for a set of metrics, heaviest first.
std::vector<Analysis> analyses_for(const MetricSet &metrics);
// Rough relative cost per sample, for starting the long analyses first.
double analysis_cost_per_sample(Analysis analysis);
// Samples from one frame of an analysis to the next (0 for the stationary
// loudness, which has none).
std::size_t frame_step_samples(Analysis analysis);

// Outcome of one analysis: empty `error` on success.
struct AnalysisStatus {
  bool ran = false;
  std::string error;  // one line, naming the metric
};

struct StationaryLoudnessResult {
  AnalysisStatus status;
  double loudness_sone = 0.0;
  double loudness_level_phon = 0.0;
  std::vector<double> specific;  // 240 values, sone/Bark
  std::optional<double> sharpness_acum;
};

struct TimeLoudnessResult {
  AnalysisStatus status;
  std::vector<double> loudness_sone;   // per 2 ms frame
  std::vector<double> sharpness_acum;  // per frame, when sharpness is asked
  double maximum_sone = 0.0;
  std::size_t maximum_frame = 0;
  double n5_sone = 0.0;
  double n10_sone = 0.0;
  double mean_sharpness_acum = 0.0;
  std::vector<double> loudness_exceeded;   // at the chosen percentages of the time
  std::vector<double> sharpness_exceeded;  // the same for the sharpness series
};

// A framed metric: a series of one value per frame and its single values
// (Daniel and Weber roughness, Aures tonality, ECMA-418-2 tonality and
// roughness).
struct FramedResult {
  AnalysisStatus status;
  std::vector<double> values;        // per frame, in asper or tu
  std::vector<double> frequency_hz;  // ECMA-418-2 tonality: the tonal frequency per frame
  // The metric's single value: the mean over the frames (Daniel and Weber,
  // Aures), the representative value (ECMA-418-2).
  double representative = 0.0;
  double maximum = 0.0;
  std::size_t maximum_frame = 0;
  double maximum_frequency_hz = 0.0;  // ECMA-418-2 tonality: at the maximum; 0 for the others
  std::vector<double> exceeded;       // at the chosen percentages of the time
};

// Time-dependent ECMA-418-2 loudness N(l) in sone_HMS, one value per
// 256-sample tonality frame, and its single values over the frames from
// 0.3 s on (pq_ecma_loudness_single_values): arithmetic mean, N5, N10, Nmax
// and the frame of Nmax.
struct EcmaLoudnessSeries {
  std::vector<double> loudness_sone;
  bool has_values = false;  // false while no frame lies after 0.3 s
  double mean_sone = 0.0;
  double n5_sone = 0.0;
  double n10_sone = 0.0;
  double max_sone = 0.0;
  std::size_t max_frame = 0;
  std::string error;  // the library refused the series
};

// The binaural values of a sound.
struct BinauralResult {
  EcmaLoudnessSeries loudness;          // from the quadratic mean of the ears' N'(l, z)
  std::vector<double> roughness_asper;  // from the quadratic mean of the specific roughness
  bool has_roughness_representative = false;
  double roughness_representative = 0.0;  // 90th percentile from 0.3 s on
  std::string error;                      // an ear's analysis failed, or the library refused
};

struct ChannelResults {
  double start_s = 0.0;  // time in the file of the first analysed sample
  StationaryLoudnessResult stationary;
  TimeLoudnessResult time;
  FramedResult roughness_dw;
  FramedResult tonality_aures;
  FramedResult tonality_ecma;
  FramedResult roughness_ecma;
  EcmaLoudnessSeries ecma_loudness;  // from the ECMA-418-2 tonality's frames
};

// What sets each framed metric apart: its analysis, its result, and the
// names of its values in the table, the JSON and the summary CSV.
struct FramedMetric {
  Metric metric;
  Analysis analysis;
  FramedResult ChannelResults::*result;
  const char *unit;                  // "asper" or "tu", in JSON and CSV names
  const char *label_unit;            // in the table: the HMS units of ECMA-418-2
  const char *key;                   // stem of its JSON and CSV names
  const char *representative_json;   // JSON key of the single value
  const char *representative_csv;    // summary CSV column of the single value
  const char *heading;               // of its block in the table
  const char *symbol;                // "R" or "T"
  const char *representative_label;  // of the single value in the table, after the symbol
  bool has_tonal_frequency;          // reports the tonal frequency at the maximum
};
// Where the Daniel and Weber roughness holds, for the help and the table.
inline constexpr const char *kDanielWeberDomain =
    "made for stationary modulated sounds; isolated transients and onsets read several asper";

inline constexpr FramedMetric kFramedMetrics[] = {
    {Metric::roughness_dw, Analysis::roughness_dw, &ChannelResults::roughness_dw, "asper", "asper",
     "roughness_dw", "mean_asper", "roughness_dw_mean_asper",
     "Daniel and Weber roughness (0.2 s frames every 0.1 s)", "R", "mean over frames", false},
    {Metric::tonality_aures, Analysis::tonality_aures, &ChannelResults::tonality_aures, "tu", "tu",
     "tonality_aures", "mean_tu", "tonality_aures_mean_tu",
     "Aures tonality (0.25 s frames every 0.125 s)", "T", "mean over frames", false},
    {Metric::tonality_ecma, Analysis::tonality_ecma, &ChannelResults::tonality_ecma, "tu", "tu_HMS",
     "tonality_ecma", "representative_tu", "tonality_ecma_tu", "ECMA-418-2 tonality", "T",
     "mean, t >= 0.3 s, T > 0.02 tu_HMS", true},
    {Metric::roughness_ecma, Analysis::roughness_ecma, &ChannelResults::roughness_ecma, "asper",
     "asper_HMS", "roughness_ecma", "representative_asper", "roughness_ecma_asper",
     "ECMA-418-2 roughness", "R", "90th percentile, t >= 0.3 s", false},
};

// The framed metric of an analysis; null for the two loudness analyses.
const FramedMetric *framed_metric(Analysis analysis);

// The result record of an analysis inside a channel's results.
AnalysisStatus &status_of(Analysis analysis, ChannelResults &results);

// The message for a library status of an analysis of `count` samples.
std::string status_message(Analysis analysis, int status, std::size_t count);

// "WHAT failed: MESSAGE (library status N)".
std::string library_failure(const std::string &what, int status);

// "TITLE needs at least ...; the sound lasts ..." for `count` samples.
std::string too_short_message(Analysis analysis, std::size_t count);

// The shortest signal each analysis accepts, in 48 kHz samples.
std::size_t minimum_samples(Analysis analysis);

// The time in seconds that a frame of an analysis stands for: the instant
// of a time-varying loudness or ECMA-418-2 frame, the centre of a Daniel
// and Weber or Aures frame; counted from `origin_s`, the time in the file
// of the first analysed sample.
double frame_time_s(Analysis analysis, std::size_t frame, double origin_s = 0.0);

// The same instant as frame_time_s, in 48 kHz samples from the first
// analysed sample.
std::size_t frame_time_samples(Analysis analysis, std::size_t frame);

}  // namespace pq::cli
