#include "tonality_aures/tonality_weighting.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/checks.h"
#include "core/constants.h"
#include "core/elementary.h"
#include "core/lanes.h"
#include "tonality_aures/bark_scale.h"

namespace pq {
namespace {

// Masking slopes in dB per Bark: the lower slope, and the upper slope
// -24 - 230 / f + 0.2 L that falls less steeply for louder maskers.
constexpr double kLowerMaskingSlopeDbPerBark = 27.0;
constexpr double kUpperSlopeBaseDbPerBark = -24.0;
constexpr double kUpperSlopeFrequencyHz = 230.0;
constexpr double kUpperSlopePerDb = 0.2;
// Starting value of each masking sum, keeping its level finite.
constexpr double kMaskingFloor = 1e-99;
// Half-width of the noise band around a component, Bark, and the grid
// positions either side of an on-grid component left out of it.
constexpr double kNoiseHalfBandBark = 0.5;
constexpr std::ptrdiff_t kOwnGridReach = 2;

// Weighting constants of the Aures model.
constexpr double kBandwidthBark = 0.13;
constexpr double kFrequencyPivotHz = 700.0;
constexpr double kLevelExcessScaleDb = 15.0;
constexpr double kWeightExponent = 0.29;
constexpr double kInverseWeightExponent = 3.4482758620689657;  // nearest 1 / 0.29
constexpr double kLoudnessRatioExponent = 0.79;

// Threshold in quiet as a power re (20 uPa)^2 at a frequency in kHz.
double quiet_threshold_power(double khz) {
  const double shifted = khz - 3.3;
  const double e = (3.64 * std::pow(khz, -0.8) - 6.5 * std::exp(-0.6 * shifted * shifted) +
                    0.001 * khz * khz * khz * khz) /
                   10.0;
  return std::pow(10.0, e);
}

// Residual power in the half-Bark band around entry i, without the five
// grid positions centred on an on-grid entry.
double noise_power(const aures_workspace *ws, std::size_t i) {
  const double z = ws->component_bark[i];
  const double low = z - kNoiseHalfBandBark;
  const double high = z + kNoiseHalfBandBark;
  const std::ptrdiff_t g = ws->components.grid_index[i];
  const double *grid_bark = ws->aures_bin_bark.get() + kAuresGridFirstBin;
  // On an increasing Bark axis the positions in the band run from the
  // first at or above `low` to the last at or below `high`.
  const bool increasing = ws->bin_bark_increasing;
  const std::size_t first =
      increasing
          ? static_cast<std::size_t>(
                std::lower_bound(grid_bark, grid_bark + kAuresMaxComponents, low) - grid_bark)
          : 0;
  double sum = 0.0;
  for (std::size_t u = first; u < kAuresMaxComponents; ++u) {
    if (increasing && grid_bark[u] > high) break;
    if (!(grid_bark[u] >= low && grid_bark[u] <= high)) continue;
    // g is -1 off the grid, and g - 2 may lie below position 0.
    const auto position = static_cast<std::ptrdiff_t>(u);
    if (g >= 0 && position >= g - kOwnGridReach && position <= g + kOwnGridReach) continue;
    sum += ws->grid_noise_power[u];
  }
  return sum;
}

// kMaskingFloor + the sum over j of 10^(exponent(j)), j from first to end - 1
// in order; the powers four at a time through the lane form, the sum in the
// same order as one by one.
template <typename Exponent>
double masking_sum(std::size_t first, std::size_t end, const Exponent &exponent) {
  static const double kTen[kLanes] = {10.0, 10.0, 10.0, 10.0};
  double sum = kMaskingFloor;
  const std::size_t whole = first + (end - first) / kLanes * kLanes;
  for (std::size_t j = first; j < whole; j += kLanes) {
    double exponents[kLanes];
    for (std::size_t q = 0; q < kLanes; ++q) exponents[q] = exponent(j + q);
    double amplitudes[kLanes];
    cr_pow_lanes(kTen, exponents, amplitudes);
    for (std::size_t q = 0; q < kLanes; ++q) sum += amplitudes[q];
  }
  for (std::size_t j = whole; j < end; ++j) sum += std::pow(10.0, exponent(j));
  return sum;
}

// Amplitude sums of the masking by the entries below and above i.
double masking_from_below(const aures_workspace *ws, std::size_t i) {
  const tonal_component_list &list = ws->components;
  const double z_i = ws->component_bark[i];
  return masking_sum(0, i, [&](std::size_t j) {
    const double level = list.level_db[j];
    const double slope =
        (kUpperSlopeBaseDbPerBark - kUpperSlopeFrequencyHz / list.frequency_hz[j]) +
        kUpperSlopePerDb * level;
    return (level - (ws->component_bark[j] - z_i) * slope) / 20.0;
  });
}

double masking_from_above(const aures_workspace *ws, std::size_t i) {
  const tonal_component_list &list = ws->components;
  const double z_i = ws->component_bark[i];
  return masking_sum(i + 1, list.count, [&](std::size_t j) {
    return (list.level_db[j] - (ws->component_bark[j] - z_i) * kLowerMaskingSlopeDbPerBark) / 20.0;
  });
}

double weight_power(double w) { return std::pow(w, kInverseWeightExponent); }

bool is_valid_weight(double w) { return is_finite_double(w) && w >= 0.0; }

}  // namespace

pq_status compute_level_excess(aures_workspace *ws) {
  tonal_component_list &list = ws->components;
  for (std::size_t i = 0; i < list.count; ++i) {
    ws->component_bark[i] = bark_from_khz(list.frequency_hz[i] / 1000.0);
  }
  // The residual levels do not change while the entries are examined.
  powers_from_levels(ws->level_spectrum.get() + kAuresGridFirstBin, kAuresMaxComponents,
                     ws->grid_noise_power.get());
  for (std::size_t i = 0; i < list.count; ++i) {
    const double noise = noise_power(ws, i);
    const double threshold = quiet_threshold_power(list.frequency_hz[i] / 1000.0);
    double masked;
    if (list.count == 1) {
      masked = noise + threshold;
    } else {
      const double masking = masking_from_above(ws, i) + masking_from_below(ws, i);
      masked = (masking * masking + noise) + threshold;
    }
    const double excess_db = list.level_db[i] - 10.0 * std::log10(masked);
    if (!is_finite_double(excess_db)) return PQ_ERR_NUMERICAL;
    list.level_excess_db[i] = excess_db > 0.0 ? excess_db : 0.0;
  }
  return PQ_OK;
}

pq_status compute_tonal_weight(const tonal_component_list &list, double *tonal_weight) {
  double sum = 0.0;
  for (std::size_t i = 0; i < list.count; ++i) {
    const double f = list.frequency_hz[i];
    const double bw = list.bandwidth_hz[i];
    const double excess_db = list.level_excess_db[i];
    const double aw = list.analysis_width_hz[i];
    if (!is_finite_double(f) || !is_finite_double(bw) || !is_finite_double(excess_db) ||
        !is_finite_double(aw) || aw < 0.0) {
      return PQ_ERR_NUMERICAL;
    }
    if (!(f > 0.0 && bw > 0.0 && excess_db > 0.0)) continue;

    const double effective_hz = std::sqrt(std::max(bw * bw - aw * aw, 0.0));
    const double half = 0.5 * effective_hz;
    const double width_bark =
        bark_from_khz((f + half) / 1000.0) - bark_from_khz((f - half) / 1000.0);
    const double w1 = kBandwidthBark / (width_bark + kBandwidthBark);
    const double r = kFrequencyPivotHz / f + f / kFrequencyPivotHz;
    const double w2 = std::pow(1.0 / std::sqrt(0.2 * r * r + 1.0), kWeightExponent);
    const double w3 = std::pow(1.0 - std::exp(-excess_db / kLevelExcessScaleDb), kWeightExponent);
    if (!is_valid_weight(w1) || !is_valid_weight(w2) || !is_valid_weight(w3)) {
      return PQ_ERR_NUMERICAL;
    }
    const double p = weight_power(w1) * weight_power(w2) * weight_power(w3);
    sum += p * p;
  }
  *tonal_weight = std::sqrt(sum);
  return PQ_OK;
}

pq_status tonality_value(double tonal_weight, double loudness_ratio, double *tonality) {
  const double t = (std::pow(tonal_weight, kWeightExponent) * kAuresCalibration) *
                   std::pow(loudness_ratio, kLoudnessRatioExponent);
  if (!is_finite_double(t)) return PQ_ERR_NUMERICAL;
  *tonality = t;
  return PQ_OK;
}

pq_status frame_tonality(aures_workspace *ws, double loudness_ratio, double *tonality) {
  pq_status rc = compute_level_excess(ws);
  if (rc != PQ_OK) return rc;
  double tonal_weight = 0.0;
  rc = compute_tonal_weight(ws->components, &tonal_weight);
  if (rc != PQ_OK) return rc;
  return tonality_value(tonal_weight, loudness_ratio, tonality);
}

}  // namespace pq
