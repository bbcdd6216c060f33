#include "loudness/core_loudness.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/elementary.h"
#include "core/elementary_pow_lanes.h"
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

// x[i]^y[i] for i < count, four at a time through the lane form; a last
// part of 1 to 3 goes through it too, its free lanes repeating its last
// argument. Every lane gives the correctly rounded power, as cr_pow.
void powers(const double *x, const double *y, std::size_t count, double *out) {
  const std::size_t whole = count / kLanes * kLanes;
  cr_pow_lanes_array(x, y, whole, out);
  if (whole == count) return;
  double base[kLanes];
  double exponent[kLanes];
  double power[kLanes];
  for (std::size_t j = 0; j < kLanes; ++j) {
    const std::size_t i = std::min(whole + j, count - 1);
    base[j] = x[i];
    exponent[j] = y[i];
  }
  cr_pow_lanes(base, exponent, power);
  for (std::size_t i = whole; i < count; ++i) out[i] = power[i - whole];
}

// 10^y[i] for i < count as cr_pow(10, y[i]), four at a time through the
// inline lane step (a last part of 1 to 3 too, its free lanes repeating its
// last exponent), compiled for the vector widths.
PQ_VECTOR_CLONES void ten_powers(const double *y, std::size_t count, double *out) {
  const std::size_t whole = count / kLanes * kLanes;
  for (std::size_t i = 0; i < whole; i += kLanes) ten_power_of_lanes(y + i, out + i);
  if (whole == count) return;
  double exponent[kLanes];
  double power[kLanes];
  for (std::size_t j = 0; j < kLanes; ++j) exponent[j] = y[std::min(whole + j, count - 1)];
  ten_power_of_lanes(exponent, power);
  for (std::size_t i = whole; i < count; ++i) out[i] = power[i - whole];
}

// 10 log10(intensity[i]) for i < count, or kSilentBandLevelDb where the
// intensity is not positive, the logarithms four at a time through the lane
// form (free lanes and silent bands take log10(1)).
void intensities_to_levels(const double *intensity, std::size_t count, double *level_db) {
  for (std::size_t i = 0; i < count; i += kLanes) {
    double argument[kLanes];
    double logarithm[kLanes];
    for (std::size_t j = 0; j < kLanes; ++j) {
      argument[j] = i + j < count && intensity[i + j] > 0.0 ? intensity[i + j] : 1.0;
    }
    cr_log10_lanes(argument, logarithm);
    for (std::size_t j = 0; j < kLanes && i + j < count; ++j) {
      level_db[i + j] = intensity[i + j] > 0.0 ? 10.0 * logarithm[j] : kSilentBandLevelDb;
    }
  }
}

// The level a low third-octave band must exceed to take correction row
// r + 1 instead of r: the row's range limit less its correction.
using low_band_thresholds =
    std::array<std::array<double, kLowFrequencyRows - 1>, kLowFrequencyBands>;
constexpr low_band_thresholds make_low_band_thresholds() {
  low_band_thresholds thresholds{};
  for (std::size_t b = 0; b < kLowFrequencyBands; ++b) {
    for (std::size_t r = 0; r < kLowFrequencyRows - 1; ++r) {
      thresholds[b][r] = kLfLevelRanges[r] - kLfLevelCorrection[r][b];
    }
  }
  return thresholds;
}
constexpr low_band_thresholds kLowBandThresholds = make_low_band_thresholds();

constexpr bool low_band_thresholds_rise() {
  for (const auto &band : kLowBandThresholds) {
    for (std::size_t r = 1; r < kLowFrequencyRows - 1; ++r) {
      if (!(band[r - 1] < band[r])) return false;
    }
  }
  return true;
}
static_assert(low_band_thresholds_rise(), "every band's row limits rise from row to row");

// Exponent of 10 of the intensity of the low third-octave band b after its
// level-dependent correction. The row is the first whose threshold the
// level does not exceed (or the last); the thresholds rise, so it is the
// number of thresholds the level exceeds, counted without a branch.
double corrected_low_band_exponent(double level_db, std::size_t band) {
  std::size_t row = 0;
  for (const double threshold : kLowBandThresholds[band]) row += level_db > threshold ? 1 : 0;
  // (correction + level) * 0.1 here but 0.1 * (level - threshold) in the
  // band loudness: each form fixes the last bits of its result.
  return (kLfLevelCorrection[row][band] + level_db) * 0.1;
}

