#include "analysis.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "builtin_sounds.h"
#include "sound_input.h"
#include "work_queue.h"

namespace pq::cli {

namespace {

constexpr auto kProgressInterval = std::chrono::milliseconds(200);
constexpr double kPreparationCost = 1e30;  // before anything else of its sound

// Shared state of one call. The counters are guarded by `mutex`; each task
// writes only the members of its own sound and channel.
struct Session {
  const Settings &settings;
  WorkQueue &queue;
  std::vector<SoundSource> sources;
  std::vector<SoundReport> reports;
  std::vector<std::size_t> outstanding;                       // tasks per sound
  std::vector<std::vector<std::size_t>> channel_outstanding;  // per sound, channel
  std::mutex mutex;
  std::condition_variable changed;
};

std::string channel_label(const SoundReport &report, const ChannelReport &channel) {
  if (report.file_channels <= 1) return report.label;
  return report.label + " ch" + std::to_string(channel.number);
}

void finish_task(Session &session, std::size_t sound) {
  std::lock_guard<std::mutex> lock(session.mutex);
  if (--session.outstanding[sound] == 0) session.changed.notify_all();
}

void add_metric_tasks(Session &session, std::size_t sound, std::size_t channel_index) {
  SoundReport &report = session.reports[sound];
  ChannelReport &channel = report.channels[channel_index];
  const std::vector<Analysis> analyses = analyses_for(session.settings.metrics);
  {
    std::lock_guard<std::mutex> lock(session.mutex);
    session.outstanding[sound] += analyses.size();
    session.channel_outstanding[sound][channel_index] = analyses.size();
  }
  RunOptions options;
  options.sound_field = session.settings.sound_field;
  options.with_sharpness = session.settings.metrics.has(Metric::sharpness);
  options.keep_series = session.settings.csv_directory.has_value();
  const double samples = static_cast<double>(channel.samples);
  for (Analysis analysis : analyses) {
    Task task;
    task.group = sound;
    task.cost = samples * analysis_cost_per_sample(analysis);
    task.memory_bytes = samples * analysis_bytes_per_sample(analysis);
    task.label = channel_label(report, channel) + " " + analysis_title(analysis);
    task.run = [&session, sound, channel_index, analysis, options] {
      ChannelReport &target = session.reports[sound].channels[channel_index];
      run_analysis(analysis, target.pressure_pa, options, target.results);
      bool last = false;
      {
        std::lock_guard<std::mutex> lock(session.mutex);
        last = --session.channel_outstanding[sound][channel_index] == 0;
      }
      if (last) std::vector<double>().swap(target.pressure_pa);
      finish_task(session, sound);
    };
    session.queue.add(std::move(task));
  }
}

// Checks a channel's samples, calibrates them and brings them to 48 kHz,
// then queues its analyses.
void prepare_channel(Session &session, std::size_t sound, std::size_t channel_index) {
  SoundReport &report = session.reports[sound];
  ChannelReport &channel = report.channels[channel_index];
  const long long bad = first_non_finite(channel.pressure_pa);
  if (bad >= 0) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "channel %d: non-finite sample (NaN or infinity) at %.6f s (sample %lld); "
                  "channel not analysed",
                  channel.number,
                  static_cast<double>(bad) / static_cast<double>(report.file_rate_hz), bad);
    channel.error = text;
    std::vector<double>().swap(channel.pressure_pa);
    return;
  }
  if (!report.builtin) scale_to_pascals(channel.pressure_pa, report.calibration.pa_per_unit);
  if (report.file_rate_hz != kAnalysisRateHz) {
    std::vector<double> resampled;
    const std::string error =
        resample_to_analysis_rate(channel.pressure_pa, report.file_rate_hz, resampled);
    if (!error.empty()) {
      channel.error = "channel " + std::to_string(channel.number) + ": " + error;
      std::vector<double>().swap(channel.pressure_pa);
      return;
    }
    channel.pressure_pa.swap(resampled);
  }
  channel.samples = channel.pressure_pa.size();
  add_metric_tasks(session, sound, channel_index);
}

void load_builtin(const Settings &settings, SoundSource &source, SoundReport &report) {
  report.builtin = true;
  report.label = source.builtin_name;
  report.description = builtin_description(source.builtin_name);
  report.format = "built-in, sound pressure in Pa";
  report.file_rate_hz = kAnalysisRateHz;
  report.file_channels = 1;
  ChannelReport channel;
  channel.number = 1;
  channel.pressure_pa = source.pressure_pa.empty()
                            ? generate_builtin_sound(source.builtin_name, settings.generate_seconds)
                            : std::move(source.pressure_pa);
  report.file_seconds = static_cast<double>(channel.pressure_pa.size()) / kAnalysisRateHz;
  report.analysed_seconds = report.file_seconds;
  report.channels.push_back(std::move(channel));
}

