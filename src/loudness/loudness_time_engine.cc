#include "loudness/loudness_time_engine.h"

#include <cmath>

#include "core/checks.h"
#include "core/constants.h"
#include "loudness/third_octave_filter.h"

namespace pq {
namespace {

// Bands from 1 kHz up smooth their power with the time constant of 1 kHz.
constexpr std::size_t kSmoothingReferenceBand = 16;
constexpr double kSmoothingMaxFrequencyHz = 1000.0;

// The smoothing of band b follows three first-order stages of time
// constant 2 / (3 f_b), f_b = min(1000 Hz * 10^((b - 16) / 10), 1000 Hz).
double smoothing_pole(std::size_t band) {
  const double exponent =
      (static_cast<double>(band) - static_cast<double>(kSmoothingReferenceBand)) / 10.0;
  const double frequency_hz =
      std::fmin(kSmoothingMaxFrequencyHz * std::pow(10.0, exponent), kSmoothingMaxFrequencyHz);
  const double tau_s = 2.0 / (3.0 * frequency_hz);
  return std::exp(-1.0 / (tau_s * kSampleRateHz));
}

// Runs the weighting over the same 24 samples, its input moving linearly
// from the previous total loudness to `total`.
void weight_total_loudness(double total, bool first, TemporalState &t) {
  WeightingState &w = t.weighting;
  const double p = t.previous_total;
  if (!first) {
    for (std::size_t j = 1; j < kDecimationSamples; ++j) {
      const double v =
          static_cast<double>(j) / static_cast<double>(kDecimationSamples) * (total - p) + p;
      // state * pole + input * gain between the points, gain * input +
      // pole * state at the point itself: the two orders fix the last bits.
      w.fast = w.fast * kFastWeightingPole + v * kFastWeightingGain;
      w.slow = w.slow * kSlowWeightingPole + v * kSlowWeightingGain;
    }
  }
  w.fast = kFastWeightingGain * total + kFastWeightingPole * w.fast;
  w.slow = kSlowWeightingGain * total + kSlowWeightingPole * w.slow;
  t.previous_total = total;
}

// Everything that happens at a decimation point: levels, core loudness,
// decay, total loudness and its weighting. `pattern` receives the pattern
// of this instant, unless it is null (between frames only the total is
// needed). Returns false on a non-finite value.
bool decimation_step(TimeLoudnessEngine &e, bool first, double *pattern) {
  double levels[kFilterBands];
  for (std::size_t b = 0; b < kFilterBands; ++b) {
    levels[b] = mean_square_to_level_db(e.bank.smoothed[2][b]);
  }
  double core[kCriticalBands];
  core_loudness_bands(levels, e.sound_field, e.threshold_factors, core);
  for (double value : core) {
    if (!is_finite_double(value)) return false;
  }
  double decayed[kCriticalBands];
  decay_core_loudness(e.temporal.decay, core, first, decayed);
  const double total = pattern != nullptr ? specific_loudness_slopes(decayed, pattern)
                                          : specific_loudness_total(decayed);
  weight_total_loudness(total, first, e.temporal);
  return is_finite_double(total) && is_finite_double(e.temporal.weighting.fast) &&
         is_finite_double(e.temporal.weighting.slow);
}

}  // namespace

void start_time_loudness_engine(TimeLoudnessEngine &engine, int sound_field) {
  for (std::size_t b = 0; b < kFilterBands; ++b) {
    const double pole = smoothing_pole(b);
    engine.poles.pole[b] = pole;
    engine.poles.complement[b] = 1.0 - pole;
  }
  make_threshold_factors(engine.threshold_factors);
  engine.sound_field = sound_field;
  restart_time_loudness_engine(engine);
}

void restart_time_loudness_engine(TimeLoudnessEngine &engine) {
  engine.bank = SmoothedBankState{};
  engine.temporal = TemporalState{};
  engine.samples = 0;
  engine.started = false;
}

std::size_t time_loudness_frames_of(const TimeLoudnessEngine &engine, std::size_t count) {
  if (count == 0) return 0;
  // The first frame instant at or after the next sample.
  const std::uint64_t next = engine.samples;
  const std::uint64_t first_instant =
      (next + kLoudnessFrameSamples - 1) / kLoudnessFrameSamples * kLoudnessFrameSamples;
  const std::uint64_t wait = first_instant - next;
  if (wait >= count) return 0;
  return static_cast<std::size_t>(1 + (count - 1 - wait) / kLoudnessFrameSamples);
}

pq_status run_time_loudness(TimeLoudnessEngine &e, const double *x, std::size_t n, double *totals,
                            double *patterns) {
  // The bank runs up to and including each decimation point (sample 0,
  // then 24 samples at a time), then the decimation step. Any non-finite
  // band power fails, so it may be tested once per stretch instead of
  // after every sample.
  std::size_t written = 0;
  std::size_t done = 0;
  while (done < n) {
    const std::uint64_t next = e.samples;
    const std::uint64_t point =
        (next + kDecimationSamples - 1) / kDecimationSamples * kDecimationSamples;
    const std::uint64_t before_point = point - next;
    const std::size_t left = n - done;
    if (before_point >= left) {
      if (!run_smoothed_bank(e.poles, e.bank, x + done, left)) return PQ_ERR_NUMERICAL;
      e.samples += left;
      break;
    }
    const std::size_t stretch = static_cast<std::size_t>(before_point) + 1;
    if (!run_smoothed_bank(e.poles, e.bank, x + done, stretch)) return PQ_ERR_NUMERICAL;
    e.samples += stretch;
    done += stretch;

    const bool frame_point = point % kLoudnessFrameSamples == 0;
    double *pattern = frame_point ? patterns + written * kPatternPoints : nullptr;
    if (!decimation_step(e, !e.started, pattern)) return PQ_ERR_NUMERICAL;
    e.started = true;
    if (frame_point) totals[written++] = weighted_loudness(e.temporal.weighting);
  }
  return PQ_OK;
}

}  // namespace pq
