#include "metrics.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "psyquant.h"
#include "summaries.h"

namespace pq::cli {

namespace {

struct MetricNames {
  Metric metric;
  const char *key;
  const char *title;
};
constexpr MetricNames kMetricNames[kMetricCount] = {
    {Metric::loudness, "loudness", "ISO 532-1 loudness"},
    {Metric::sharpness, "sharpness", "DIN 45692 sharpness"},
    {Metric::roughness_dw, "roughness-dw", "Daniel and Weber roughness"},
    {Metric::tonality_aures, "tonality-aures", "Aures tonality"},
    {Metric::tonality_ecma, "tonality-ecma", "ECMA-418-2 tonality"},
    {Metric::roughness_ecma, "roughness-ecma", "ECMA-418-2 roughness"},
};

// Per analysis: title; shortest input in 48 kHz samples (the library's
// limits); frame step and the offset of the frame's time, in samples;
// working memory in bytes per input sample and run time in seconds per
// minute of sound on one core (both measured on a 60 s recording, for
// scheduling only).
struct AnalysisFacts {
  Analysis analysis;
  const char *title;
  std::size_t minimum_samples;
  std::size_t frame_step_samples;
  std::size_t frame_time_offset_samples;
  double bytes_per_sample;
  double seconds_per_minute;
};
constexpr AnalysisFacts kAnalysisFacts[kAnalysisCount] = {
    {Analysis::loudness_stationary, "ISO 532-1 stationary loudness", 256, 0, 0, 16.0, 0.2},
    {Analysis::loudness_time, "ISO 532-1 time-varying loudness", 1, 96, 0, 64.0, 0.3},
    {Analysis::roughness_dw, "Daniel and Weber roughness", 9600, 4800, 4800, 16.0, 7.4},
    {Analysis::tonality_aures, "Aures tonality", 12000, 6000, 6000, 16.0, 0.6},
    {Analysis::tonality_ecma, "ECMA-418-2 tonality", 14592, 256, 0, 560.0, 41.0},
    {Analysis::roughness_ecma, "ECMA-418-2 roughness", 15360, 960, 0, 64.0, 11.0},
};

const AnalysisFacts &facts_of(Analysis analysis) {
  return kAnalysisFacts[static_cast<std::size_t>(analysis)];
}

std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", seconds);
  return text;
}

std::string too_short_message(Analysis analysis, std::size_t count) {
  const std::size_t needed = facts_of(analysis).minimum_samples;
  return std::string(facts_of(analysis).title) + " needs at least " +
         seconds_text(static_cast<double>(needed) / PQ_SAMPLE_RATE) + " (" +
         std::to_string(needed) + " samples at 48 kHz); the sound lasts " +
         seconds_text(static_cast<double>(count) / PQ_SAMPLE_RATE);
}

std::string library_failure(const char *what, pq_status status) {
  return std::string(what) + " failed: " + pq_status_string(status) + " (library status " +
         std::to_string(status) + ")";
}

std::string status_message(Analysis analysis, pq_status status, std::size_t count) {
  if (status == PQ_ERR_INPUT_TOO_SHORT) return too_short_message(analysis, count);
  std::string text = library_failure(facts_of(analysis).title, status);
  // ISO 532-1 loudness is not defined for third-octave levels above 120 dB
  // in the bands from 25 Hz to 250 Hz; the Aures tonality, which measures
  // the loudness of its frames, fails on such frames as a whole.
  if (status == PQ_ERR_INVALID_ARGUMENT && analysis == Analysis::loudness_stationary) {
    text += "; a third-octave band from 25 Hz to 250 Hz above 120 dB is outside the method";
  }
  if (status == PQ_ERR_NUMERICAL && analysis == Analysis::tonality_aures) {
    text += "; a frame with a third-octave band from 25 Hz to 250 Hz above 120 dB ends it so";
  }
  return text;
}

// Records a failure; returns true when `status` is a failure.
bool failed(pq_status status, Analysis analysis, std::size_t count, AnalysisStatus &outcome) {
  if (status == PQ_OK) return false;
  outcome.error = status_message(analysis, status, count);
  return true;
}

void run_stationary(const std::vector<double> &x, const RunOptions &options,
                    StationaryLoudnessResult &result) {
  result.specific.assign(PQ_BARK_POINTS, 0.0);
  const pq_status status =
      pq_loudness_stationary(x.data(), x.size(), PQ_SAMPLE_RATE, options.sound_field,
                             &result.loudness_sone, result.specific.data(), PQ_BARK_POINTS);
  if (failed(status, Analysis::loudness_stationary, x.size(), result.status)) return;
  result.loudness_level_phon = loudness_level_phon(result.loudness_sone);
  if (options.with_sharpness) {
    double sharpness = 0.0;
    const pq_status sharpness_status =
        pq_sharpness_din(result.specific.data(), PQ_BARK_POINTS, &sharpness);
    if (sharpness_status != PQ_OK) {
      result.status.error = library_failure("DIN 45692 sharpness", sharpness_status);
      return;
    }
    result.sharpness_acum = sharpness;
  }
}

void run_time_loudness(const std::vector<double> &x, const RunOptions &options,
                       TimeLoudnessResult &result) {
  size_t frames = 0;
  pq_status status = pq_loudness_time_frame_count(x.size(), PQ_SAMPLE_RATE, &frames);
  if (failed(status, Analysis::loudness_time, x.size(), result.status)) return;
  result.loudness_sone.assign(frames, 0.0);
  result.specific.assign(frames * PQ_BARK_POINTS, 0.0);
  status = pq_loudness_time(x.data(), x.size(), PQ_SAMPLE_RATE, options.sound_field,
                            result.loudness_sone.data(), result.loudness_sone.size(),
                            result.specific.data(), result.specific.size(), &frames);
  if (failed(status, Analysis::loudness_time, x.size(), result.status)) return;
  const MeanAndMaximum summary = mean_and_maximum(result.loudness_sone);
  result.maximum_sone = summary.maximum;
  result.maximum_frame = summary.at_frame;
  result.n5_sone = exceeded_percent_of_time(result.loudness_sone, 5.0);
  result.n10_sone = exceeded_percent_of_time(result.loudness_sone, 10.0);
  if (options.with_sharpness) {
    result.sharpness_acum.assign(frames, 0.0);
    for (std::size_t f = 0; f < frames; ++f) {
      const pq_status sharpness_status = pq_sharpness_din(
          result.specific.data() + f * PQ_BARK_POINTS, PQ_BARK_POINTS, &result.sharpness_acum[f]);
      if (sharpness_status != PQ_OK) {
        result.status.error = library_failure(
            ("DIN 45692 sharpness of 2 ms frame " + std::to_string(f)).c_str(), sharpness_status);
        return;
      }
    }
    result.mean_sharpness_acum = mean_and_maximum(result.sharpness_acum).mean;
  }
  if (!options.keep_series) std::vector<double>().swap(result.specific);
}

void run_framed(Analysis analysis, const std::vector<double> &x, const RunOptions &options,
                FramedResult &result) {
  const bool roughness = analysis == Analysis::roughness_dw;
  size_t frames = 0;
  pq_status status = roughness ? pq_roughness_frame_count(x.size(), PQ_SAMPLE_RATE, &frames)
                               : pq_tonality_frame_count(x.size(), PQ_SAMPLE_RATE, &frames);
  if (failed(status, analysis, x.size(), result.status)) return;
  result.values.assign(frames, 0.0);
  status = roughness ? pq_roughness_dw(x.data(), x.size(), PQ_SAMPLE_RATE, result.values.data(),
                                       result.values.size(), &frames)
                     : pq_tonality_aures(x.data(), x.size(), PQ_SAMPLE_RATE, options.sound_field,
                                         result.values.data(), result.values.size(), &frames);
  if (failed(status, analysis, x.size(), result.status)) return;
  const MeanAndMaximum summary = mean_and_maximum(result.values);
  result.mean = summary.mean;
  result.maximum = summary.maximum;
  result.maximum_frame = summary.at_frame;
}

void run_ecma_tonality(const std::vector<double> &x, const RunOptions &options,
                       EcmaTonalityResult &result) {
  size_t frames = 0;
  pq_status status = pq_ecma_tonal_frame_count(x.size(), PQ_SAMPLE_RATE, &frames);
  if (failed(status, Analysis::tonality_ecma, x.size(), result.status)) return;
  const std::size_t plane_size = PQ_ECMA_BANDS * frames;
  result.planes.assign(PQ_ECMA_TONAL_PLANES * plane_size, 0.0);
  status = pq_ecma_tonal_analysis(x.data(), x.size(), PQ_SAMPLE_RATE, options.sound_field,
                                  result.planes.data(), result.planes.size(), &frames);
  if (failed(status, Analysis::tonality_ecma, x.size(), result.status)) return;
  result.frames = frames;
  result.tonality_tu.resize(frames);
  result.frequency_hz.resize(frames);
  const double *tonality_plane = result.planes.data() + PQ_ECMA_SPECIFIC_TONALITY * plane_size;
  const double *frequency_plane = result.planes.data() + PQ_ECMA_TONAL_FREQUENCY * plane_size;
  for (std::size_t f = 0; f < frames; ++f) {
    const FrameTonality frame = frame_tonality(tonality_plane + PQ_ECMA_BANDS * f,
                                               frequency_plane + PQ_ECMA_BANDS * f);
    result.tonality_tu[f] = frame.tonality_tu;
    result.frequency_hz[f] = frame.frequency_hz;
  }
  result.representative_tu = ecma_representative_tonality(result.tonality_tu);
  const MeanAndMaximum summary = mean_and_maximum(result.tonality_tu);
  result.maximum_tu = summary.maximum;
  result.maximum_frame = summary.at_frame;
  result.maximum_frequency_hz = result.frequency_hz[summary.at_frame];
  if (!options.keep_series) std::vector<double>().swap(result.planes);
}

void run_ecma_roughness(const std::vector<double> &x, const RunOptions &options,
                        EcmaRoughnessResult &result) {
  size_t frames = 0;
  pq_status status = pq_ecma_roughness_frame_count(x.size(), PQ_SAMPLE_RATE, &frames);
  if (failed(status, Analysis::roughness_ecma, x.size(), result.status)) return;
  result.specific.assign(PQ_ECMA_BANDS * frames, 0.0);
  status = pq_roughness_ecma(x.data(), x.size(), PQ_SAMPLE_RATE, options.sound_field,
                             result.specific.data(), result.specific.size(), &frames);
  if (failed(status, Analysis::roughness_ecma, x.size(), result.status)) return;
  result.frames = frames;
  result.roughness_asper.resize(frames);
  for (std::size_t s = 0; s < frames; ++s) {
    result.roughness_asper[s] = frame_roughness(result.specific.data() + PQ_ECMA_BANDS * s);
  }
  result.representative_asper = ecma_representative_roughness(result.roughness_asper);
  const MeanAndMaximum summary = mean_and_maximum(result.roughness_asper);
  result.maximum_asper = summary.maximum;
  result.maximum_frame = summary.at_frame;
  if (!options.keep_series) std::vector<double>().swap(result.specific);
}

AnalysisStatus &status_of(Analysis analysis, ChannelResults &results) {
  switch (analysis) {
    case Analysis::loudness_stationary: return results.stationary.status;
    case Analysis::loudness_time: return results.time.status;
    case Analysis::roughness_dw: return results.roughness_dw.status;
    case Analysis::tonality_aures: return results.tonality_aures.status;
    case Analysis::tonality_ecma: return results.tonality_ecma.status;
    case Analysis::roughness_ecma: return results.roughness_ecma.status;
  }
  return results.stationary.status;
}

}  // namespace