// Levels of the three lowest critical bands of `count` points, from the
// corrected intensities of the third-octave bands 25-80 Hz, 100-160 Hz and
// 200-250 Hz: critical_levels[3 p .. 3 p + 2] for point p.
void lowest_critical_band_levels(const double (*levels)[kThirdOctaveBands], std::size_t count,
                                 double *critical_levels) {
  constexpr std::size_t kBands = kLowFrequencyBands;
  double exponent[kCorePointsAtOnce * kBands] = {};
  for (std::size_t p = 0; p < count; ++p) {
    for (std::size_t b = 0; b < kBands; ++b) {
      exponent[p * kBands + b] = corrected_low_band_exponent(levels[p][b], b);
    }
  }
  double intensity[kCorePointsAtOnce * kBands];
  ten_powers(exponent, count * kBands, intensity);
  double grouped[kCorePointsAtOnce * 3] = {};
  for (std::size_t p = 0; p < count; ++p) {
    const double *point = intensity + p * kBands;
    double g0 = 0.0;
    for (std::size_t b = 0; b <= 5; ++b) g0 += point[b];
    double g1 = 0.0;
    for (std::size_t b = 6; b <= 8; ++b) g1 += point[b];
    double g2 = 0.0;
    for (std::size_t b = 9; b <= 10; ++b) g2 += point[b];
    grouped[3 * p] = g0;
    grouped[3 * p + 1] = g1;
    grouped[3 * p + 2] = g2;
  }
  intensities_to_levels(grouped, 3 * count, critical_levels);
}

// Core loudness of the critical bands k < kCriticalBands - 1 of `count`
// points from their levels at the ear's entrance (level_db[p][k]). The bands
// above threshold of all the points are gathered so that their powers go
// four at a time through the lane form.
void bands_core_loudness(const double (*level_db)[kCriticalBands - 1], std::size_t count,
                         int sound_field, const loudness_threshold_factors &factors,
                         double (*core)[kCriticalBands]) {
  constexpr std::size_t kBands = kCriticalBands - 1;
  constexpr std::size_t kMost = kCorePointsAtOnce * kBands;
  std::size_t point[kMost];
  std::size_t band[kMost];
  double exponent[kMost];
  std::size_t active = 0;
  for (std::size_t p = 0; p < count; ++p) {
    for (std::size_t k = 0; k < kBands; ++k) {
      core[p][k] = 0.0;
      double excitation_db = level_db[p][k] - kEarTransmissionDb[k];
      if (sound_field == PQ_FIELD_DIFFUSE) excitation_db = excitation_db + kDiffuseFieldDb[k];
      const double threshold_db = kQuietThresholdDb[k];
      if (!(excitation_db > threshold_db)) continue;
      excitation_db = excitation_db - kBandAdaptationDb[k];
      point[active] = p;
      band[active] = k;
      exponent[active] = 0.1 * (excitation_db - threshold_db);
      ++active;
    }
  }
  if (active == 0) return;
  double ratio[kMost];
  ten_powers(exponent, active, ratio);
  double base[kMost];
  double quarter[kMost];
  for (std::size_t j = 0; j < active; ++j) {
    base[j] = ratio[j] * 0.25 + 0.75;
    quarter[j] = 0.25;
  }
  double root[kMost];
  powers(base, quarter, active, root);
  for (std::size_t j = 0; j < active; ++j) {
    const std::size_t k = band[j];
    const double excess = root[j] - 1.0;
    // The factor is scaled first, then multiplied in, for the last bits.
    const double value = excess * (factors.value[k] * kCoreLoudnessScale);
    core[point[j]][k] = value < 0.0 ? 0.0 : value;
  }
}

// The lowest band's core loudness of `count` points scaled by
// 0.4 + 0.32 N^0.2 where that factor is at most 1.
void scale_lowest_band(std::size_t count, double (*core)[kCriticalBands]) {
  double lowest[kCorePointsAtOnce];
  double fifth[kCorePointsAtOnce];
  for (std::size_t p = 0; p < count; ++p) {
    lowest[p] = core[p][0];
    fifth[p] = 0.2;
  }
  double root[kCorePointsAtOnce];
  powers(lowest, fifth, count, root);
  for (std::size_t p = 0; p < count; ++p) {
    const double low_band_factor = root[p] * 0.32 + 0.4;
    if (low_band_factor <= 1.0) core[p][0] = low_band_factor * core[p][0];
  }
}

