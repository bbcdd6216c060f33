/*
 * Holds back the frames of one channel's analyses and the energy of its samples, and gives them
 * out line by line up to an instant they share. The frame callbacks go through add(), which queues
 * each value with its instant, while pressure() sums squares per stretch. take() asks instant()
 * how far a line may reach, then drains the queues with read_frames_up_to() and the sums with
 * level_up_to(). One mutex guards this state; those three helpers take no lock and rely on take()
 * holding it.
 */
#include "live_meter.h"

#include <algorithm>
#include <cmath>

#include "calibration.h"
#include "psyquant.h"
#include "sound_input.h"

namespace pq::cli {

namespace {

// The level is summed over stretches of 10 ms, the resolution of a line's
// instant for it.
constexpr std::size_t kLevelStep = kAnalysisRateHz / 100;

std::size_t index_of(Analysis analysis) { return static_cast<std::size_t>(analysis); }

void raise(std::optional<double> &value, double candidate) {
  if (!value || candidate > *value) value = candidate;
}

}  // namespace

LiveMeter::LiveMeter(const std::vector<Analysis> &analyses) {
  for (Analysis analysis : analyses) {
    // An analysis without a frame step must not count as running: instant() would wait for its
    // first frame and hold back every line.
    if (frame_step_samples(analysis) > 0) tracks_[index_of(analysis)].running = true;
  }
}

void LiveMeter::add(Analysis analysis, std::size_t first, const double *values,
                    const double *second, std::size_t count) {
  if (count == 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  Track &track = tracks_[index_of(analysis)];
  if (!track.running) return;
  for (std::size_t f = 0; f < count; ++f) {
    // Without second values 0.0 fills the field, and with_sharpness_ keeps that filler from being
    // shown as a sharpness.
    track.frames.push_back(
        {frame_time_samples(analysis, first + f), values[f], second ? second[f] : 0.0});
  }
  if (second) with_sharpness_ = true;
  track.has_frames = true;
  track.reached = track.frames.back().at;
}

void LiveMeter::loudness_frames(std::size_t first, const double *loudness, const double *sharpness,
                                const double *, std::size_t count) {
  add(Analysis::loudness_time, first, loudness, sharpness, count);
}

void LiveMeter::framed_values(Analysis analysis, std::size_t first, const double *values,
                              std::size_t count) {
  add(analysis, first, values, nullptr, count);
}

void LiveMeter::ecma_tonality_frames(std::size_t first, const double *, const double *tonality,
                                     const double *, std::size_t count) {
  add(Analysis::tonality_ecma, first, tonality, nullptr, count);
}

void LiveMeter::ecma_roughness_frames(std::size_t first, const double *, const double *roughness,
                                      std::size_t count) {
  add(Analysis::roughness_ecma, first, roughness, nullptr, count);
}

void LiveMeter::analysis_failed(Analysis analysis) {
  std::lock_guard<std::mutex> lock(mutex_);
  Track &track = tracks_[index_of(analysis)];
  track.running = false;
  // A failed analysis loses the frames not yet shown, while a finished one keeps them for the next
  // lines. Neither holds instant() back any longer.
  track.frames.clear();
}

void LiveMeter::analysis_finished(Analysis analysis) {
  std::lock_guard<std::mutex> lock(mutex_);
  tracks_[index_of(analysis)].running = false;
}

void LiveMeter::pressure(const double *samples, std::size_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (std::size_t i = 0; i < count; ++i) {
    if (samples_ / kLevelStep >= first_step_ + step_squares_.size()) step_squares_.push_back(0.0);
    step_squares_.back() += samples[i] * samples[i];
    ++samples_;
  }
}

std::optional<std::size_t> LiveMeter::instant() const {
  // The slowest running analysis sets the instant, capped by the samples received. With 96000
  // samples in, loudness at 90000 and roughness at 48000, the result is 48000. A running analysis
  // without a frame yet means no instant at all.
  std::size_t reached = samples_;
  for (const Track &track : tracks_) {
    if (!track.running) continue;
    if (!track.has_frames) return std::nullopt;
    reached = std::min(reached, track.reached);
  }
  return reached;
}

std::optional<double> LiveMeter::level_up_to(std::size_t instant) {
  const bool to_the_end = instant >= samples_;
  // Before the end of the samples only whole stretches count. At 480 samples per stretch and 1500
  // samples in, instant 1000 gives end step 2: samples 0 to 959 are summed and the rest is left
  // for a later line.
  const std::size_t end_step = instant / kLevelStep + (to_the_end ? 1 : 0);
  const std::size_t steps =
      end_step > first_step_ ? std::min(step_squares_.size(), end_step - first_step_) : 0;
  if (steps == 0) return std::nullopt;
  double squares = 0.0;
  for (std::size_t s = 0; s < steps; ++s) squares += step_squares_[s];
  const std::size_t first_sample = first_step_ * kLevelStep;
  const std::size_t count = std::min((first_step_ + steps) * kLevelStep, samples_) - first_sample;
  step_squares_.erase(step_squares_.begin(), step_squares_.begin() + static_cast<long>(steps));
  first_step_ += steps;
  const double mean_square = squares / static_cast<double>(count);
  // Written so that zero and NaN both give the floor, as neither has a usable logarithm. A mean
  // square of 4 Pa² gives 10 log10(4 / 4e-10) = 100 dB.
  if (!(mean_square > 0.0)) return PQ_LEVEL_FLOOR_DB;
  const double level =
      10.0 * std::log10(mean_square / (kReferencePressurePa * kReferencePressurePa));
  return std::max(level, PQ_LEVEL_FLOOR_DB);
}

void LiveMeter::read_frames_up_to(std::size_t instant, bool all, LiveChannel &line) {
  for (std::size_t k = 0; k < kAnalysisCount; ++k) {
    std::deque<Frame> &frames = tracks_[k].frames;
    const auto analysis = static_cast<Analysis>(k);
    // Frames are removed as they are read, so each counts in one line only. Maxima of the stretch
    // go into the new line, while values that must outlive it go into latest_, from which take()
    // copies them. With `all`, frames past the instant are read too.
    for (; !frames.empty() && (all || frames.front().at <= instant); frames.pop_front()) {
      const Frame &frame = frames.front();
      switch (analysis) {
        case Analysis::loudness_time:
          raise(line.loudness_sone, frame.value);
          raise(latest_.loudness_max_sone, frame.value);
          if (with_sharpness_) latest_.sharpness_acum = frame.second;
          break;
        case Analysis::roughness_dw:
          latest_.roughness_dw_asper = frame.value;
          break;
        case Analysis::tonality_aures:
          latest_.tonality_aures_tu = frame.value;
          break;
        case Analysis::tonality_ecma:
          raise(line.tonality_ecma_tu, frame.value);
          break;
        case Analysis::roughness_ecma:
          latest_.roughness_ecma_asper = frame.value;
          break;
        case Analysis::loudness_stationary:
          break;
      }
    }
  }
}

std::optional<LiveChannel> LiveMeter::take(int number, double origin_s) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (ended_) return std::nullopt;
  const bool all = std::none_of(tracks_.begin(), tracks_.end(),
                                [](const Track &track) { return track.running; });
  const std::optional<std::size_t> reached = all ? samples_ : instant();
  if (!reached || *reached == 0) return std::nullopt;
  const bool pending = std::any_of(tracks_.begin(), tracks_.end(),
                                   [](const Track &track) { return !track.frames.empty(); });
  // Once all analyses have ended, frames may still be queued although the instant has not moved;
  // they get one last line. Otherwise nothing new can be shown, and if no analysis is running the
  // meter is closed.
  if (shown_ && *reached <= *shown_ && !(all && pending)) {
    ended_ = all;
    return std::nullopt;
  }
  LiveChannel line;
  read_frames_up_to(*reached, all, line);
  line.number = number;
  line.time_s = origin_s + static_cast<double>(*reached) / kAnalysisRateHz;
  line.lzeq_db = level_up_to(*reached);
  line.loudness_max_sone = latest_.loudness_max_sone;
  line.sharpness_acum = latest_.sharpness_acum;
  line.roughness_dw_asper = latest_.roughness_dw_asper;
  line.tonality_aures_tu = latest_.tonality_aures_tu;
  line.roughness_ecma_asper = latest_.roughness_ecma_asper;
  shown_ = std::max(*reached, shown_.value_or(0));
  ended_ = all;
  return line;
}

}  // namespace pq::cli
