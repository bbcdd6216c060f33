#include "analysis.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include "builtin_sounds.h"
#include "byte_stream.h"
#include "core_budget.h"
#include "ecma_loudness.h"
#include "live_meter.h"
#include "measurement_facts.h"
#include "psyquant.h"
#include "report.h"
#include "resampler.h"
#include "runners.h"
#include "sound_input.h"
#include "sound_stream.h"

namespace pq::cli {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kTickInterval = std::chrono::milliseconds(200);
constexpr auto kLiveInterval = std::chrono::seconds(1);  // of the running values
constexpr std::size_t kBlocksAhead = 8;                  // blocks read ahead of the slowest runner
constexpr std::size_t kShortestBlockFrames = 4096;
constexpr double kStreamingAnalysisBytes = 64.0 * 1024 * 1024;  // for admitting sounds
// The range of levels in which the loudness, roughness and tonality models
// hold (dB SPL): LZeq within the first two, LZpeak below the third.
constexpr double kLowestModelLevelDb = PQ_MODEL_LOWEST_LZEQ_DB;
constexpr double kHighestModelLevelDb = PQ_MODEL_HIGHEST_LZEQ_DB;
constexpr double kHighestModelPeakDb = PQ_MODEL_HIGHEST_LZPEAK_DB;

// Samples of all channels in one block read, at most (a block is shorter
// than a second when a file has many channels).
constexpr std::size_t kLargestBlockSamples = std::size_t{1} << 20;

// Working memory of one channel's analyses.
double channel_memory_bytes(const MetricSet &metrics) {
  return kStreamingAnalysisBytes * static_cast<double>(analyses_for(metrics).size());
}

double memory_limit_bytes(const Settings &settings) {
  return settings.memory_limit_bytes ? *settings.memory_limit_bytes : default_memory_budget_bytes();
}

// One block of a sound: the 48 kHz pressure of every channel (empty for a
// channel that is not analysed).
struct Block {
  // Indexed like SoundJob::channels_, not by channel number. A failed channel leaves an empty
  // vector, so the indices of the others hold.
  std::vector<std::vector<double>> channels;
};

// The blocks of a sound between its reader and its runners. The reader
// waits while it is kBlocksAhead blocks ahead of the slowest runner.
class BlockQueue {
 public:
  // Consumers are known by the indices 0 to consumers - 1. Their counters are absolute block
  // numbers and never start over.
  explicit BlockQueue(std::size_t consumers) : next_(consumers, 0) {}

  void publish(std::shared_ptr<const Block> block) {
    std::unique_lock<std::mutex> lock(mutex_);
    // With the slowest runner still on block 0, blocks 0 to 7 go through and the ninth waits until
    // that runner is done with block 0. This bounds the memory of a long sound.
    changed_.wait(lock, [&] { return produced_ - slowest() < kBlocksAhead; });
    blocks_.push_back(std::move(block));
    ++produced_;
    changed_.notify_all();
  }

  void end() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Blocks already published are still handed out, as take() looks at the counter before it
    // gives up. Without this call the runners would wait forever after the last block.
    ended_ = true;
    changed_.notify_all();
  }

  // The next block for a consumer; null after the last.
  std::shared_ptr<const Block> take(std::size_t consumer) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return next_[consumer] < produced_ || ended_; });
    // Taking does not advance the counter; done() does. So each take that yields a block needs one
    // done() after it, or the same block comes again.
    if (next_[consumer] >= produced_) return nullptr;
    // Turns the absolute number into a place in the deque: with first_ at 5, block 7 is
    // blocks_[2].
    return blocks_[next_[consumer] - first_];
  }

  void done(std::size_t consumer) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++next_[consumer];
    // Drops the blocks that all consumers have passed. A runner further ahead changes nothing here
    // until the slowest one catches up.
    while (!blocks_.empty() && slowest() > first_) {
      blocks_.pop_front();
      ++first_;
    }
    // The reader and the runners wait on the same condition variable, so all are woken and each
    // checks its own condition.
    changed_.notify_all();
  }

 private:
  std::size_t slowest() const {
    // Without consumers nothing lags behind, so publish() never waits.
    return next_.empty() ? produced_ : *std::min_element(next_.begin(), next_.end());
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::shared_ptr<const Block>> blocks_;
  std::size_t first_ = 0;  // index of blocks_.front()
  std::size_t produced_ = 0;
  std::vector<std::size_t> next_;
  bool ended_ = false;
};

