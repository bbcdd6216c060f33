// Time-varying loudness: the third-octave bank sample by sample, smoothed
// band powers, core loudness and specific loudness every 24 samples, the
// temporal decay and weighting, and one output frame every 96 samples.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/checks.h"
#include "loudness/core_loudness.h"
#include "loudness/temporal_decay.h"
#include "loudness/third_octave_bank.h"
#include "loudness/third_octave_filter.h"
#include "psyquant.h"

namespace pq {
namespace {

constexpr std::size_t kFrameSamples = 96;       // 2 ms
constexpr std::size_t kDecimationSamples = 24;  // 0.5 ms
constexpr std::size_t kFrameValues = kPatternPoints + 1;
constexpr double kSampleRateHz = 48000.0;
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

void make_smoothed_bank_coefficients(SmoothedBankCoefficients &c) {
  for (std::size_t g = 0; g < kBandGroups; ++g) load_band_group_filter(g, c.filter[g]);
  for (std::size_t b = 0; b < kFilterBands; ++b) {
    const double pole = smoothing_pole(b);
    c.pole[b / kGroupBands][b % kGroupBands] = pole;
    c.complement[b / kGroupBands][b % kGroupBands] = 1.0 - pole;
  }
}

// The temporal stages after the core loudness, with their states.
struct TemporalState {
  CoreDecayState decay;
  WeightingState weighting;
  double previous_total;
};

// Runs the weighting over the same 24 samples, its input moving linearly
// from the previous total loudness to `total`.
void weight_total_loudness(double total, bool first, TemporalState &t) {
  WeightingState &w = t.weighting;
  const double p = t.previous_total;
  if (!first) {
    for (std::size_t j = 1; j < kDecimationSamples; ++j) {
      const double v =
          static_cast<double>(j) / static_cast<double>(kDecimationSamples) * (total - p) + p;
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
bool decimation_step(const SmoothedBankState &bank, int sound_field,
                     const ThresholdFactors &threshold_factors, bool first, TemporalState &t,
                     double *pattern) {
  double levels[kFilterBands];
  for (std::size_t b = 0; b < kFilterBands; ++b) {
    levels[b] = mean_square_to_level_db(bank.smoothed[2][b / kGroupBands][b % kGroupBands]);
  }
  double core[kCriticalBands];
  core_loudness_bands(levels, sound_field, threshold_factors, core);
  for (double value : core) {
    if (!is_finite_double(value)) return false;
  }
  double decayed[kCriticalBands];
  decay_core_loudness(t.decay, core, first, decayed);
  const double total = pattern != nullptr ? specific_loudness_slopes(decayed, pattern)
                                          : specific_loudness_total(decayed);
  weight_total_loudness(total, first, t);
  return is_finite_double(total) && is_finite_double(t.weighting.fast) &&
         is_finite_double(t.weighting.slow);
}

// Runs the whole analysis into `staging`: F totals, then F patterns.
pq_status analyse(const double *signal, std::size_t count, int sound_field, std::size_t frames,
                  double *staging) {
  SmoothedBankCoefficients coefficients;
  make_smoothed_bank_coefficients(coefficients);
  ThresholdFactors threshold_factors;
  make_threshold_factors(threshold_factors);
  SmoothedBankState bank{};
  TemporalState temporal{};
  double *totals = staging;
  double *patterns = staging + frames;

  // The bank runs up to and including each decimation point (sample 0,
  // then 24 samples at a time), and over the samples after the last one.
  // Any non-finite band power fails the call, so it may be tested once per
  // stretch instead of after every sample.
  for (std::size_t i = 0; i < count; i += kDecimationSamples) {
    const std::size_t first_sample = i == 0 ? 0 : i - kDecimationSamples + 1;
    if (!run_smoothed_bank(coefficients, bank, signal + first_sample, i + 1 - first_sample)) {
      return PQ_ERR_NUMERICAL;
    }
    const bool frame_point = i % kFrameSamples == 0;
    const std::size_t frame = i / kFrameSamples;
    double *pattern = frame_point ? patterns + frame * kPatternPoints : nullptr;
    if (!decimation_step(bank, sound_field, threshold_factors, i == 0, temporal, pattern)) {
      return PQ_ERR_NUMERICAL;
    }
    if (frame_point) totals[frame] = weighted_loudness(temporal.weighting);
  }
  const std::size_t last_point = (count - 1) / kDecimationSamples * kDecimationSamples;
  if (!run_smoothed_bank(coefficients, bank, signal + last_point + 1, count - 1 - last_point)) {
    return PQ_ERR_NUMERICAL;
  }
  return PQ_OK;
}

}  // namespace
}  // namespace pq

extern "C" PQ_API pq_status pq_loudness_time_frame_count(size_t count, int sample_rate,
                                                         size_t *frames) {
  if (frames == nullptr) return PQ_ERR_NULL_POINTER;
  if (sample_rate != PQ_SAMPLE_RATE) return PQ_ERR_INVALID_SAMPLE_RATE;
  if (count > PQ_MAX_SAMPLES) return PQ_ERR_SIZE_OVERFLOW;
  if (count == 0) return PQ_ERR_INPUT_TOO_SHORT;
  *frames = (count - 1) / pq::kFrameSamples + 1;
  return PQ_OK;
}

extern "C" PQ_API pq_status pq_loudness_time(const double *signal, size_t count, int sample_rate,
                                             pq_sound_field sound_field, double *loudness,
                                             size_t loudness_capacity, double *specific,
                                             size_t specific_capacity, size_t *frames) {
  if (frames == nullptr) return PQ_ERR_NULL_POINTER;
  *frames = 0;
  size_t frame_count = 0;
  const pq_status count_status = pq_loudness_time_frame_count(count, sample_rate, &frame_count);
  if (count_status != PQ_OK) return count_status;
  if (!pq::is_valid_sound_field(sound_field)) return PQ_ERR_INVALID_SOUND_FIELD;
  if (loudness == nullptr || specific == nullptr) return PQ_ERR_NULL_POINTER;

  size_t pattern_values = 0;
  size_t staging_values = 0;
  size_t staging_bytes = 0;
  if (!pq::checked_size_mul(frame_count, pq::kPatternPoints, &pattern_values) ||
      !pq::checked_size_mul(frame_count, pq::kFrameValues, &staging_values) ||
      !pq::checked_size_mul(staging_values, sizeof(double), &staging_bytes)) {
    return PQ_ERR_SIZE_OVERFLOW;
  }
  if (loudness_capacity < frame_count || specific_capacity < pattern_values) {
    *frames = frame_count;
    return PQ_ERR_OUTPUT_TOO_SMALL;
  }
  const pq_status signal_status = pq::check_signal(signal, count, sample_rate);
  if (signal_status != PQ_OK) return signal_status;

  double *staging = static_cast<double *>(std::malloc(staging_bytes));
  if (staging == nullptr) return PQ_ERR_NO_MEMORY;
  const pq_status status = pq::analyse(signal, count, sound_field, frame_count, staging);
  if (status == PQ_OK) {
    std::memcpy(loudness, staging, frame_count * sizeof(double));
    std::memcpy(specific, staging + frame_count, pattern_values * sizeof(double));
    *frames = frame_count;
  }
  std::free(staging);
  return status;
}
