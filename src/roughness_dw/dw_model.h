// The read-only model of the roughness analysis: analysis window and
// spectrum scale, per-bin Bark numbers, hearing threshold and outer-ear
// factors, the channel thresholds, the envelope weightings and the channel
// weights. It is built once, when an analyser is made, and only read by the
// frames.
#pragma once

#include <cstddef>

#include "core/owned.h"
#include "psyquant.h"
#include "roughness_dw/dw_constants.h"

namespace pq {

struct dw_model {
  owned_array<double> window;             // kDwFrameSamples periodic Blackman weights
  double window_sum;                      // the weights summed in ascending order
  double scale;                           // spectrum scale, kDwWindowGain over the window gain
  owned_array<double> bin_bark;           // Bark number of bin kDwFirstBin + i, by relative index i
  owned_array<double> bin_threshold;      // threshold of hearing there, dB, by relative index i
  owned_array<double> bin_outer_ear;      // outer-ear amplitude factor of every bin of the frame
  double channel_threshold[kDwChannels];  // threshold at each channel centre, dB
  // Lowest channel threshold among channels 0..k and among k..46, dB; they
  // bound where an excitation slope can still exceed a threshold.
  double threshold_min_up_to[kDwChannels];
  double threshold_min_from[kDwChannels];
  // Envelope weighting: one row of kDwFrameSamples weights per modulation
  // curve, bin m standing for 5 m Hz; channel k reads row channel_curve[k].
  owned_array<double> modulation_weight;
  // One past the highest bin that any row weights: every row is 0 from here.
  std::size_t weighted_end;
  std::size_t channel_curve[kDwChannels];
  double channel_weight[kDwChannels];  // roughness weight g of each channel
};

// Curves of the model, evaluated where their tables say.
double dw_bark_at_frequency(double frequency_hz);
double dw_threshold_at_bark(double z);
double dw_outer_ear_factor_at_bark(double z);
double dw_modulation_curve_weight(std::size_t curve, double frequency_hz);
double dw_channel_weight_at_bark(double z);

// Allocates and fills every table: PQ_OK, or PQ_ERR_NO_MEMORY. The arrays
// are released with the model.
pq_status dw_model_build(dw_model &model);

// Weighting row of channel k, kDwFrameSamples values.
inline const double *dw_channel_weighting(const dw_model &model, std::size_t k) {
  return model.modulation_weight.get() + model.channel_curve[k] * kDwFrameSamples;
}

}  // namespace pq