// Hands every frame to two listeners.
class TeeListener final : public FrameListener {
 public:
  // Either pointer may be null: the first one is when no CSV directory is set. Neither is owned,
  // so both listeners must outlive this object.
  TeeListener(FrameListener *first, FrameListener *second) : first_(first), second_(second) {}
  void loudness_frames(std::size_t a, const double *b, const double *c, const double *d,
                       std::size_t e) override {
    for (FrameListener *l : {first_, second_})
      if (l) l->loudness_frames(a, b, c, d, e);
  }
  void stationary_pattern(const double *pattern) override {
    for (FrameListener *l : {first_, second_})
      if (l) l->stationary_pattern(pattern);
  }
  void framed_values(Analysis a, std::size_t b, const double *c, std::size_t d) override {
    for (FrameListener *l : {first_, second_})
      if (l) l->framed_values(a, b, c, d);
  }
  void ecma_tonality_frames(std::size_t a, const double *b, const double *c, const double *d,
                            std::size_t e) override {
    for (FrameListener *l : {first_, second_})
      if (l) l->ecma_tonality_frames(a, b, c, d, e);
  }
  void ecma_roughness_frames(std::size_t a, const double *b, const double *c,
                             std::size_t d) override {
    for (FrameListener *l : {first_, second_})
      if (l) l->ecma_roughness_frames(a, b, c, d);
  }
  void analysis_failed(Analysis analysis) override {
    for (FrameListener *l : {first_, second_})
      if (l) l->analysis_failed(analysis);
  }

 private:
  FrameListener *first_;
  FrameListener *second_;
};

// The cores each analysis of a sound may hold while it computes, the same
// for each channel: the sound's cores split by the analyses' costs, rounded
// down, and the cores left over handed out by the largest remainders, one
// per channel. So the costly analyses of every channel can hold their cores
// at once instead of taking turns. Each analysis gets at least one core: the
// cheap ones hold theirs only for the moments their pushes take.
unsigned cores_for(Analysis analysis, unsigned sound_cores, std::size_t channels,
                   const std::vector<Analysis> &analyses) {
  // Returning here also keeps the division by the total below from meeting a total of zero
  // channels.
  if (sound_cores <= 1 || channels == 0) return 1;
  double total = 0.0;
  for (Analysis a : analyses) total += analysis_cost_per_sample(a);
  // Example with costs 5, 2 and 1, two channels and 8 cores: the total is 16, the shares are 2.5,
  // 1 and 0.5, and rounding down gives 2, 1 and 0, so 6 cores are given.
  total *= static_cast<double>(channels);
  std::vector<double> shares;
  std::vector<unsigned> cores;
  std::size_t given = 0;
  for (Analysis a : analyses) {
    shares.push_back(static_cast<double>(sound_cores) * analysis_cost_per_sample(a) / total);
    cores.push_back(static_cast<unsigned>(std::floor(shares.back())));
    given += cores.back() * channels;
  }
  std::vector<std::size_t> by_remainder(analyses.size());
  for (std::size_t k = 0; k < by_remainder.size(); ++k) by_remainder[k] = k;
  // Stable, so equal remainders keep the order of the list. set_up_channels() and run_runner()
  // work the split out separately and must get the same answer.
  std::stable_sort(by_remainder.begin(), by_remainder.end(), [&](std::size_t x, std::size_t y) {
    return shares[x] - cores[x] > shares[y] - cores[y];
  });
  for (std::size_t k : by_remainder) {
    // An extra core goes to all channels or to none. In the example the first analysis rises to 3,
    // which makes 8 given, and the next one would need 10.
    if (given + channels > sound_cores) break;
    ++cores[k];
    given += channels;
  }
  for (std::size_t k = 0; k < analyses.size(); ++k) {
    // The third analysis of the example is lifted from 0 to 1, so the sum over all runners can
    // exceed sound_cores.
    if (analyses[k] == analysis) return std::clamp(cores[k], 1u, sound_cores);
  }
  return 1;
}

// The rate is that of the file, not the analysis rate, because samples are checked before
// conversion: index 72000 at 48 kHz reads as 1.500000 s.
std::string non_finite_message(int channel, std::size_t index, int rate_hz) {
  char text[200];
  std::snprintf(text, sizeof text,
                "channel %d: non-finite sample (NaN or infinity) at %.6f s (sample %zu); "
                "channel not analysed",
                channel, static_cast<double>(index) / static_cast<double>(rate_hz), index);
  return text;
}

// One sound from opening to its report, on its own thread; its runners
// each on a thread of their own.
class SoundJob {
 public:
  // Most arguments are kept as references, so settings, source, report, budget and paths must
  // outlive the job and must not move.
  SoundJob(const Settings &settings, SoundSource &source, SoundReport &report, CoreBudget &budget,
           const std::vector<std::string> &protected_paths, unsigned sound_cores)
      : settings_(settings),
        source_(source),
        report_(report),
        budget_(budget),
        protected_paths_(protected_paths),
        sound_cores_(sound_cores),
        started_(Clock::now()) {}

  void run() {
    try {
      run_steps();
    } catch (const std::bad_alloc &) {
      report_.error = "out of memory while reading";
      report_.channels.clear();
    }
    // Set last, after the final write to the report, because analyse_sounds() takes it as the sign
    // that the thread can be joined.
    done_ = true;
  }

