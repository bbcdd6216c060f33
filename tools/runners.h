// The runners: one per analysis and channel. A runner takes the channel's
// 48 kHz pressure in chunks, feeds the library, hands every frame to a
// listener as soon as it is final, keeps only the per-frame totals that the
// summaries need, and at the end forms the summaries.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "metrics.h"

namespace pq::cli {

// Receives the frames of one channel's analyses as they become final (the
// CSV writer, the live display). Each analysis calls only its own methods,
// from the thread that runs it.
class FrameListener {
 public:
  virtual ~FrameListener() = default;
  // Time-varying loudness from frame `first` on: per frame the total in
  // sone, the sharpness in acum (null when not asked for) and the 240-value
  // pattern.
  virtual void loudness_frames(std::size_t /*first*/, const double * /*loudness*/,
                               const double * /*sharpness*/, const double * /*patterns*/,
                               std::size_t /*count*/) {}
  // Stationary loudness: the 240-value pattern.
  virtual void stationary_pattern(const double * /*pattern*/) {}
  // Daniel and Weber roughness or Aures tonality: one value per frame.
  virtual void framed_values(Analysis /*analysis*/, std::size_t /*first*/,
                             const double * /*values*/, std::size_t /*count*/) {}
  // ECMA-418-2 tonality: per frame a record of 5 planes of 53 bands, the
  // time-dependent tonality and its tonal frequency.
  virtual void ecma_tonality_frames(std::size_t /*first*/, const double * /*records*/,
                                    const double * /*tonality*/, const double * /*frequency*/,
                                    std::size_t /*count*/) {}
  // ECMA-418-2 roughness: per frame 53 specific values and their total.
  virtual void ecma_roughness_frames(std::size_t /*first*/, const double * /*specific*/,
                                     const double * /*roughness*/, std::size_t /*count*/) {}
  // The analysis failed after some of its frames were delivered: they do
  // not stand.
  virtual void analysis_failed(Analysis /*analysis*/) {}
};

struct RunOptions {
  int sound_field = 0;  // PQ_FIELD_FREE or PQ_FIELD_DIFFUSE
  bool with_sharpness = false;
  int threads = 0;  // worker threads the library's analyser may start
  // Percentages of the time (--percentiles) at which the exceeded values of
  // each series are reported; none when not asked for.
  std::vector<double> percents;
  // Samples the signal will have, when known: the series are sized for it
  // at once instead of growing by doubling.
  std::size_t expected_samples = 0;
};

class MetricRunner {
 public:
  virtual ~MetricRunner() = default;
  // Adds the next `count` samples (Pa, 48 kHz). Does nothing once the
  // analysis has failed.
  virtual void push(const double *pressure_pa, std::size_t count) = 0;
  // Ends the signal and forms the summaries.
  virtual void finish() = 0;
  // True once the analysis has failed; the reason is in its status.
  virtual bool failed() const = 0;
  // Samples pushed so far.
  virtual std::size_t samples() const = 0;
};

// A runner of `analysis` writing into `results` (which must outlive it);
// `listener` may be null.
std::unique_ptr<MetricRunner> make_runner(Analysis analysis, const RunOptions &options,
                                          ChannelResults &results, FrameListener *listener);

}  // namespace pq::cli