void load_file(const Settings &settings, const SoundSource &source, SoundReport &report) {
  report.label = source.path;
  report.calibration = settings.calibration;
  DecodedFile decoded;
  const std::string error = read_sound_file(source.path, settings.read, decoded);
  report.format = decoded.format;
  report.file_rate_hz = decoded.sample_rate_hz;
  report.file_channels = decoded.channel_count;
  if (decoded.sample_rate_hz > 0) {
    report.file_seconds =
        static_cast<double>(decoded.file_frames) / static_cast<double>(decoded.sample_rate_hz);
  }
  report.warnings = decoded.warnings;
  if (!error.empty()) {
    report.error = error;
    return;
  }
  const double rate = static_cast<double>(decoded.sample_rate_hz);
  report.start_s = static_cast<double>(decoded.first_frame) / rate;
  report.analysed_seconds = static_cast<double>(decoded.channels[0].size()) / rate;
  report.resampled = decoded.sample_rate_hz != kAnalysisRateHz;
  for (std::size_t k = 0; k < decoded.channels.size(); ++k) {
    ChannelReport channel;
    channel.number = decoded.channel_numbers[k];
    channel.clipped_samples = count_full_scale_samples(decoded.channels[k], decoded.integer_bits);
    channel.pressure_pa.swap(decoded.channels[k]);
    report.channels.push_back(std::move(channel));
  }
}

// Reads a file or makes a built-in sound, then queues one preparation per
// channel.
void load_sound(Session &session, std::size_t sound) {
  SoundSource &source = session.sources[sound];
  SoundReport &report = session.reports[sound];
  try {
    if (source.path.empty()) {
      load_builtin(session.settings, source, report);
    } else {
      load_file(session.settings, source, report);
    }
  } catch (const std::bad_alloc &) {
    report.error = "out of memory while reading";
    report.channels.clear();
  }
  {
    std::lock_guard<std::mutex> lock(session.mutex);
    session.channel_outstanding[sound].assign(report.channels.size(), 0);
    session.outstanding[sound] += report.channels.size();
  }
  for (std::size_t c = 0; c < report.channels.size(); ++c) {
    Task task;
    task.group = sound;
    task.cost = kPreparationCost;
    task.label = channel_label(report, report.channels[c]) + " preparing";
    task.run = [&session, sound, c] {
      try {
        prepare_channel(session, sound, c);
      } catch (const std::bad_alloc &) {
        session.reports[sound].channels[c].error = "out of memory while preparing the channel";
      }
      finish_task(session, sound);
    };
    session.queue.add(std::move(task));
  }
  finish_task(session, sound);
}

std::string progress_text(const WorkQueue &queue, std::chrono::steady_clock::time_point started) {
  std::size_t finished = 0;
  std::size_t added = 0;
  const std::vector<RunningTask> running = queue.running(finished, added);
  const auto now = std::chrono::steady_clock::now();
  char head[96];
  std::snprintf(head, sizeof head, "%.1f s, %zu/%zu done",
                std::chrono::duration<double>(now - started).count(), finished, added);
  std::string text = head;
  for (const RunningTask &task : running) {
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, " (%.1f s)",
                  std::chrono::duration<double>(now - task.started).count());
    text += "; " + task.label + elapsed;
  }
  return text;
}

}  // namespace

std::vector<std::string> metric_errors(const ChannelReport &channel, const MetricSet &metrics) {
  std::vector<std::string> errors;
  const ChannelResults &r = channel.results;
  auto add = [&errors](const AnalysisStatus &status) {
    if (status.ran && !status.error.empty()) errors.push_back(status.error);
  };
  if (metrics.has(Metric::loudness) || metrics.has(Metric::sharpness)) {
    add(r.stationary.status);
    add(r.time.status);
  }
  if (metrics.has(Metric::roughness_dw)) add(r.roughness_dw.status);
  if (metrics.has(Metric::tonality_aures)) add(r.tonality_aures.status);
  if (metrics.has(Metric::tonality_ecma)) add(r.tonality_ecma.status);
  if (metrics.has(Metric::roughness_ecma)) add(r.roughness_ecma.status);
  return errors;
}

bool sound_failed(const SoundReport &report, const MetricSet &metrics) {
  if (!report.error.empty()) return true;
  for (const auto &channel : report.channels) {
    if (!channel.error.empty() || !metric_errors(channel, metrics).empty()) return true;
  }
  return false;
}

void analyse_sounds(const Settings &settings, std::vector<SoundSource> sources,
                    const std::function<void(SoundReport &)> &on_ready,
                    const std::function<void(const std::string &progress)> &on_wait) {
  const auto started = std::chrono::steady_clock::now();
  WorkQueue queue(settings.jobs, default_memory_budget_bytes());
  Session session{settings, queue, std::move(sources), {}, {}, {}, {}, {}};
  const std::size_t count = session.sources.size();
  session.reports.resize(count);
  session.outstanding.assign(count, 1);
  session.channel_outstanding.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    Task task;
    task.group = i;
    task.cost = kPreparationCost;
    task.label = (session.sources[i].path.empty() ? session.sources[i].builtin_name
                                                  : session.sources[i].path) +
                 " reading";
    task.run = [&session, i] { load_sound(session, i); };
    queue.add(std::move(task));
  }
  for (std::size_t next = 0; next < count; ++next) {
    for (;;) {
      bool ready = false;
      {
        std::unique_lock<std::mutex> lock(session.mutex);
        ready = session.changed.wait_for(lock, kProgressInterval,
                                         [&] { return session.outstanding[next] == 0; });
      }
      if (ready) break;
      on_wait(progress_text(queue, started));
    }
    on_ready(session.reports[next]);
  }
  queue.wait_all();
}

}  // namespace pq::cli