const char *metric_key(Metric metric) { return kMetricNames[static_cast<std::size_t>(metric)].key; }

const char *metric_title(Metric metric) {
  return kMetricNames[static_cast<std::size_t>(metric)].title;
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

double analysis_bytes_per_sample(Analysis analysis) { return facts_of(analysis).bytes_per_sample; }

double analysis_cost_per_sample(Analysis analysis) {
  return facts_of(analysis).seconds_per_minute / (60.0 * PQ_SAMPLE_RATE);
}

std::size_t minimum_samples(Analysis analysis) { return facts_of(analysis).minimum_samples; }

double frame_time_s(Analysis analysis, std::size_t frame) {
  const AnalysisFacts &facts = facts_of(analysis);
  const std::size_t sample = facts.frame_step_samples * frame + facts.frame_time_offset_samples;
  return static_cast<double>(sample) / PQ_SAMPLE_RATE;
}

void run_analysis(Analysis analysis, const std::vector<double> &pressure_pa,
                  const RunOptions &options, ChannelResults &results) {
  AnalysisStatus &outcome = status_of(analysis, results);
  outcome.ran = true;
  if (pressure_pa.size() < minimum_samples(analysis)) {
    outcome.error = too_short_message(analysis, pressure_pa.size());
    return;
  }
  try {
    switch (analysis) {
      case Analysis::loudness_stationary:
        run_stationary(pressure_pa, options, results.stationary);
        break;
      case Analysis::loudness_time: run_time_loudness(pressure_pa, options, results.time); break;
      case Analysis::roughness_dw:
        run_framed(analysis, pressure_pa, options, results.roughness_dw);
        break;
      case Analysis::tonality_aures:
        run_framed(analysis, pressure_pa, options, results.tonality_aures);
        break;
      case Analysis::tonality_ecma:
        run_ecma_tonality(pressure_pa, options, results.tonality_ecma);
        break;
      case Analysis::roughness_ecma:
        run_ecma_roughness(pressure_pa, options, results.roughness_ecma);
        break;
    }
  } catch (const std::bad_alloc &) {
    outcome.error = std::string(analysis_title(analysis)) + " failed: out of memory";
  }
}

}  // namespace pq::cli