// Slope row of a falling pattern whose current value is n.
std::size_t slope_row(double n) {
  for (std::size_t r = 0; r < kSlopeRows - 1; ++r) {
    if (n > kSlopeRangeLimits[r] + kRangeLimitTolerance) return r;
  }
  return kSlopeRows - 1;
}

// The last pattern point k (at k / 10 Bark) that a segment ending at
// end_position takes, the points up to `written` being taken already: the
// points within reach form a run from the first on, as k / 10 rounds
// monotonically. A guess from reach * 10, then the exact test moves it to
// the run's end (a step at most either way; a NaN reach takes no point).
std::size_t last_point_of(double end_position, std::size_t written) {
  const double reach = end_position + kPointToleranceBark;
  const double guess = reach * 10.0;
  std::size_t k = written;
  if (guess > static_cast<double>(written)) {
    k = guess >= static_cast<double>(kPatternPoints) ? kPatternPoints
                                                     : static_cast<std::size_t>(guess);
  }
  while (k > written && !(static_cast<double>(k) * kPointStepBark <= reach)) --k;
  while (k < kPatternPoints && static_cast<double>(k + 1) * kPointStepBark <= reach) ++k;
  return k;
}

// The pattern points first + 1 .. last on the segment from (z, start_value)
// over `width` Bark to end_value, not below 0: four points to a vector, each
// lane with the scalar point's operations.
[[gnu::always_inline]] inline void write_segment(double start_value, double end_value, double z,
                                                 double width, std::size_t first, std::size_t last,
                                                 double pattern[kPatternPoints]) {
  if (!(width > 0.0)) {
    for (std::size_t k = first + 1; k <= last; ++k)
      pattern[k - 1] = end_value < 0.0 ? 0.0 : end_value;
    return;
  }
  const double rise = end_value - start_value;
  std::size_t k = first + 1;
  for (; k + kLanes - 1 <= last; k += kLanes) {
    const double base = static_cast<double>(k);
    const lanes4 index = {base, base + 1.0, base + 2.0, base + 3.0};
    const lanes4 point = index * kPointStepBark;
    const lanes4 value = start_value + rise * (point - z) / width;
    store_lanes(pattern + k - 1, value < 0.0 ? lanes4{} : value);
  }
  for (; k <= last; ++k) {
    const double point = static_cast<double>(k) * kPointStepBark;
    const double value = start_value + rise * (point - z) / width;
    pattern[k - 1] = value < 0.0 ? 0.0 : value;
  }
}

// The walk along the Bark axis; writes the pattern only when asked to.
template <bool kWritePattern>
[[gnu::always_inline]] inline double slope_walk(const double core[kCriticalBands],
                                                double pattern[kPatternPoints]) {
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
      const std::size_t last = last_point_of(end_position, written);
      write_segment(start_value, end_value, z, end_position - z, written, last, pattern);
      written = last;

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
  core_loudness_points(reinterpret_cast<const double(*)[kThirdOctaveBands]>(levels), 1, sound_field,
                       factors, reinterpret_cast<double(*)[kCriticalBands]>(core));
}

void core_loudness_points(const double (*levels)[kThirdOctaveBands], std::size_t count,
                          int sound_field, const loudness_threshold_factors &factors,
                          double (*core)[kCriticalBands]) {
  double critical_levels[kCorePointsAtOnce * 3];
  lowest_critical_band_levels(levels, count, critical_levels);
  double level_db[kCorePointsAtOnce][kCriticalBands - 1];
  for (std::size_t p = 0; p < count; ++p) {
    for (std::size_t k = 0; k < kCriticalBands - 1; ++k) {
      level_db[p][k] = k <= 2 ? critical_levels[3 * p + k] : levels[p][k + 8];
    }
  }
  bands_core_loudness(level_db, count, sound_field, factors, core);
  for (std::size_t p = 0; p < count; ++p) core[p][kCriticalBands - 1] = 0.0;
  scale_lowest_band(count, core);
}

PQ_VECTOR_CLONES double specific_loudness_slopes(const double core[kCriticalBands],
                                                 double pattern[kPatternPoints]) {
  return slope_walk<true>(core, pattern);
}

double specific_loudness_total(const double core[kCriticalBands]) {
  return slope_walk<false>(core, nullptr);
}

}  // namespace pq
