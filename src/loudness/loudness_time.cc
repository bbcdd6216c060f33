// Time-varying loudness: the third-octave bank sample by sample, smoothed
// band powers, core loudness and specific loudness every 24 samples, the
// temporal decay and weighting, and one output frame every 96 samples.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/checks.h"
#include "loudness/core_loudness.h"
#include "loudness/temporal_decay.h"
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

// Coefficients of the filter bank and of the power smoothing, laid out
// band-minor so that one step runs over all 28 bands at once.
struct BankCoefficients {
  double gain[kFilterBands];
  double a1[kSectionsPerBand][kFilterBands];
  double a2[kSectionsPerBand][kFilterBands];
  double pole[kFilterBands];        // a_b of the three smoothing stages
  double complement[kFilterBands];  // 1 - a_b
};

struct BankState {
  double w1[kSectionsPerBand][kFilterBands];
  double w2[kSectionsPerBand][kFilterBands];
  double smoothed[3][kFilterBands];  // s0, s1, s2
};

// The smoothing of band b follows three first-order stages of time
// constant 2 / (3 f_b), f_b = min(1000 Hz * 10^((b - 16) / 10), 1000 Hz).
double smoothing_pole(std::size_t band) {
  const double exponent = (static_cast<double>(band) - static_cast<double>(kSmoothingReferenceBand)) / 10.0;
  const double frequency_hz =
      std::fmin(kSmoothingMaxFrequencyHz * std::pow(10.0, exponent), kSmoothingMaxFrequencyHz);
  const double tau_s = 2.0 / (3.0 * frequency_hz);
  return std::exp(-1.0 / (tau_s * kSampleRateHz));
}

void make_bank_coefficients(BankCoefficients &c) {
  for (std::size_t b = 0; b < kFilterBands; ++b) {
    c.gain[b] = BAND_FILTERS[b].gain;
    for (std::size_t s = 0; s < kSectionsPerBand; ++s) {
      c.a1[s][b] = BAND_FILTERS[b].section[s].a1;
      c.a2[s][b] = BAND_FILTERS[b].section[s].a2;
    }
    c.pole[b] = smoothing_pole(b);
    c.complement[b] = 1.0 - c.pole[b];
  }
}

// One sample through all 28 bands and their smoothing. Returns false when
// the power of a band is not finite.
inline bool filter_and_smooth(const BankCoefficients &c, BankState &st, double x) {
  bool finite = true;
  for (std::size_t b = 0; b < kFilterBands; ++b) {
    const double y1 = filter_section<0>(x, c.gain[b], c.a1[0][b], c.a2[0][b], st.w1[0][b], st.w2[0][b]);
    const double y2 = filter_section<1>(y1, 1.0, c.a1[1][b], c.a2[1][b], st.w1[1][b], st.w2[1][b]);
    const double y3 = filter_section<2>(y2, 1.0, c.a1[2][b], c.a2[2][b], st.w1[2][b], st.w2[2][b]);
    const double q = y3 * y3;
    // q is a square: it is finite exactly when it does not exceed DBL_MAX.
    finite = finite & (q <= std::numeric_limits<double>::max());
    const double a = c.pole[b];
    const double one_minus_a = c.complement[b];
    st.smoothed[0][b] = one_minus_a * q + a * st.smoothed[0][b];
    st.smoothed[1][b] = one_minus_a * st.smoothed[0][b] + a * st.smoothed[1][b];
    st.smoothed[2][b] = a * st.smoothed[2][b] + one_minus_a * st.smoothed[1][b];
  }
  return finite;
}

// The temporal stages after the core loudness, with their states.
struct TemporalState {
  DecayState decay[kCriticalBands];
  double previous_core[kCriticalBands];
  WeightingState weighting;
  double previous_total;
};

// Runs the decay of every critical band over the 24 samples up to this
// decimation point, its input moving linearly from the previous core
// loudness to `core`. Returns false for a non-finite core loudness.
bool decay_core_loudness(const double core[21], bool first, TemporalState &t, double decayed[21]) {
  for (std::size_t k = 0; k < kCriticalBands; ++k) {
    const double x = core[k];
    if (!is_finite_double(x)) return false;
    DecayState &state = t.decay[k];
    const double p = t.previous_core[k];
    if (!first) {
      for (std::size_t j = 1; j < kDecimationSamples; ++j) {
        const double v = static_cast<double>(j) / static_cast<double>(kDecimationSamples) * (x - p) + p;
        decay_step(state, v);
      }
    }
    decay_step(state, x);
    t.previous_core[k] = x;
    decayed[k] = state.u;
  }
  return true;
}

// Runs the weighting over the same 24 samples, its input moving linearly
// from the previous total loudness to `total`.
void weight_total_loudness(double total, bool first, TemporalState &t) {
  WeightingState &w = t.weighting;
  const double p = t.previous_total;
  if (!first) {
    for (std::size_t j = 1; j < kDecimationSamples; ++j) {
      const double v = static_cast<double>(j) / static_cast<double>(kDecimationSamples) * (total - p) + p;
      w.fast = w.fast * kFastWeightingPole + v * kFastWeightingGain;
      w.slow = w.slow * kSlowWeightingPole + v * kSlowWeightingGain;
    }
  }
  w.fast = kFastWeightingGain * total + kFastWeightingPole * w.fast;
  w.slow = kSlowWeightingGain * total + kSlowWeightingPole * w.slow;
  t.previous_total = total;
}

// Everything that happens at a decimation point: levels, core loudness,
// decay, pattern, total loudness and its weighting. `pattern` receives the
// pattern of this instant. Returns false on a non-finite value.
bool decimation_step(const BankState &bank, int sound_field, bool first, TemporalState &t,
                     double pattern[240]) {
  double levels[kFilterBands];
  for (std::size_t b = 0; b < kFilterBands; ++b) levels[b] = mean_square_to_level_db(bank.smoothed[2][b]);
  double core[kCriticalBands];
  core_loudness_bands(levels, sound_field, core);
  double decayed[kCriticalBands];
  if (!decay_core_loudness(core, first, t, decayed)) return false;
  const double total = specific_loudness_slopes(decayed, pattern);
  weight_total_loudness(total, first, t);
  return is_finite_double(total) && is_finite_double(t.weighting.fast) &&
         is_finite_double(t.weighting.slow);
}

// Runs the whole analysis into `staging`: F totals, then F patterns.
pq_status analyse(const double *signal, std::size_t count, int sound_field, std::size_t frames,
                  double *staging) {
  BankCoefficients coefficients;
  make_bank_coefficients(coefficients);
  BankState bank{};
  TemporalState temporal{};
  double *totals = staging;
  double *patterns = staging + frames;
  double scratch_pattern[kPatternPoints];

  for (std::size_t i = 0; i < count; ++i) {
    if (!filter_and_smooth(coefficients, bank, signal[i])) return PQ_ERR_NUMERICAL;
    if (i % kDecimationSamples != 0) continue;
    const bool frame_point = i % kFrameSamples == 0;
    const std::size_t frame = i / kFrameSamples;
    double *pattern = frame_point ? patterns + frame * kPatternPoints : scratch_pattern;
    if (!decimation_step(bank, sound_field, i == 0, temporal, pattern)) return PQ_ERR_NUMERICAL;
    if (frame_point) totals[frame] = weighted_loudness(temporal.weighting);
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