  bool done() const { return done_; }

  // Where the sound stands; with `live`, also the running values since the
  // previous live call.
  SoundProgress progress(bool live) {
    SoundProgress progress;
    progress.label = source_label();  // report_.label is written by the job's thread
    progress.elapsed_s = std::chrono::duration<double>(Clock::now() - started_).count();
    std::lock_guard<std::mutex> lock(progress_mutex_);
    if (!runners_started_) return progress;
    double cost = 0.0;
    double done_cost = 0.0;
    std::size_t slowest = std::numeric_limits<std::size_t>::max();
    for (const auto &channel : channels_) {
      for (std::size_t k = 0; k < channel->runners.size(); ++k) {
        const Analysis analysis = analyses_[k];
        const double weight = analysis_cost_per_sample(analysis);
        const std::size_t pushed = channel->pushed[k].load();
        cost += weight;
        if (channel->finished[k].load()) {
          done_cost += weight;
        } else if (expected_samples_ > 0) {
          done_cost += weight * std::min(0.99, static_cast<double>(pushed) /
                                                   static_cast<double>(expected_samples_));
        }
        slowest = std::min(slowest, pushed);
      }
    }
    progress.pass = pass_ + 1;
    progress.passes = passes_;
    if (expected_samples_ > 0 && cost > 0.0) {
      progress.fraction =
          (static_cast<double>(pass_) + done_cost / cost) / static_cast<double>(passes_);
    }
    if (slowest != std::numeric_limits<std::size_t>::max()) {
      progress.seconds_analysed = static_cast<double>(slowest) / kAnalysisRateHz;
    }
    progress.live = live;
    if (!live) return progress;
    progress.channels.swap(last_lines_of_passes_);
    take_live_lines(progress.channels);
    return progress;
  }

 private:
  struct Channel {
    ChannelReport *report = nullptr;
    std::size_t index = 0;  // among the channels read
    StreamResampler resampler;
    std::unique_ptr<CsvChannelWriter> csv;
    std::unique_ptr<LiveMeter> live;   // with --follow
    std::unique_ptr<EarListener> ear;  // ECMA-418-2 loudness, binaural share
    std::unique_ptr<TeeListener> ear_tee;
    std::unique_ptr<TeeListener> tee;
    std::vector<std::unique_ptr<MetricRunner>> runners;
    std::unique_ptr<std::atomic<std::size_t>[]> pushed;
    std::unique_ptr<std::atomic<bool>[]> finished;
    std::atomic<bool> failed{false};
    pq_sound_level_analyser *level = nullptr;
    bool level_failed = false;
    // Sums of the calibrated samples as read, for the DC offset.
    double sample_sum = 0.0;
    double square_sum = 0.0;
    std::size_t sample_count = 0;
    ~Channel() { pq_sound_level_analyser_destroy(&level); }
  };

  std::string source_label() const {
    return source_.path.empty() ? source_.builtin_name : source_.path;
  }

  // Opens the sound and fills the report's description; false on failure.
  bool open() {
    if (source_.path.empty()) {
      report_.builtin = true;
      report_.label = source_.builtin_name;
      report_.description = builtin_description(source_.builtin_name);
      report_.format = "built-in, sound pressure in Pa";
      report_.file_rate_hz = kAnalysisRateHz;
      report_.file_channels = 1;
      builtin_ =
          std::make_unique<BuiltinSoundStream>(source_.builtin_name, settings_.generate_seconds);
      report_.file_seconds = static_cast<double>(builtin_->size()) / kAnalysisRateHz;
      channel_numbers_ = {1};
      stretch_frames_ = builtin_->size();
      return true;
    }
    report_.label = source_.path;
    report_.calibration = settings_.calibration;
    const bool standard_input = source_.path == kStandardInput;
    const std::string error =
        reader_->open(source_.path, settings_.read,
                      standard_input ? settings_.raw_input : std::optional<RawFormat>());
    const StreamInfo &info = reader_->info();
    report_.format = info.format;
    report_.file_rate_hz = info.sample_rate_hz;
    report_.file_channels = info.channel_count;
    if (info.sample_rate_hz > 0 && info.file_frames) {
      report_.file_seconds =
          static_cast<double>(*info.file_frames) / static_cast<double>(info.sample_rate_hz);
    }
    report_.warnings = reader_->warnings();
    if (!error.empty()) {
      report_.error = error;
      return false;
    }
    report_.start_s =
        static_cast<double>(info.first_frame) / static_cast<double>(info.sample_rate_hz);
    report_.resampled = info.sample_rate_hz != kAnalysisRateHz;
    channel_numbers_ = info.channel_numbers;
    stretch_frames_ = info.stretch_frames.value_or(0);
    return true;
  }

