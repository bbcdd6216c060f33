#include "loudness/core_loudness.h"

#include <algorithm>
#include <cmath>

#include "core/elementary.h"
#include "core/lanes.h"
#include "loudness/core_loudness_tables.h"
#include "psyquant.h"

namespace pq {
namespace {

// Level given to a low critical band with no power at all, dB.
constexpr double kSilentBandLevelDb = -120.0;
// Scale of the core loudness, sone/Bark.
constexpr double kCoreLoudnessScale = 0.0635;

// A band ends when the walk is this close to its upper limit, Bark.
constexpr double kBandEndToleranceBark = 1e-12;
// A pattern that has just reached a range limit continues with the next
// flatter slope row, sone/Bark.
constexpr double kRangeLimitTolerance = 1e-12;
// A pattern point this far beyond a segment's end is still taken from it, Bark.
constexpr double kPointToleranceBark = 1e-10;
// Spacing of the pattern points, Bark.
constexpr double kPointStepBark = 0.1;

// x[i]^y[i] for i < count: four at a time through the lane form, the rest
// one by one. Both give the correctly rounded power.
void powers(const double *x, const double *y, std::size_t count, double *out) {
  const std::size_t whole = count / kLanes * kLanes;
  for (std::size_t i = 0; i < whole; i += kLanes) cr_pow_lanes(x + i, y + i, out + i);
  for (std::size_t i = whole; i < count; ++i) out[i] = cr_pow(x[i], y[i]);
}

// Exponent of 10 of the intensity of the low third-octave band b after its
// level-dependent correction.
double corrected_low_band_exponent(double level_db, std::size_t band) {
  std::size_t row = 0;
  while (row < kLowFrequencyRows - 1 &&
         level_db > kLfLevelRanges[row] - kLfLevelCorrection[row][band]) {
    ++row;
  }
  // (correction + level) * 0.1 here but 0.1 * (level - threshold) in the
  // band loudness: each form fixes the last bits of its result.
  return (kLfLevelCorrection[row][band] + level_db) * 0.1;
}

double intensity_to_level(double intensity) {
  return intensity > 0.0 ? 10.0 * std::log10(intensity) : kSilentBandLevelDb;
}

// Levels of the three lowest critical bands from the corrected intensities
// of the third-octave bands 25-80 Hz, 100-160 Hz and 200-250 Hz.
void lowest_critical_band_levels(const double levels[kThirdOctaveBands],
                                 double critical_levels[3]) {
  double exponent[kLowFrequencyBands];
  double ten[kLowFrequencyBands];
  for (std::size_t b = 0; b < kLowFrequencyBands; ++b) {
    exponent[b] = corrected_low_band_exponent(levels[b], b);
    ten[b] = 10.0;
  }
  double intensity[kLowFrequencyBands];
  powers(ten, exponent, kLowFrequencyBands, intensity);
  double g0 = 0.0;
  for (std::size_t b = 0; b <= 5; ++b) g0 += intensity[b];
  double g1 = 0.0;
  for (std::size_t b = 6; b <= 8; ++b) g1 += intensity[b];
  double g2 = 0.0;
  for (std::size_t b = 9; b <= 10; ++b) g2 += intensity[b];
  critical_levels[0] = intensity_to_level(g0);
  critical_levels[1] = intensity_to_level(g1);
  critical_levels[2] = intensity_to_level(g2);
}

// Core loudness of the critical bands k < kCriticalBands - 1 from their
// levels at the ear's entrance; factor_of(k) gives a band's threshold
// factor. The bands above threshold are gathered so that their powers go
// four at a time through the lane form.
template <typename FactorOf>
void bands_core_loudness(const double level_db[kCriticalBands - 1], int sound_field,
                         const FactorOf &factor_of, double core[kCriticalBands - 1]) {
  constexpr std::size_t kBands = kCriticalBands - 1;
  std::size_t band[kBands];
  double ten[kBands];
  double exponent[kBands];
  std::size_t active = 0;
  for (std::size_t k = 0; k < kBands; ++k) {
    core[k] = 0.0;
    double excitation_db = level_db[k] - kEarTransmissionDb[k];
    if (sound_field == PQ_FIELD_DIFFUSE) excitation_db = excitation_db + kDiffuseFieldDb[k];
    const double threshold_db = kQuietThresholdDb[k];
    if (!(excitation_db > threshold_db)) continue;
    excitation_db = excitation_db - kBandAdaptationDb[k];
    band[active] = k;
    ten[active] = 10.0;
    exponent[active] = 0.1 * (excitation_db - threshold_db);
    ++active;
  }
  double ratio[kBands];
  powers(ten, exponent, active, ratio);
  double base[kBands];
  double quarter[kBands];
  for (std::size_t j = 0; j < active; ++j) {
    base[j] = ratio[j] * 0.25 + 0.75;
    quarter[j] = 0.25;
  }
  double root[kBands];
  powers(base, quarter, active, root);
  for (std::size_t j = 0; j < active; ++j) {
    const std::size_t k = band[j];
    const double excess = root[j] - 1.0;
    // The factor is scaled first, then multiplied in, for the last bits.
    const double value = excess * (factor_of(k) * kCoreLoudnessScale);
    core[k] = value < 0.0 ? 0.0 : value;
  }
}

// Slope row of a falling pattern whose current value is n.
std::size_t slope_row(double n) {
  for (std::size_t r = 0; r < kSlopeRows - 1; ++r) {
    if (n > kSlopeRangeLimits[r] + kRangeLimitTolerance) return r;
  }
  return kSlopeRows - 1;
}

template <typename FactorOf>
void core_loudness_from(const double levels[kThirdOctaveBands], int sound_field,
                        const FactorOf &factor_of, double core[kCriticalBands]) {
  double critical_levels[3];
  lowest_critical_band_levels(levels, critical_levels);
  double level_db[kCriticalBands - 1];
  for (std::size_t k = 0; k < kCriticalBands - 1; ++k) {
    level_db[k] = k <= 2 ? critical_levels[k] : levels[k + 8];
  }
  bands_core_loudness(level_db, sound_field, factor_of, core);
  core[kCriticalBands - 1] = 0.0;

  const double low_band_factor = std::pow(core[0], 0.2) * 0.32 + 0.4;
  if (low_band_factor <= 1.0) core[0] = low_band_factor * core[0];
}

// The walk along the Bark axis; writes the pattern only when asked to.
template <bool kWritePattern>
double slope_walk(const double core[kCriticalBands], double pattern[kPatternPoints]) {
  double z = 0.0;      // current position, Bark
  double n = 0.0;      // current specific loudness, sone/Bark
  double total = 0.0;  // integral of the segments so far, sone
  std::size_t written = 0;

  for (std::size_t i = 0; i < kCriticalBands; ++i) {
    const double band_end = kBandUpperBark[i];
    const double target = core[i];
    const std::size_t column = std::min<std::size_t>(i == 0 ? 0 : i - 1, kSlopeColumns - 1);
    while (z < band_end - kBandEndToleranceBark) {
      double start_value;
      double end_position;
      double end_value;
      if (target >= n) {
        start_value = target;
        end_position = band_end;
        end_value = target;
      } else {
        const std::size_t row = slope_row(n);
        const double slope = kSlopeTable[row][column];
        start_value = n;
        end_value = std::max(target, kSlopeRangeLimits[row]);
        end_position = z + (n - end_value) / slope;
        if (end_position > band_end) {
          end_position = band_end;
          end_value = n - slope * (band_end - z);
        }
      }
      total += (start_value + end_value) * 0.5 * (end_position - z);

      if (!kWritePattern) {
        z = end_position;
        n = end_value;
        continue;
      }
      const double width = end_position - z;
      while (written < kPatternPoints) {
        const std::size_t k = written + 1;
        const double point = static_cast<double>(k) * kPointStepBark;
        if (!(point <= end_position + kPointToleranceBark)) break;
        double value = end_value;
        if (width > 0.0) value = start_value + (end_value - start_value) * (point - z) / width;
        pattern[k - 1] = value < 0.0 ? 0.0 : value;
        written = k;
      }

      z = end_position;
      n = end_value;
    }
  }
  if (kWritePattern) {
    for (std::size_t k = written; k < kPatternPoints; ++k) pattern[k] = 0.0;
  }
  return total;
}

}  // namespace

void make_threshold_factors(loudness_threshold_factors &factors) {
  constexpr std::size_t kBands = kCriticalBands - 1;
  double ten[kBands];
  double exponent[kBands];
  for (std::size_t k = 0; k < kBands; ++k) {
    ten[k] = 10.0;
    exponent[k] = 0.025 * kQuietThresholdDb[k];
  }
  powers(ten, exponent, kBands, factors.value);
}

void core_loudness_bands(const double levels[kThirdOctaveBands], int sound_field,
                         double core[kCriticalBands]) {
  loudness_threshold_factors factors;
  make_threshold_factors(factors);
  core_loudness_bands(levels, sound_field, factors, core);
}

void core_loudness_bands(const double levels[kThirdOctaveBands], int sound_field,
                         const loudness_threshold_factors &factors, double core[kCriticalBands]) {
  core_loudness_from(
      levels, sound_field, [&factors](std::size_t k) { return factors.value[k]; }, core);
}

double specific_loudness_slopes(const double core[kCriticalBands], double pattern[kPatternPoints]) {
  return slope_walk<true>(core, pattern);
}

double specific_loudness_total(const double core[kCriticalBands]) {
  return slope_walk<false>(core, nullptr);
}

}  // namespace pq
