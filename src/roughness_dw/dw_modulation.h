// Second half of the per-frame roughness analysis: each channel's envelope,
// its band-pass weighting and modulation depth, the correlation of channels
// two apart, and the roughness of the frame.
#pragma once

#include <cstddef>

#include "core/fft.h"
#include "core/fft_pruned_complex.h"
#include "core/lanes.h"
#include "roughness_dw/dw_model.h"
#include "roughness_dw/dw_workspace.h"

namespace pq {

// The transforms of the modulation analysis, all of kDwFrameSamples points:
// the full one for the excitation signal, the envelope's spectrum at the
// weighted bins [kDwFirstWeightedBin, model.weighted_end) only, and the
// inverse of the weighted spectrum, whose only nonzero inputs those are.
struct dw_modulation_plans {
  cfft_plan full;
  cfft_pruned_plan weighted_spectrum;
  cfft_pruned_plan weighted_inverse;
};
struct dw_modulation_lanes_plans {
  cfft_lanes_plan full;
  cfft_pruned_plan weighted_spectrum;
  cfft_pruned_plan weighted_inverse;
};

// The pruned plans of the weighted bins, for scalar and lane transforms:
// PQ_OK or PQ_ERR_NO_MEMORY.
struct dw_weighted_plans {
  owned_cfft_pruned_plan spectrum;
  owned_cfft_pruned_plan inverse;
};
pq_status dw_make_weighted_plans(const dw_model &model, dw_weighted_plans &plans);

// From the excitation spectrum of channel k in workspace.transform (which it
// destroys): the channel's excitation signal and envelope, the envelope
// weighted over modulation frequency with its energy about its mean, and the
// modulation depth. Returns PQ_OK,
// PQ_ERR_NO_MEMORY when a transform fails (the channel is abandoned), or
// PQ_ERR_NUMERICAL when the envelope sum or the filtered energy is not
// finite (the depth then stays 0).
pq_status dw_channel_modulation(const dw_model &model, dw_workspace &workspace,
                                const dw_modulation_plans &plans, std::size_t k);

// dw_channel_modulation for up to four channels at once: channels[0 ..
// filled - 1] in the lanes of `lanes` (kDwFrameSamples points in the layout
// of the lane transforms, core/fft.h), each lane holding that channel's
// excitation spectrum, the idle lanes zeros. Each lane's results equal the
// scalar function's bit for bit. The idle lanes' filtered envelopes go to
// `idle_row` (kDwFrameSamples doubles) and are dropped. PQ_ERR_NO_MEMORY
// when a transform fails; otherwise PQ_ERR_NUMERICAL when any lane's sums
// are not finite (its depth then stays 0), else PQ_OK. Unless a transform
// failed, `lanes` is all zero again afterwards.
pq_status dw_lane_modulation(const dw_model &model, dw_workspace &workspace,
                             const dw_modulation_lanes_plans &plans, double *lanes,
                             const std::size_t *channels, std::size_t filled, double *idle_row);

// dw_lane_modulation in two steps, which may run on different threads one
// after the other. The first: the excitation signals and their envelopes,
// the envelope sums into *envelope_sums and the centred envelopes left in
// `lanes` (PQ_ERR_NO_MEMORY when the transform fails, else PQ_OK); it
// writes only the depths of its channels, which it sets to 0. The second,
// on the lanes and sums the first left: all the rest.
pq_status dw_lane_envelopes(dw_workspace &workspace, const dw_modulation_lanes_plans &plans,
                            double *lanes, const std::size_t *channels, std::size_t filled,
                            lanes4 *envelope_sums);
pq_status dw_lane_filtered(const dw_model &model, dw_workspace &workspace,
                           const dw_modulation_lanes_plans &plans, double *lanes,
                           const std::size_t *channels, std::size_t filled, double *idle_row,
                           const lanes4 *envelope_sums);

// The results of a channel without excitation: a zero envelope, a zero
// filtered envelope and the depth 0, which is what dw_channel_modulation
// gives for an all-zero spectrum.
void dw_silent_channel(dw_workspace &workspace, std::size_t k);

// Cross sums about the means of the filtered envelopes of channels k and
// k + 2, for the pairs k of share `part` of `parts` (consecutive pairs, the
// shares together covering every pair once), into workspace.pair_product; a
// pair with a silent channel has a zero denominator and gets 0. Each pair
// is its own sum in ascending sample order, so the shares may run at once.
void dw_pair_products(dw_workspace &workspace, std::size_t part, std::size_t parts);

// From the filtered envelopes, their energies and the pairs' cross sums:
// correlations of the filtered envelopes of channels k and k + 2, specific
// roughness per channel and the calibrated frame value in asper, stored in
// *roughness. Returns PQ_OK, or PQ_ERR_NUMERICAL for a non-finite correlation
// denominator or total.
pq_status dw_frame_roughness(const dw_model &model, dw_workspace &workspace, double *roughness);

}  // namespace pq