  // The channels of one pass: `count` of the channels read from `first` on.
  void set_up_channels(std::size_t first, std::size_t count) {
    channels_.clear();
    for (std::size_t c = first; c < first + count; ++c) {
      auto channel = std::make_unique<Channel>();
      channel->report = &report_.channels[c];
      channel->report->number = channel_numbers_[c];
      channel->report->results.start_s = report_.start_s;
      channel->index = c - first;
      if (report_.file_rate_hz != kAnalysisRateHz) {
        const std::string error = channel->resampler.start(report_.file_rate_hz);
        if (!error.empty()) fail_channel(*channel, error_in_channel(*channel, error));
      }
      if (settings_.csv_directory) {
        const std::string prefix =
            source_.csv_stem + ".ch" + std::to_string(channel->report->number);
        channel->csv = std::make_unique<CsvChannelWriter>(
            std::filesystem::path(*settings_.csv_directory), prefix, settings_.metrics,
            protected_paths_, report_.start_s, report_.csv_errors);
      }
      channel->ear = std::make_unique<EarListener>(channel->report->results.ecma_loudness,
                                                   binaural_.get(), static_cast<int>(c));
      if (settings_.follow) channel->live = std::make_unique<LiveMeter>(analyses_);
      channel->ear_tee = std::make_unique<TeeListener>(channel->live.get(), channel->ear.get());
      channel->tee = std::make_unique<TeeListener>(channel->csv.get(), channel->ear_tee.get());
      pq_stream_settings level_settings{};
      level_settings.sample_rate = PQ_SAMPLE_RATE;
      const pq_status level_status =
          pq_sound_level_analyser_create(&level_settings, &channel->level);
      if (level_status != PQ_OK) fail_level(*channel, level_status);
      RunOptions options;
      options.sound_field = settings_.sound_field;
      options.with_sharpness = settings_.metrics.has(Metric::sharpness);
      options.percents = settings_.percents;
      // A stream's header may promise more than comes: no sizing from it.
      options.expected_samples = reader_->info().stream ? 0 : expected_samples_;
      for (Analysis analysis : analyses_) {
        options.threads = static_cast<int>(cores_for(analysis, sound_cores_, count, analyses_) - 1);
        channel->runners.push_back(
            make_runner(analysis, options, channel->report->results, channel->tee.get()));
      }
      channel->pushed.reset(new std::atomic<std::size_t>[analyses_.size()]);
      channel->finished.reset(new std::atomic<bool>[analyses_.size()]);
      for (std::size_t k = 0; k < analyses_.size(); ++k) {
        channel->pushed[k] = 0;
        channel->finished[k] = false;
      }
      channels_.push_back(std::move(channel));
    }
  }

  std::string error_in_channel(const Channel &channel, const std::string &error) const {
    return "channel " + std::to_string(channel.report->number) + ": " + error;
  }

  void fail_level(Channel &channel, int status) {
    channel.level_failed = true;
    channel.report->level_error = library_failure("IEC 61672-1 sound level", status);
    if (status == PQ_ERR_NUMERICAL) {
      channel.report->level_error += "; the samples are so large that their squares overflow";
    }
  }

  // The levels of a channel once its signal has ended, and the warnings
  // when they lie where the models do not hold.
  void finish_level(Channel &channel) {
    // Called after the runners are joined, so no thread can still change the channel's state.
    if (channel.failed || channel.level_failed) return;
    pq_sound_levels levels{};
    const pq_status status = pq_sound_level_analyser_finish(channel.level, &levels);
    if (status != PQ_OK) {
      fail_level(channel, status);
      return;
    }
    ChannelReport &report = *channel.report;
    report.levels = {levels.lzeq,   levels.laeq,   levels.lceq,
                     levels.lafmax, levels.lasmax, levels.lzpeak};
    char text[200];
    // The limits themselves raise no warning: 120.0 dB passes and 120.1 dB does not.
    if (levels.lzeq < kLowestModelLevelDb || levels.lzeq > kHighestModelLevelDb) {
      std::snprintf(text, sizeof text,
                    "channel %d: LZeq %.1f dB SPL lies outside %g to %g dB SPL, where the "
                    "loudness, roughness and tonality models hold",
                    report.number, levels.lzeq, kLowestModelLevelDb, kHighestModelLevelDb);
      report.warnings.push_back(text);
    }
    // Judged apart from LZeq, so a channel can get both warnings: a short click may pass the peak
    // limit while the average stays low.
    if (levels.lzpeak > kHighestModelPeakDb) {
      std::snprintf(text, sizeof text,
                    "channel %d: LZpeak %.1f dB SPL lies above %g dB SPL, where the loudness, "
                    "roughness and tonality models hold",
                    report.number, levels.lzpeak, kHighestModelPeakDb);
      report.warnings.push_back(text);
    }
  }

