// The running values of one channel for --follow. Each analysis gives its
// frames at its own pace: the cheap ones run seconds ahead of the costly
// ones, and each frame comes some time after the samples it stands for.
// The meter holds the frames back, so that a line shows every analysis up
// to one instant, the latest that all of them have reached, together with
// the sound level of the samples up to that instant.
#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "metrics.h"
#include "runners.h"

namespace pq::cli {

// One line of the live display: the values of the stretch from the
// previous line's instant to `time_s`. The loudness and ECMA-418-2
// tonality are the largest of the stretch, Nmax the largest so far, the
// others the stretch's last frame's (or an earlier frame's, when the
// stretch holds none). Empty where no frame has come yet.
struct LiveChannel {
  int number = 0;
  double time_s = 0.0;            // in the file, as the report's times
  std::optional<double> lzeq_db;  // the stretch's equivalent level, no weighting
  std::optional<double> loudness_sone, loudness_max_sone, sharpness_acum, roughness_dw_asper,
      tonality_aures_tu, tonality_ecma_tu, roughness_ecma_asper;
};

class LiveMeter final : public FrameListener {
 public:
  // `analyses`: those that run on the channel.
  explicit LiveMeter(const std::vector<Analysis> &analyses);

  void loudness_frames(std::size_t first, const double *loudness, const double *sharpness,
                       const double *patterns, std::size_t count) override;
  void framed_values(Analysis analysis, std::size_t first, const double *values,
                     std::size_t count) override;
  void ecma_tonality_frames(std::size_t first, const double *records, const double *tonality,
                            const double *frequency, std::size_t count) override;
  void ecma_roughness_frames(std::size_t first, const double *specific, const double *roughness,
                             std::size_t count) override;
  void analysis_failed(Analysis analysis) override;

  // The channel's calibrated 48 kHz pressure, in order, as the analyses get it.
  void pressure(const double *samples, std::size_t count);

  // The analysis has given all its frames.
  void analysis_finished(Analysis analysis);

  // The next line, up to the latest instant that every analysis has
  // reached (the end of the signal once all have finished); empty while
  // that instant has not moved on since the previous line. `origin_s` is
  // the time in the file of the first analysed sample.
  std::optional<LiveChannel> take(int number, double origin_s);

 private:
  struct Frame {
    std::size_t at;  // instant, in samples
    double value;
    double second;  // the sharpness of a loudness frame
  };
  struct Track {
    bool running = false;  // frames may still come
    bool has_frames = false;
    std::size_t reached = 0;  // instant of the latest frame
    std::deque<Frame> frames;
  };

  void add(Analysis analysis, std::size_t first, const double *values, const double *second,
           std::size_t count);
  std::optional<std::size_t> instant() const;
  std::optional<double> level_up_to(std::size_t instant);
  void read_frames_up_to(std::size_t instant, bool all, LiveChannel &line);

  std::mutex mutex_;
  std::array<Track, kAnalysisCount> tracks_;
  bool with_sharpness_ = false;
  // Sums of squared pressure over consecutive stretches of kLevelStep
  // samples, from stretch `first_step_` on; the last one still filling.
  std::deque<double> step_squares_;
  std::size_t first_step_ = 0;
  std::size_t samples_ = 0;
  std::optional<std::size_t> shown_;  // instant of the previous line
  bool ended_ = false;                // the previous line was the last
  LiveChannel latest_;                // values that stand until a newer frame
};

}  // namespace pq::cli
