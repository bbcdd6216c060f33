#include "metrics.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "psyquant.h"
#include "summaries.h"

namespace pq::cli {

namespace {

// Per metric: its key, its title and the standard or model, with its
// edition, that it follows.
struct MetricNames {
  Metric metric;
  const char *key;
  const char *title;
  const char *standard;
};
constexpr MetricNames kMetricNames[kMetricCount] = {
    {Metric::loudness, "loudness", "ISO 532-1 loudness", "ISO 532-1:2017"},
    {Metric::sharpness, "sharpness", "DIN 45692 sharpness", "DIN 45692:2009"},
    {Metric::roughness_dw, "roughness-dw", "Daniel and Weber roughness", "Daniel and Weber 1997"},
    {Metric::tonality_aures, "tonality-aures", "Aures tonality", "Aures 1985"},
    {Metric::tonality_ecma, "tonality-ecma", "ECMA-418-2 tonality", "ECMA-418-2:2025"},
    {Metric::roughness_ecma, "roughness-ecma", "ECMA-418-2 roughness", "ECMA-418-2:2025"},
};

// Per analysis: title; frame step and the offset of the frame's time, in
// samples; a weight for sharing the cores: the run time in seconds per
// minute of sound on one core (measured on a 60 s recording), except for the
// ECMA-418-2 tonality (27 s measured), raised because its frame stage runs
// in time order and it gains least from more cores (60 s stereo with every
// metric on 15 cores: 11.0 s with 27, 10.3 s with 45).
struct AnalysisFacts {
  Analysis analysis;
  const char *title;
  std::size_t frame_step_samples;
  std::size_t frame_time_offset_samples;
  double seconds_per_minute;
};
constexpr AnalysisFacts kAnalysisFacts[kAnalysisCount] = {
    {Analysis::loudness_stationary, "ISO 532-1 stationary loudness", 0, 0, 0.08},
    {Analysis::loudness_time, "ISO 532-1 time-varying loudness", 96, 0, 0.43},
    {Analysis::roughness_dw, "Daniel and Weber roughness", 4800, 4800, 5.1},
    {Analysis::tonality_aures, "Aures tonality", 6000, 6000, 0.54},
    {Analysis::tonality_ecma, "ECMA-418-2 tonality", 256, 0, 45.0},
    {Analysis::roughness_ecma, "ECMA-418-2 roughness", 960, 0, 7.4},
};

const AnalysisFacts &facts_of(Analysis analysis) {
  return kAnalysisFacts[static_cast<std::size_t>(analysis)];
}

std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", seconds);
  return text;
}

}  // namespace

std::string too_short_message(Analysis analysis, std::size_t count) {
  const std::size_t needed = minimum_samples(analysis);
  return std::string(facts_of(analysis).title) + " needs at least " +
         seconds_text(static_cast<double>(needed) / PQ_SAMPLE_RATE) + " (" +
         std::to_string(needed) + " samples at 48 kHz); the sound lasts " +
         seconds_text(static_cast<double>(count) / PQ_SAMPLE_RATE);
}

std::string library_failure(const std::string &what, int status) {
  return std::string(what) + " failed: " + pq_status_string(status) + " (library status " +
         std::to_string(status) + ")";
}

// The same words as the Python package's.
constexpr const char *kLowBandAbove120Db =
    "a third-octave band from 25 Hz to 250 Hz lies above 120 dB SPL, beyond the ISO 532-1 model";

std::string status_message(Analysis analysis, int status, std::size_t count) {
  if (status == PQ_ERR_INPUT_TOO_SHORT) return too_short_message(analysis, count);
  std::string text = library_failure(facts_of(analysis).title, status);
  // ISO 532-1 loudness is not defined for third-octave levels above 120 dB
  // in the bands from 25 Hz to 250 Hz; the Aures tonality, which measures
  // the loudness of its frames, fails on such frames as a whole.
  if (status == PQ_ERR_INVALID_ARGUMENT && analysis == Analysis::loudness_stationary) {
    text += std::string("; ") + kLowBandAbove120Db;
  }
  if (status == PQ_ERR_NUMERICAL && analysis == Analysis::tonality_aures) {
    text += std::string("; a frame where ") + kLowBandAbove120Db;
  }
  return text;
}

AnalysisStatus &status_of(Analysis analysis, ChannelResults &results) {
  if (analysis == Analysis::loudness_time) return results.time.status;
  if (const FramedMetric *framed = framed_metric(analysis)) return (results.*framed->result).status;
  return results.stationary.status;
}

const FramedMetric *framed_metric(Analysis analysis) {
  for (const FramedMetric &framed : kFramedMetrics) {
    if (framed.analysis == analysis) return &framed;
  }
  return nullptr;
}

const char *metric_key(Metric metric) { return kMetricNames[static_cast<std::size_t>(metric)].key; }

const char *metric_title(Metric metric) {
  return kMetricNames[static_cast<std::size_t>(metric)].title;
}

const char *metric_standard(Metric metric) {
  return kMetricNames[static_cast<std::size_t>(metric)].standard;
}

std::optional<Metric> metric_from_key(const std::string &key) {
  for (const auto &names : kMetricNames) {
    if (key == names.key) return names.metric;
  }
  return std::nullopt;
}

const char *analysis_title(Analysis analysis) { return facts_of(analysis).title; }

std::vector<Analysis> analyses_for(const MetricSet &metrics) {
  std::vector<Analysis> analyses;
  if (metrics.has(Metric::tonality_ecma)) analyses.push_back(Analysis::tonality_ecma);
  if (metrics.has(Metric::roughness_ecma)) analyses.push_back(Analysis::roughness_ecma);
  if (metrics.has(Metric::tonality_aures)) analyses.push_back(Analysis::tonality_aures);
  if (metrics.has(Metric::roughness_dw)) analyses.push_back(Analysis::roughness_dw);
  if (metrics.has(Metric::loudness) || metrics.has(Metric::sharpness)) {
    analyses.push_back(Analysis::loudness_time);
    analyses.push_back(Analysis::loudness_stationary);
  }
  return analyses;
}

double analysis_cost_per_sample(Analysis analysis) {
  return facts_of(analysis).seconds_per_minute / (60.0 * PQ_SAMPLE_RATE);
}

std::size_t minimum_samples(Analysis analysis) {
  // The analyses are numbered as the library's metrics.
  size_t samples = 0;
  pq_metric_shortest_signal(static_cast<pq_metric>(analysis), &samples);
  return samples;
}

std::size_t frame_step_samples(Analysis analysis) { return facts_of(analysis).frame_step_samples; }

std::size_t frame_time_samples(Analysis analysis, std::size_t frame) {
  const AnalysisFacts &facts = facts_of(analysis);
  return facts.frame_step_samples * frame + facts.frame_time_offset_samples;
}

double frame_time_s(Analysis analysis, std::size_t frame, double origin_s) {
  return origin_s + static_cast<double>(frame_time_samples(analysis, frame)) / PQ_SAMPLE_RATE;
}

}  // namespace pq::cli