  // A warning when the channel's mean (its DC offset) is more than
  // kLargestDcShareOfRms of its RMS (at 0.1 the offset holds 1 % of the
  // signal's power): the levels then measure the offset, and the loudness
  // models see a signal that no ear would.
  void check_dc_offset(Channel &channel) {
    if (channel.failed || channel.sample_count == 0) return;
    const double count = static_cast<double>(channel.sample_count);
    const double mean = channel.sample_sum / count;
    const double rms = std::sqrt(channel.square_sum / count);
    if (!(rms > 0.0) || !(std::fabs(mean) > kLargestDcShareOfRms * rms)) return;
    char text[300];
    std::snprintf(text, sizeof text,
                  "channel %d: a DC offset of %.3g Pa is %.0f %% of the signal's RMS (more than "
                  "%.0f %%): the levels and metrics include it; remove it (high-pass) first",
                  channel.report->number, mean, 100.0 * std::fabs(mean) / rms,
                  100.0 * kLargestDcShareOfRms);
    channel.report->warnings.push_back(text);
  }

  void fail_channel(Channel &channel, const std::string &message) {
    // The exchange keeps the first error; later ones are dropped instead of overwriting the cause.
    if (channel.failed.exchange(true)) return;
    channel.report->error = message;
    channel.report->samples = 0;
  }

  void run_runner(Channel &channel, std::size_t k, std::size_t consumer) {
    MetricRunner &runner = *channel.runners[k];
    const unsigned cores = cores_for(analyses_[k], sound_cores_, channels_.size(), analyses_);
    while (std::shared_ptr<const Block> block = queue_->take(consumer)) {
      const std::vector<double> &x = block->channels[channel.index];
      if (!channel.failed && !x.empty()) {
        CoreLease lease(budget_, cores, runner.samples());
        runner.push(x.data(), x.size());
        channel.pushed[k] = runner.samples();
      }
      queue_->done(consumer);
    }
    if (!channel.failed && !sound_error_) {
      CoreLease lease(budget_, cores, runner.samples());
      runner.finish();
    }
    if (channel.live) channel.live->analysis_finished(analyses_[k]);
    channel.finished[k] = true;
  }

  // Reads the next block of the sound; false at its end.
  bool read_block(std::vector<std::vector<double>> &samples) {
    if (report_.builtin) {
      samples.resize(1);
      return builtin_->read(block_frames_, samples[0]) > 0;
    }
    return reader_->read(block_frames_, samples) > 0;
  }

  // Checks, calibrates and converts one block of a channel; appends the
  // 48 kHz pressure to `out`.
  void prepare(Channel &channel, std::vector<double> &samples, std::size_t first_frame,
               std::vector<double> &out) {
    if (channel.failed) return;
    const long long bad = first_non_finite(samples);
    if (bad >= 0) {
      fail_channel(channel, non_finite_message(channel.report->number,
                                               first_frame + static_cast<std::size_t>(bad),
                                               report_.file_rate_hz));
      return;
    }
    if (!report_.builtin) {
      channel.report->clipped_samples += count_full_scale_samples(samples, integer_bits_);
      scale_to_pascals(samples, report_.calibration.pa_per_unit);
    }
    for (double x : samples) {
      channel.sample_sum += x;
      channel.square_sum += x * x;
    }
    channel.sample_count += samples.size();
    if (report_.file_rate_hz == kAnalysisRateHz) {
      out.swap(samples);
    } else {
      const std::string error = channel.resampler.push(samples.data(), samples.size(), out);
      if (!error.empty()) fail_channel(channel, error_in_channel(channel, error));
    }
  }

  void deliver(std::shared_ptr<Block> block) {
    for (auto &channel : channels_) {
      std::vector<double> &x = block->channels[channel->index];
      if (channel->failed) {
        x.clear();
        continue;
      }
      channel->report->samples += x.size();
      if (!channel->level_failed && !x.empty()) {
        const pq_status status = pq_sound_level_analyser_push(channel->level, x.data(), x.size());
        if (status != PQ_OK) fail_level(*channel, status);
      }
      if (channel->live) channel->live->pressure(x.data(), x.size());
    }
    queue_->publish(std::move(block));
  }

  void read_all() {
    std::vector<std::vector<double>> samples;
    std::size_t first_frame = 0;
    for (;;) {
      auto block = std::make_shared<Block>();
      block->channels.resize(channels_.size());
      {
        CoreLease lease(budget_, 1, CoreBudget::kAheadOfAll);
        if (!read_block(samples)) break;
        const std::size_t frames = samples[0].size();
        for (auto &channel : channels_) {
          prepare(*channel, samples[channel->index], first_frame, block->channels[channel->index]);
        }
        first_frame += frames;
      }
      deliver(std::move(block));
      if (stop_requested()) break;
    }
    frames_read_ = first_frame;
    // The end of the conversion: the resamplers' tails.
    if (report_.file_rate_hz != kAnalysisRateHz) {
      auto block = std::make_shared<Block>();
      block->channels.resize(channels_.size());
      for (auto &channel : channels_) {
        if (channel->failed) continue;
        const std::string error = channel->resampler.finish(block->channels[channel->index]);
        if (!error.empty()) fail_channel(*channel, error_in_channel(*channel, error));
      }
      deliver(std::move(block));
    }
  }

