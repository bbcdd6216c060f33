#include "roughness_dw/dw_model.h"

#include <cmath>
#include <cstring>

#include "core/constants.h"
#include "roughness_dw/dw_interpolate.h"
#include "roughness_dw/dw_tables.h"

namespace pq {

namespace {

constexpr double kFrameLength = kDwFrameSamples;
// Highest frequency of the frequency-to-Bark points, and its Bark number.
constexpr double kBarkTopHz = 20000.0;
constexpr double kBarkTop = 24.5;
// Limits of the channel weight table, Bark.
constexpr double kWeightTopBark = 24.0;
// Phase step of the window's second cosine: 4 pi, an exact doubling.
constexpr double kFourPi = 2.0 * kTwoPi;

// Periodic Blackman window and its sum; the spectrum scale divides the
// window's mean gain out of kDwWindowGain.
// The mean is formed and multiplied by N again, (S / N) * N, which need not
// give S back to the last bit: the scale is defined that way.
void build_window(dw_model &model) {
  double sum = 0.0;
  for (std::size_t j = 0; j < kDwFrameSamples; ++j) {
    const double position = static_cast<double>(j);
    const double c1 = std::cos((kTwoPi * position) / kFrameLength);
    const double c2 = std::cos((position * kFourPi) / kFrameLength);
    model.window[j] = (0.42 - 0.5 * c1) + 0.08 * c2;
    sum += model.window[j];
  }
  model.window_sum = sum;
  model.scale = kDwWindowGain / ((sum / kFrameLength) * kFrameLength);
}

// Bark numbers, thresholds and outer-ear factors of the analysed bins; the
// bins outside 20 Hz to 20 kHz keep an outer-ear factor of 1.
void build_bin_tables(dw_model &model) {
  const double bin_spacing_hz = kSampleRateHz / kFrameLength;
  for (std::size_t b = 0; b < kDwFrameSamples; ++b) model.bin_outer_ear[b] = 1.0;
  for (std::size_t i = 0; i < kDwAnalysedBins; ++i) {
    const std::size_t b = kDwFirstBin + i;
    const double z = dw_bark_at_frequency(static_cast<double>(b) * bin_spacing_hz);
    model.bin_bark[i] = z;
    model.bin_threshold[i] = dw_threshold_at_bark(z);
    model.bin_outer_ear[b] = dw_outer_ear_factor_at_bark(z);
  }
}

// Threshold at each channel centre: the bin of the frequency-to-Bark point
// at (k + 1) / 2 Bark, whose Bark number is exactly that.
void build_channel_thresholds(dw_model &model) {
  for (std::size_t k = 0; k < kDwChannels; ++k) {
    const double centre_hz = kDwFrequencyToBark.points[k + 1].x;
    const auto bin =
        static_cast<std::size_t>(std::round((kFrameLength * centre_hz) / kSampleRateHz));
    model.channel_threshold[k] = model.bin_threshold[bin - kDwFirstBin];
  }
  double lowest = model.channel_threshold[0];
  for (std::size_t k = 0; k < kDwChannels; ++k) {
    lowest = std::fmin(lowest, model.channel_threshold[k]);
    model.threshold_min_up_to[k] = lowest;
  }
  lowest = model.channel_threshold[kDwChannels - 1];
  for (std::size_t k = kDwChannels; k-- > 0;) {
    lowest = std::fmin(lowest, model.channel_threshold[k]);
    model.threshold_min_from[k] = lowest;
  }
}

// One row per curve: bins 2 .. K - 1 carry the curve at 5 m Hz, where K is
// the bin of the curve's last point rounded down; all other bins are 0.
void build_modulation_weights(dw_model &model) {
  std::memset(model.modulation_weight.get(), 0,
              sizeof(double) * kDwModulationCurveCount * kDwFrameSamples);
  model.weighted_end = kDwFirstWeightedBin;
  for (std::size_t curve = 0; curve < kDwModulationCurveCount; ++curve) {
    const dw_modulation_curve &table = kDwModulationCurves[curve];
    const double last_hz = table.points[table.point_count - 1].x;
    const auto end_bin = static_cast<std::size_t>(
        std::fmin(std::floor((last_hz / kSampleRateHz) * kFrameLength), kFrameLength));
    if (end_bin > model.weighted_end) model.weighted_end = end_bin;
    double *row = model.modulation_weight.get() + curve * kDwFrameSamples;
    for (std::size_t m = kDwFirstWeightedBin; m < end_bin; ++m) {
      row[m] = dw_modulation_curve_weight(curve,
                                          (static_cast<double>(m) * kSampleRateHz) / kFrameLength);
    }
  }
  std::size_t curve = 0;
  for (std::size_t k = 0; k < kDwChannels; ++k) {
    while (curve + 1 < kDwModulationCurveCount && k >= kDwModulationCurves[curve + 1].first_channel)
      ++curve;
    model.channel_curve[k] = curve;
  }
}

void build_channel_weights(dw_model &model) {
  for (std::size_t k = 0; k < kDwChannels; ++k) {
    model.channel_weight[k] = dw_channel_weight_at_bark(static_cast<double>(k + 1) * 0.5);
  }
}

}  // namespace

double dw_bark_at_frequency(double frequency_hz) {
  if (frequency_hz <= 0.0) return 0.0;
  if (frequency_hz >= kBarkTopHz) return kBarkTop;
  return dw_interpolate(kDwFrequencyToBark.points, kDwBarkPoints, frequency_hz);
}

double dw_threshold_at_bark(double z) {
  if (z <= 0.0 || z >= kDwThresholdUpperBark) return kDwThresholdOutsideDb;
  return dw_interpolate(kDwThresholdTable, kDwThresholdPoints, z);
}

double dw_outer_ear_factor_at_bark(double z) {
  double exponent = 0.0;
  if (z >= kDwOuterEarUpperBark) {
    exponent = kDwOuterEarUpperExponent;
  } else if (z > 0.0) {
    exponent = dw_interpolate(kDwOuterEarTable, kDwOuterEarPoints, z) / 20.0;
  }
  return std::pow(10.0, exponent);
}

double dw_modulation_curve_weight(std::size_t curve, double frequency_hz) {
  const dw_modulation_curve &table = kDwModulationCurves[curve];
  if (frequency_hz <= 0.0 || frequency_hz >= table.points[table.point_count - 1].x) return 0.0;
  return dw_interpolate(table.points, table.point_count, frequency_hz);
}

double dw_channel_weight_at_bark(double z) {
  if (z <= 0.0) return kDwChannelWeightTable[0].y;
  if (z >= kWeightTopBark) return kDwChannelWeightTable[kDwChannelWeightPoints - 1].y;
  return dw_interpolate(kDwChannelWeightTable, kDwChannelWeightPoints, z);
}

pq_status dw_model_build(dw_model &model) {
  model.window = allocate_array<double>(kDwFrameSamples);
  model.bin_bark = allocate_array<double>(kDwAnalysedBins);
  model.bin_threshold = allocate_array<double>(kDwAnalysedBins);
  model.bin_outer_ear = allocate_array<double>(kDwFrameSamples);
  model.modulation_weight = allocate_array<double>(kDwModulationCurveCount * kDwFrameSamples);
  if (!model.window || !model.bin_bark || !model.bin_threshold || !model.bin_outer_ear ||
      !model.modulation_weight) {
    return PQ_ERR_NO_MEMORY;
  }
  build_window(model);
  build_bin_tables(model);
  build_channel_thresholds(model);
  build_modulation_weights(model);
  build_channel_weights(model);
  return PQ_OK;
}

}  // namespace pq
