// The JSON document: every summary value, the settings and calibration
// used, and the library version. Doubles are written so that they read back
// to the same bits.
#include <cmath>

#include "psyquant.h"
#include "report.h"

namespace pq::cli {

namespace {

using nlohmann::json;

// Non-finite numbers have no JSON form; they become null.
json number(double value) { return std::isfinite(value) ? json(value) : json(nullptr); }

// Records how samples were turned into pascals. Each method adds the inputs it was given, and the
// factor itself follows for all of them after the switch. A built-in sound returns early with a
// factor of 1 and never reads report.calibration.
json calibration_json(const SoundReport &report) {
  const Calibration &c = report.calibration;
  json j;
  if (report.builtin) {
    j["method"] = "built-in";
    j["pa_per_unit"] = 1.0;
    return j;
  }
  switch (c.method) {
    case CalibrationMethod::samples_are_pascals:
      j["method"] = "none (samples are pascals)";
      break;
    case CalibrationMethod::full_scale_db:
      j["method"] = "full-scale-db";
      j["full_scale_db"] = c.full_scale_db;
      break;
    case CalibrationMethod::pa_per_unit:
      j["method"] = "pa-per-unit";
      break;
    case CalibrationMethod::calibrator_recording:
      j["method"] = "calibration-file";
      j["calibration_file"] = c.calibrator_file;
      j["calibration_channel"] = c.calibrator_channel;
      j["calibration_level_db"] = c.calibrator_level_db;
      j["calibrator_rms_units"] = c.calibrator_rms_units;
      break;
  }
  // Written for each method, so a reader can rescale samples without knowing how the factor was
  // obtained.
  j["pa_per_unit"] = c.pa_per_unit;
  return j;
}

// The doubled braces matter: a list holding one pair that starts with a string becomes an object
// with the key "error".
json error_json(const std::string &message) { return json{{"error", message}}; }

// The stationary and the time-varying results carry separate statuses, so one half can hold values
// while the other holds an error under its own key. The exceeded values are added later by
// channel_json.
json loudness_json(const ChannelResults &r, const Settings &settings) {
  json j;
  j["sound_field"] = settings.sound_field == PQ_FIELD_DIFFUSE ? "diffuse" : "free";
  if (r.stationary.status.error.empty()) {
    j["stationary_sone"] = number(r.stationary.loudness_sone);
    j["stationary_phon"] = number(r.stationary.loudness_level_phon);
  } else {
    j["stationary_error"] = r.stationary.status.error;
  }
  if (r.time.status.error.empty()) {
    j["frames"] = r.time.loudness_sone.size();
    j["max_sone"] = number(r.time.maximum_sone);
    // The maximum is stored as a frame index; its time depends on the frames of this analysis and
    // on where the analysed section starts.
    j["max_time_s"] = frame_time_s(Analysis::loudness_time, r.time.maximum_frame, r.start_s);
    j["n5_sone"] = number(r.time.n5_sone);
    j["n10_sone"] = number(r.time.n10_sone);
  } else {
    j["time_varying_error"] = r.time.status.error;
  }
  return j;
}

// Sharpness has no results of its own: both values come from the loudness results and share their
// errors. The stationary value is also optional, so it must be tested before it is read.
json sharpness_json(const ChannelResults &r) {
  json j;
  if (r.stationary.status.error.empty() && r.stationary.sharpness_acum) {
    j["stationary_acum"] = number(*r.stationary.sharpness_acum);
  } else {
    j["stationary_error"] = r.stationary.status.error;
  }
  if (r.time.status.error.empty()) {
    j["time_varying_mean_acum"] = number(r.time.mean_sharpness_acum);
  } else {
    j["time_varying_error"] = r.time.status.error;
  }
  return j;
}

// Serves all metrics in kFramedMetrics; the table row supplies the key names. A unit of "asper",
// for example, gives the key "max_asper". With an error the object holds nothing but the message.
json framed_json(const FramedMetric &framed, const FramedResult &r, double origin_s) {
  if (!r.status.error.empty()) return error_json(r.status.error);
  json j;
  j["frames"] = r.values.size();
  j[framed.representative_json] = number(r.representative);
  j[std::string("max_") + framed.unit] = number(r.maximum);
  if (framed.has_tonal_frequency) j["max_frequency_hz"] = number(r.maximum_frequency_hz);
  j["max_time_s"] = frame_time_s(framed.analysis, r.maximum_frame, origin_s);
  return j;
}

json levels_json(const ChannelReport &channel) {
  json j;
  j["standard"] = "IEC 61672-1:2013";
  if (!channel.levels) {
    j["error"] = channel.level_error;
    return j;
  }
  // Levels and keys are matched by index alone, so kLevelKeys must keep the order of the levels
  // and have at least as many entries.
  for (std::size_t i = 0; i < channel.levels->size(); ++i)
    j[kLevelKeys[i]] = number((*channel.levels)[i]);
  return j;
}

// The exceeded values of a series at the chosen percentages.
void add_exceeded(json &j, const char *prefix, const char *unit, const Settings &settings,
                  const std::vector<double> &values) {
  // values[i] belongs to percents[i], so both lists must keep the same order. The loop ends with
  // the shorter one, and without chosen percentages no key is added.
  for (std::size_t i = 0; i < settings.percents.size() && i < values.size(); ++i) {
    j[exceeded_key(prefix, settings.percents[i], unit)] = number(values[i]);
  }
}

// Builds the entry of one channel. A channel error ends it after the number and the sample counts;
// errors of single metrics stay inside their entries and are gathered again under "errors".
json channel_json(const ChannelReport &channel, const Settings &settings) {
  json j;
  j["channel"] = channel.number;
  j["samples_48k"] = channel.samples;
  j["clipped_samples"] = channel.clipped_samples;
  if (!channel.error.empty()) {
    j["error"] = channel.error;
    return j;
  }
  j["levels"] = levels_json(channel);
  j["warnings"] = channel.warnings;
  const ChannelResults &r = channel.results;
  const MetricSet &m = settings.metrics;
  // An explicit object, so that the key "metrics" holds {} and not null if no metric was selected.
  json metrics = json::object();
  if (m.has(Metric::loudness)) {
    // The reference refers to the entry stored in metrics, so add_exceeded extends that entry and
    // not a copy.
    json &loudness = metrics[metric_key(Metric::loudness)] = loudness_json(r, settings);
    if (r.time.status.error.empty()) {
      add_exceeded(loudness, "n", "sone", settings, r.time.loudness_exceeded);
    }
  }
  if (m.has(Metric::sharpness)) {
    json &sharpness = metrics[metric_key(Metric::sharpness)] = sharpness_json(r);
    if (r.time.status.error.empty()) {
      add_exceeded(sharpness, "s", "acum", settings, r.time.sharpness_exceeded);
    }
  }
  for (const FramedMetric &framed : kFramedMetrics) {
    if (!m.has(framed.metric)) continue;
    // The table row holds a pointer to a member of ChannelResults, which picks the result of this
    // metric. A further framed metric thus needs a table row and no new code in this loop.
    const FramedResult &result = r.*framed.result;
    json &entry = metrics[metric_key(framed.metric)] = framed_json(framed, result, r.start_s);
    if (result.status.error.empty()) {
      add_exceeded(entry, framed.key, framed.unit, settings, result.exceeded);
    }
  }
  // This loudness is not selected by itself: it comes with the ECMA tonality and is left out if
  // that failed. Its standard is already set by ecma_loudness_json.
  if (m.has(Metric::tonality_ecma) && r.tonality_ecma.status.error.empty()) {
    metrics["loudness_ecma"] = ecma_loudness_json(r);
  }
  // Each metric names the standard or model, with its edition, that it
  // follows.
  for (Metric metric : kAllMetrics) {
    // The test is needed because operator[] would otherwise create an entry for a metric that was
    // not selected.
    if (metrics.contains(metric_key(metric))) {
      metrics[metric_key(metric)]["standard"] = metric_standard(metric);
    }
  }
  j["metrics"] = metrics;
  j["errors"] = metric_errors(channel, m);
  return j;
}

// Null here means that the setting was not given, which keeps it apart from an explicit 0.
json optional_number(const std::optional<double> &value) {
  return value ? json(*value) : json(nullptr);
}

}  // namespace

// Builds the entry of one sound. The key "builtin" or "path" tells the two kinds apart, and only a
// file has a format.
json json_of_sound(const SoundReport &report, const Settings &settings) {
  json j;
  if (report.builtin) {
    j["builtin"] = report.label;
    j["description"] = report.description;
  } else {
    j["path"] = report.label;
    j["format"] = report.format;
  }
  j["sample_rate_hz"] = report.file_rate_hz;
  // Null means that the file was analysed at its own rate.
  j["resampled_to_hz"] = report.resampled ? json(48000) : json(nullptr);
  j["file_channels"] = report.file_channels;
  j["file_duration_s"] = report.file_seconds;
  j["start_s"] = report.start_s;
  j["analysed_duration_s"] = report.analysed_seconds;
  j["calibration"] = calibration_json(report);
  j["warnings"] = report.warnings;
  // A sound that failed keeps an empty "channels" array, so readers can loop over it without a
  // special case. It gets no binaural entry.
  if (!report.error.empty()) {
    j["error"] = report.error;
    j["channels"] = json::array();
    return j;
  }
  json channels = json::array();
  for (const ChannelReport &channel : report.channels) {
    channels.push_back(channel_json(channel, settings));
  }
  j["channels"] = channels;
  add_binaural_json(j, report);
  return j;
}

// Takes the finished sounds by value, so a caller can move them in; they are moved on into the
// document at the end.
json json_document(const Settings &settings, json sounds) {
  json document;
  document["program"] = "psyquant";
  document["library_version"] = pq_version_string();
  document["library_abi"] = pq_abi_version();
  json s;
  json metrics = json::array();
  // Going through kAllMetrics gives the order of that table, whatever the order in which the
  // metrics were chosen.
  for (Metric metric : kAllMetrics) {
    if (settings.metrics.has(metric)) metrics.push_back(metric_key(metric));
  }
  s["metrics"] = metrics;
  s["sound_field"] = settings.sound_field == PQ_FIELD_DIFFUSE ? "diffuse" : "free";
  s["channel"] = settings.read.channel ? json(*settings.read.channel) : json(nullptr);
  s["start_s"] = optional_number(settings.read.start_s);
  s["duration_s"] = optional_number(settings.read.duration_s);
  // Left out entirely if no percentages were chosen, unlike the optional settings above, which
  // become null.
  if (!settings.percents.empty()) s["percentiles"] = settings.percents;
  s["analysis_rate_hz"] = PQ_SAMPLE_RATE;
  s["resampler"] = "libsoxr, very high quality, linear phase";
  // Plain text for the reader that computes nothing, so it has to be changed together with the
  // calculations it describes. By the first rule 2 sone give 40 + 33.22 * 0.301 = 50.0 phon, and
  // 0.5 sone give 40 * 0.5005^0.35 = 31.4 phon.
  s["summary_rules"] = {
      {"loudness_level", "40 + 33.22 log10(N) for N >= 1 sone, 40 (N + 0.0005)^0.35 below"},
      {"n5_n10", "percentile 95 and 90 of the 2 ms frame loudness, linear interpolation"},
      {"sharpness", "of the stationary pattern; mean over the 2 ms time-varying patterns"},
      {"roughness_dw_tonality_aures", "mean and maximum over the frames"},
      {"tonality_ecma",
       "per frame the largest specific tonality over the bands; mean over frames at or after "
       "0.3 s whose value exceeds 0.02 tu (0 when none)"},
      {"roughness_ecma",
       "per frame half the sum of the 53 specific values; percentile 90 over frames at or "
       "after 0.3 s, linear interpolation"},
  };
  document["settings"] = s;
  document["sounds"] = std::move(sounds);
  return document;
}

}  // namespace pq::cli