  bool stop_requested() const { return settings_.stop_flag && settings_.stop_flag->load(); }

  void finish_reading() {
    if (report_.builtin) {
      report_.analysed_seconds = static_cast<double>(builtin_->size()) / kAnalysisRateHz;
      return;
    }
    const std::string error = reader_->finish();
    const StreamInfo &info = reader_->info();
    const double rate = static_cast<double>(info.sample_rate_hz);
    if (info.file_frames) report_.file_seconds = static_cast<double>(*info.file_frames) / rate;
    report_.warnings = reader_->warnings();
    report_.analysed_seconds = static_cast<double>(frames_read_) / rate;
    if (!error.empty()) {
      report_.error = error;
      sound_error_ = true;
    }
  }

  // --binaural: the combiner of the two ears, or the refusal of a sound
  // without exactly two channels; false when refused.
  bool start_binaural() {
    if (!settings_.binaural) return true;
    if (channel_numbers_.size() != 2) {
      report_.error = "--binaural needs a two-channel recording (left ear, right ear); it has " +
                      std::to_string(channel_numbers_.size()) + " channel" +
                      (channel_numbers_.size() == 1 ? "" : "s");
      return false;
    }
    binaural_ = std::make_unique<BinauralCombiner>();
    return true;
  }

  // The ECMA-418-2 loudness of a pass's channels, once its runners are done;
  // a failed ear fails the binaural values.
  void summarise_ecma_loudness_of_pass() {
    const bool with_tonality = settings_.metrics.has(Metric::tonality_ecma);
    for (auto &channel : channels_) {
      ChannelResults &r = channel->report->results;
      if (binaural_ && channel->failed) binaural_->fail(channel->report->error);
      if (!with_tonality || channel->failed || !r.tonality_ecma.status.error.empty()) continue;
      summarise_ecma_loudness(r.ecma_loudness);
    }
  }

  // The binaural values and the ECMA-418-2 loudness CSV, once every pass is
  // done.
  void conclude_ecma_loudness() {
    if (binaural_) report_.binaural = binaural_->finish();
    if (settings_.csv_directory && !sound_error_) {
      write_ecma_loudness_csv(*settings_.csv_directory, source_.csv_stem, report_, settings_,
                              protected_paths_);
    }
  }

  // Channels analysed at once: at most the sound's cores (-j), and no more
  // than the memory limit holds; the others in further passes over the file.
  // A stream is read once, so all its channels run in one pass, and so do
  // the two ears of a binaural recording, which are combined frame by frame.
  std::size_t channels_per_pass() const {
    const std::size_t all = channel_numbers_.size();
    if (report_.builtin || reader_->info().stream || binaural_) return all;
    const double per_channel = channel_memory_bytes(settings_.metrics);
    const double by_memory = std::floor(memory_limit_bytes(settings_) / per_channel);
    const std::size_t by_cores = std::max(1u, sound_cores_);
    const std::size_t most =
        by_memory < static_cast<double>(by_cores) ? static_cast<std::size_t>(by_memory) : by_cores;
    return std::clamp<std::size_t>(most, 1, std::max<std::size_t>(all, 1));
  }

  // Opens the file again for a further pass, reading only the pass's channels.
  bool reopen(std::size_t first, std::size_t count) {
    reader_ = std::make_unique<SoundReader>();
    const std::string error = reader_->open(source_.path, settings_.read, std::nullopt);
    if (!error.empty()) {
      report_.error = error;
      sound_error_ = true;
      return false;
    }
    reader_->keep_channels({channel_numbers_.begin() + static_cast<std::ptrdiff_t>(first),
                            channel_numbers_.begin() + static_cast<std::ptrdiff_t>(first + count)});
    return true;
  }

