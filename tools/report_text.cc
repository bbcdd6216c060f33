// The readable table of one sound.
#include <cstdio>
#include <string>

#include "psyquant.h"
#include "report.h"

namespace pq::cli {

namespace {

// Minimum width of the label column. A shorter label is padded on the right, so "N    stationary"
// with its 15 characters gets 23 blanks; a longer one is not cut and pushes the value to the
// right.
constexpr int kLabelWidth = 38;

// Four significant digits, trailing zeros kept so that columns line up.
std::string value_text(double value) {
  char text[32];
  // The # flag is what keeps the trailing zeros: 12.3 prints as "12.30" and 0.5 as "0.5000". It
  // also keeps a bare point, so 1234 prints as "1234.", and larger values switch to an exponent,
  // as in 123456 to "1.235e+05".
  std::snprintf(text, sizeof text, "%#.4g", value);
  return text;
}

void row(std::FILE *out, const char *label, double value, const char *unit,
         const std::string &remark = "") {
  // The unit is padded to six characters only when a remark follows it, so that remarks line up
  // and rows without one end right after the unit.
  if (remark.empty()) {
    std::fprintf(out, "    %-*s %10s %s\n", kLabelWidth, label, value_text(value).c_str(), unit);
  } else {
    std::fprintf(out, "    %-*s %10s %-6s %s\n", kLabelWidth, label, value_text(value).c_str(),
                 unit, remark.c_str());
  }
}

void not_computed(std::FILE *out, const std::string &error) {
  std::fprintf(out, "    not computed: %s\n", error.c_str());
}

// Turns a frame index into a remark for the maximum rows. The time depends on the analysis as well
// as the index, and `origin_s` is the start time of the channel's results, passed on to
// frame_time_s.
std::string at_time(Analysis analysis, std::size_t frame, double origin_s) {
  char text[48];
  std::snprintf(text, sizeof text, "at %.3f s", frame_time_s(analysis, frame, origin_s));
  return text;
}

// Rows of the values of a series exceeded for the chosen percentages of
// the time: "N1   exceeded 1 % of the time".
void exceeded_rows(std::FILE *out, const char *symbol, const std::vector<double> &percents,
                   const std::vector<double> &values, const char *unit) {
  // Percentages and values are paired by index. The loop stops at the shorter list, so a missing
  // value drops its row instead of being read past the end, and empty percentages print nothing.
  for (std::size_t i = 0; i < percents.size() && i < values.size(); ++i) {
    char label[96];
    char name[32];
    // %g drops needless decimals: 5 gives "N5" and 2.5 gives "N2.5". The name is then padded to
    // four characters, which keeps "exceeded" in one column for both.
    std::snprintf(name, sizeof name, "%s%g", symbol, percents[i]);
    std::snprintf(label, sizeof label, "%-4s exceeded %g %% of the time", name, percents[i]);
    row(out, label, values[i], unit);
  }
}

// The stationary and the time-varying part each have their own status, so one can print its values
// while the other prints why it was not computed.
void print_loudness(std::FILE *out, const ChannelResults &r, const Settings &settings) {
  std::fprintf(out, "  ISO 532-1 loudness, %s field\n",
               settings.sound_field == PQ_FIELD_DIFFUSE ? "diffuse" : "free");
  if (r.stationary.status.error.empty()) {
    char phon[48];
    std::snprintf(phon, sizeof phon, "%.2f phon", r.stationary.loudness_level_phon);
    row(out, "N    stationary", r.stationary.loudness_sone, "sone", phon);
  } else {
    not_computed(out, r.stationary.status.error);
  }
  if (r.time.status.error.empty()) {
    row(out, "Nmax time-varying, maximum", r.time.maximum_sone, "sone",
        at_time(Analysis::loudness_time, r.time.maximum_frame, r.start_s));
    // N5 and N10 are the default rows. Chosen percentages replace them rather than add to them:
    // with 1 alone, only N1 is printed.
    if (settings.percents.empty()) {
      row(out, "N5   exceeded 5 % of the time", r.time.n5_sone, "sone");
      row(out, "N10  exceeded 10 % of the time", r.time.n10_sone, "sone");
    } else {
      exceeded_rows(out, "N", settings.percents, r.time.loudness_exceeded, "sone");
    }
  } else {
    not_computed(out, r.time.status.error);
  }
}

// Sharpness has no result of its own: it is read from the two loudness results, so an error of
// either loudness calculation shows up here too.
void print_sharpness(std::FILE *out, const ChannelResults &r, const Settings &settings) {
  std::fprintf(out, "  DIN 45692 sharpness\n");
  // There are three outcomes: a value prints its row, an error prints its reason, and a
  // calculation that succeeded without a sharpness value prints nothing.
  if (r.stationary.status.error.empty() && r.stationary.sharpness_acum) {
    row(out, "S    of the stationary pattern", *r.stationary.sharpness_acum, "acum");
  } else if (!r.stationary.status.error.empty()) {
    not_computed(out, r.stationary.status.error);
  }
  if (r.time.status.error.empty()) {
    row(out, "S    mean over the 2 ms patterns", r.time.mean_sharpness_acum, "acum");
    // Without chosen percentages this adds no rows; sharpness has no default ones as loudness
    // does.
    exceeded_rows(out, "S", settings.percents, r.time.sharpness_exceeded, "acum");
  } else {
    not_computed(out, r.time.status.error);
  }
}

// Prints any metric described by a FramedMetric entry. The entry supplies heading, symbol, labels
// and unit, and `r` the numbers, so the metrics share this one layout.
void print_framed(std::FILE *out, const FramedMetric &framed, const FramedResult &r,
                  const Settings &settings, double origin_s) {
  std::fprintf(out, "  %s\n", framed.heading);
  if (framed.metric == Metric::roughness_dw) std::fprintf(out, "    (%s)\n", kDanielWeberDomain);
  if (!r.status.error.empty()) {
    not_computed(out, r.status.error);
    return;
  }
  const std::string representative_label =
      std::string(framed.symbol) + "    " + framed.representative_label;
  const std::string max_label = std::string(framed.symbol) + "max maximum";
  std::string remark = at_time(framed.analysis, r.maximum_frame, origin_s);
  // Tonal metrics also name the frequency at the maximum, which turns the remark into, say, "at
  // 1.250 s, 440.0 Hz".
  if (framed.has_tonal_frequency) {
    char frequency[32];
    std::snprintf(frequency, sizeof frequency, ", %.1f Hz", r.maximum_frequency_hz);
    remark += frequency;
  }
  row(out, representative_label.c_str(), r.representative, framed.label_unit);
  row(out, max_label.c_str(), r.maximum, framed.label_unit, remark);
  exceeded_rows(out, framed.symbol, settings.percents, r.exceeded, framed.label_unit);
}

std::string sound_heading(const SoundReport &report, const ChannelReport &channel) {
  char text[1024];
  // A built-in sound is described without channel, file format or file rate. Both forms are cut at
  // 1023 characters by the buffer, so a very long label shortens the heading.
  if (report.builtin) {
    std::snprintf(text, sizeof text, "%s: %s, %.3f s", report.label.c_str(),
                  report.description.c_str(), report.analysed_seconds);
    return text;
  }
  std::string rate;
  char buffer[128];
  if (report.resampled) {
    std::snprintf(buffer, sizeof buffer, "%d Hz resampled to 48000 Hz", report.file_rate_hz);
  } else {
    std::snprintf(buffer, sizeof buffer, "%d Hz", report.file_rate_hz);
  }
  rate = buffer;
  std::snprintf(text, sizeof text, "%s, channel %d of %d: %s, %s, %.3f s analysed from %.3f s",
                report.label.c_str(), channel.number, report.file_channels, report.format.c_str(),
                rate.c_str(), report.analysed_seconds, report.start_s);
  return text;
}

}  // namespace

std::string calibration_text(const SoundReport &report) {
  if (report.builtin) return "built-in sound, generated in pascals";
  return describe_calibration(report.calibration);
}

void print_text_report(std::FILE *out, const SoundReport &report, const Settings &settings) {
  // A report with an error prints nothing here, not even the binaural part at the end.
  if (!report.error.empty()) return;
  for (const ChannelReport &channel : report.channels) {
    std::fprintf(out, "%s\n", sound_heading(report, channel).c_str());
    std::fprintf(out, "  calibration: %s\n", calibration_text(report).c_str());
    // A failed channel does not stop the others. Its message ends with the blank line that
    // otherwise closes a channel's block, because `continue` skips that one.
    if (!channel.error.empty()) {
      std::fprintf(out, "  not analysed: %s\n\n", channel.error.c_str());
      continue;
    }
    if (channel.levels) {
      // The six entries are printed by position, so their order must match the names in the format
      // string.
      const auto &l = *channel.levels;
      std::fprintf(
          out,
          "  level: LZeq %.1f, LAeq %.1f, LCeq %.1f, LAFmax %.1f, LASmax %.1f, LZpeak %.1f "
          "dB SPL\n",
          l[0], l[1], l[2], l[3], l[4], l[5]);
    }
    const ChannelResults &r = channel.results;
    const MetricSet &m = settings.metrics;
    if (m.has(Metric::loudness)) print_loudness(out, r, settings);
    if (m.has(Metric::sharpness)) print_sharpness(out, r, settings);
    // The ECMA-418-2 roughness, which holds for any sound, before the
    // Daniel and Weber roughness.
    for (const Metric metric : {Metric::roughness_ecma, Metric::roughness_dw,
                                Metric::tonality_aures, Metric::tonality_ecma}) {
      // The outer list alone fixes the printed order; this inner loop only looks up the matching
      // entry, so kFramedMetrics may be in any order.
      for (const FramedMetric &framed : kFramedMetrics) {
        if (framed.metric == metric && m.has(metric)) {
          // `framed.result` is a pointer to a member of ChannelResults and selects the result that
          // belongs to this metric.
          print_framed(out, framed, r.*framed.result, settings, r.start_s);
        }
      }
    }
    if (m.has(Metric::tonality_ecma)) print_ecma_loudness(out, r);
    std::fprintf(out, "\n");
  }
  print_binaural(out, report);
}

}  // namespace pq::cli