  void run_steps() {
    if (!open()) return;
    if (!start_binaural()) return;
    integer_bits_ = report_.builtin ? 0 : reader_->info().integer_bits;
    // Blocks of about a second, fewer frames when there are many channels.
    const std::size_t file_channels = static_cast<std::size_t>(std::max(1, report_.file_channels));
    block_frames_ = std::max<std::size_t>(
        kShortestBlockFrames, std::min<std::size_t>(static_cast<std::size_t>(report_.file_rate_hz),
                                                    kLargestBlockSamples / file_channels));
    analyses_ = analyses_for(settings_.metrics);
    if (stretch_frames_ > 0) {
      expected_samples_ = static_cast<std::size_t>(
          std::llround(static_cast<double>(stretch_frames_) * kAnalysisRateHz /
                       static_cast<double>(report_.file_rate_hz)));
    }
    report_.channels.resize(channel_numbers_.size());
    const std::size_t group = channels_per_pass();
    const std::size_t passes = (channel_numbers_.size() + group - 1) / group;
    {
      std::lock_guard<std::mutex> lock(progress_mutex_);
      passes_ = passes;
    }
    for (std::size_t pass = 0; pass < passes && !sound_error_; ++pass) {
      const std::size_t first = pass * group;
      const std::size_t count = std::min(group, channel_numbers_.size() - first);
      if (passes > 1) {
        if (pass > 0 && !reopen(first, count)) break;
        if (pass == 0) {
          reader_->keep_channels({channel_numbers_.begin(),
                                  channel_numbers_.begin() + static_cast<std::ptrdiff_t>(count)});
        }
      }
      run_pass(pass, first, count);
    }
    conclude_ecma_loudness();
    if (sound_error_) {
      report_.channels.clear();
      report_.csv_errors.clear();
    }
  }

  void run_pass(std::size_t pass, std::size_t first, std::size_t count) {
    {
      std::lock_guard<std::mutex> lock(progress_mutex_);
      runners_started_ = false;
      pass_ = pass;
    }
    set_up_channels(first, count);
    const std::size_t consumers = channels_.size() * analyses_.size();
    queue_ = std::make_unique<BlockQueue>(consumers);
    std::vector<std::thread> threads;
    threads.reserve(consumers);
    {
      std::lock_guard<std::mutex> lock(progress_mutex_);
      runners_started_ = true;
    }
    std::size_t consumer = 0;
    for (auto &channel : channels_) {
      for (std::size_t k = 0; k < analyses_.size(); ++k) {
        Channel *target = channel.get();
        const std::size_t id = consumer++;
        threads.emplace_back([this, target, k, id] { run_runner(*target, k, id); });
      }
    }
    read_all();
    finish_reading();
    queue_->end();
    for (auto &thread : threads) thread.join();
    conclude_pass();
    keep_last_lines();
  }

  // With --follow, the last lines of a pass's channels, for the display to
  // show once the channels have made way for the next pass's.
  void keep_last_lines() {
    std::lock_guard<std::mutex> lock(progress_mutex_);
    take_live_lines(last_lines_of_passes_);
  }

  // The new live lines of the channels analysed, with progress_mutex_ held.
  void take_live_lines(std::vector<LiveChannel> &lines) {
    for (const auto &channel : channels_) {
      if (!channel->live || channel->failed) continue;
      if (std::optional<LiveChannel> line =
              channel->live->take(channel->report->number, report_.start_s)) {
        lines.push_back(*line);
      }
    }
  }

  // The CSV files and the levels of a pass's channels once its runners are done.
  void conclude_pass() {
    summarise_ecma_loudness_of_pass();
    for (auto &channel : channels_) {
      finish_level(*channel);
      check_dc_offset(*channel);
      if (!channel->csv) continue;
      if (sound_error_ || channel->failed) {
        channel->csv->drop_all();
      } else {
        channel->csv->close(report_.csv_errors, report_.csv_written);
      }
    }
  }

  const Settings &settings_;
  SoundSource &source_;
  SoundReport &report_;
  CoreBudget &budget_;
  const std::vector<std::string> &protected_paths_;
  const unsigned sound_cores_;
  const Clock::time_point started_;
  std::unique_ptr<SoundReader> reader_ = std::make_unique<SoundReader>();
  std::unique_ptr<BuiltinSoundStream> builtin_;
  std::vector<int> channel_numbers_;
  std::size_t stretch_frames_ = 0;
  std::size_t expected_samples_ = 0;
  std::size_t block_frames_ = kShortestBlockFrames;
  std::size_t frames_read_ = 0;
  int integer_bits_ = 0;
  bool sound_error_ = false;
  std::vector<Analysis> analyses_;
  std::unique_ptr<BinauralCombiner> binaural_;  // declared before the channels that use it
  std::vector<std::unique_ptr<Channel>> channels_;
  std::unique_ptr<BlockQueue> queue_;
  std::mutex progress_mutex_;
  bool runners_started_ = false;
  std::size_t pass_ = 0;                           // the pass running, from 0
  std::size_t passes_ = 1;                         // passes over the file
  std::vector<LiveChannel> last_lines_of_passes_;  // not shown yet
  std::atomic<bool> done_{false};
};

// Rough working memory of a sound's analyses, for admitting sounds: the
// channels of one pass.
double memory_estimate(const Settings &settings, const SoundSource &source, unsigned sound_cores) {
  int channels = 1;
  // A stream is opened once only, by its reader.
  if (!source.path.empty() && !is_stream_input(source.path) && source.path != kStandardInput) {
    const int file_channels = channels_of_file(source.path);
    if (file_channels == 0) return 0.0;
    channels = settings.read.channel
                   ? 1
                   : std::min<int>(file_channels, static_cast<int>(std::max(1u, sound_cores)));
  }
  return channel_memory_bytes(settings.metrics) * channels;
}

}  // namespace

std::vector<std::string> metric_errors(const ChannelReport &channel, const MetricSet &metrics) {
  std::vector<std::string> errors;
  const ChannelResults &r = channel.results;
  auto add = [&errors](const AnalysisStatus &status) {
    if (status.ran && !status.error.empty()) errors.push_back(status.error);
  };
  // Loudness and sharpness share the same results, so either one brings in the errors of both the
  // stationary and the time-varying run.
  if (metrics.has(Metric::loudness) || metrics.has(Metric::sharpness)) {
    add(r.stationary.status);
    add(r.time.status);
  }
  for (const FramedMetric &framed : kFramedMetrics) {
    if (metrics.has(framed.metric)) add((r.*framed.result).status);
  }
  return errors;
}

std::vector<std::string> channel_remarks(const ChannelReport &channel) {
  std::vector<std::string> remarks;
  if (!channel.level_error.empty() && channel.error.empty()) remarks.push_back(channel.level_error);
  if (channel.clipped_samples > 0) {
    remarks.push_back(std::to_string(channel.clipped_samples) +
                      (channel.clipped_samples == 1 ? " sample" : " samples") +
                      " at digital full scale (clipped?)");
  }
  return remarks;
}

// Errors of the sound, a channel or a requested metric count. A failed sound level or CSV file
// does not make the sound fail here.
bool sound_failed(const SoundReport &report, const MetricSet &metrics) {
  if (!report.error.empty()) return true;
  for (const auto &channel : report.channels) {
    if (!channel.error.empty() || !metric_errors(channel, metrics).empty()) return true;
  }
  return false;
}

void analyse_sounds(const Settings &settings, std::vector<SoundSource> sources,
                    const std::vector<std::string> &protected_paths,
                    const std::function<void(SoundReport &)> &on_ready,
                    const std::function<void(const std::vector<SoundProgress> &)> &on_tick) {
  const std::size_t count = sources.size();
  const unsigned jobs = std::max(1u, settings.jobs);
  CoreBudget budget(jobs);
  const unsigned sound_cores =
      std::max(1u, jobs / static_cast<unsigned>(std::clamp<std::size_t>(count, 1, jobs)));
  const double memory_budget = memory_limit_bytes(settings);

  std::vector<SoundReport> reports(count);
  std::vector<std::unique_ptr<SoundJob>> jobs_of(count);
  std::vector<std::thread> threads(count);
  std::vector<double> memory(count, 0.0);
  std::mutex mutex;
  std::condition_variable changed;
  double memory_in_flight = 0.0;
  std::size_t running = 0;
  std::size_t next_start = 0;

  auto start_more = [&] {
    while (next_start < count && running < jobs) {
      const double estimate = memory_estimate(settings, sources[next_start], sound_cores);
      if (running > 0 && memory_in_flight + estimate > memory_budget) break;
      const std::size_t i = next_start++;
      memory[i] = estimate;
      memory_in_flight += estimate;
      ++running;
      jobs_of[i] = std::make_unique<SoundJob>(settings, sources[i], reports[i], budget,
                                              protected_paths, sound_cores);
      threads[i] = std::thread([&, i] {
        jobs_of[i]->run();
        std::lock_guard<std::mutex> lock(mutex);
        changed.notify_all();
      });
    }
  };

  std::size_t next_ready = 0;
  auto last_live = Clock::now();
  while (next_ready < count) {
    start_more();
    bool ready = false;
    {
      std::unique_lock<std::mutex> lock(mutex);
      ready = changed.wait_for(lock, kTickInterval, [&] { return jobs_of[next_ready]->done(); });
    }
    // Sounds may end in any order; each frees its share at once.
    for (std::size_t i = next_ready; i < next_start; ++i) {
      if (jobs_of[i] && jobs_of[i]->done() && threads[i].joinable()) {
        threads[i].join();
        memory_in_flight -= memory[i];
        --running;
      }
    }
    if (!ready) {
      const auto now = Clock::now();
      const bool live = settings.follow && now - last_live >= kLiveInterval;
      if (live) last_live = now;
      std::vector<SoundProgress> progress;
      for (std::size_t i = next_ready; i < next_start; ++i) {
        if (threads[i].joinable()) progress.push_back(jobs_of[i]->progress(live));
      }
      on_tick(progress);
      continue;
    }
    if (threads[next_ready].joinable()) {
      threads[next_ready].join();
      memory_in_flight -= memory[next_ready];
      --running;
    }
    // With --follow, the last running values: those of the input's end.
    if (settings.follow) on_tick({jobs_of[next_ready]->progress(true)});
    jobs_of[next_ready].reset();
    on_ready(reports[next_ready]);
    reports[next_ready] = SoundReport{};
    ++next_ready;
  }
}

}  // namespace pq::cli
