#include "roughness_dw/dw_modulation.h"

#include <cmath>
#include <cstring>

#include "core/checks.h"

namespace pq {

namespace {

constexpr double kFrameLength = DW_FRAME_LENGTH;
constexpr int kPairs = DW_CHANNELS - 2;
// Sums formed side by side: each lane is its own sum in ascending order of
// the samples, the lanes only share the loop.
constexpr int kLanes = 4;

// Energy about the mean, sum of (x_j - mean)^2, of `Lanes` rows at once.
template <int Lanes>
void centred_energies(const double *const *rows, const double *means, double *energies) {
  double sums[Lanes];
  for (int lane = 0; lane < Lanes; ++lane) sums[lane] = 0.0;
  for (int j = 0; j < DW_FRAME_LENGTH; ++j) {
    for (int lane = 0; lane < Lanes; ++lane) {
      const double deviation = rows[lane][j] - means[lane];
      sums[lane] += deviation * deviation;
    }
  }
  for (int lane = 0; lane < Lanes; ++lane) energies[lane] = sums[lane];
}

// Cross sums, sum of (b_j - mean_b) (a_j - mean_a), of `Lanes` row pairs.
template <int Lanes>
void centred_products(const double *const *a_rows, const double *a_means,
                      const double *const *b_rows, const double *b_means, double *products) {
  double sums[Lanes];
  for (int lane = 0; lane < Lanes; ++lane) sums[lane] = 0.0;
  for (int j = 0; j < DW_FRAME_LENGTH; ++j) {
    for (int lane = 0; lane < Lanes; ++lane) {
      sums[lane] += (b_rows[lane][j] - b_means[lane]) * (a_rows[lane][j] - a_means[lane]);
    }
  }
  for (int lane = 0; lane < Lanes; ++lane) products[lane] = sums[lane];
}

double filtered_mean(const dw_workspace &workspace, int k) {
  return workspace.filtered_sum[k] / kFrameLength;
}

// Energy about the mean of every filtered envelope; a silent channel's is 0.
void channel_energies(dw_workspace &workspace) {
  const double *rows[kLanes];
  double means[kLanes];
  int channels[kLanes];
  int filled = 0;
  for (int k = 0; k < DW_CHANNELS; ++k) {
    if (workspace.channel_silent[k]) {
      workspace.filtered_energy[k] = 0.0;
      continue;
    }
    rows[filled] = dw_filtered_envelope(workspace, k);
    means[filled] = filtered_mean(workspace, k);
    channels[filled] = k;
    if (++filled == kLanes) {
      double energies[kLanes];
      centred_energies<kLanes>(rows, means, energies);
      for (int lane = 0; lane < kLanes; ++lane)
        workspace.filtered_energy[channels[lane]] = energies[lane];
      filled = 0;
    }
  }
  for (int lane = 0; lane < filled; ++lane) {
    centred_energies<1>(&rows[lane], &means[lane], &workspace.filtered_energy[channels[lane]]);
  }
}

// Cross sums of the pairs (k, k + 2) in which both channels are excited; a
// pair with a silent channel has a zero denominator and needs none.
void pair_products(const dw_workspace &workspace, double *products) {
  const double *a_rows[kLanes];
  const double *b_rows[kLanes];
  double a_means[kLanes];
  double b_means[kLanes];
  int pairs[kLanes];
  int filled = 0;
  for (int k = 0; k < kPairs; ++k) {
    products[k] = 0.0;
    if (workspace.channel_silent[k] || workspace.channel_silent[k + 2]) continue;
    a_rows[filled] = dw_filtered_envelope(workspace, k);
    b_rows[filled] = dw_filtered_envelope(workspace, k + 2);
    a_means[filled] = filtered_mean(workspace, k);
    b_means[filled] = filtered_mean(workspace, k + 2);
    pairs[filled] = k;
    if (++filled == kLanes) {
      double sums[kLanes];
      centred_products<kLanes>(a_rows, a_means, b_rows, b_means, sums);
      for (int lane = 0; lane < kLanes; ++lane) products[pairs[lane]] = sums[lane];
      filled = 0;
    }
  }
  for (int lane = 0; lane < filled; ++lane) {
    centred_products<1>(&a_rows[lane], &a_means[lane], &b_rows[lane], &b_means[lane],
                        &products[pairs[lane]]);
  }
}

// Depth times correlation with the neighbours two channels away: only the
// upper neighbour for channels 0 and 1, only the lower one for 45 and 46.
double weighted_depth(const dw_workspace &workspace, int k) {
  const double *ki = workspace.correlation;
  const double m = workspace.depth[k];
  if (k < 2) return m * ki[k];
  if (k >= kPairs) return m * ki[k - 2];
  return (ki[k - 2] * m) * ki[k];
}

}  // namespace

int dw_channel_modulation(const dw_model &model, dw_workspace &workspace, cfft_plan plan, int k) {
  double *buffer = workspace.transform;
  double *envelope = workspace.envelope;
  workspace.depth[k] = 0.0;

  // Excitation signal: twice the real part of the one-sided inverse,
  // N + N undoing the scale 1 / N; the envelope is its magnitude.
  if (cfft_backward(plan, buffer, 1.0 / kFrameLength) != kFftOk) return DW_ERR_NO_MEMORY;
  const double twice_length = static_cast<double>(DW_FRAME_LENGTH + DW_FRAME_LENGTH);
  double envelope_sum = 0.0;
  for (int j = 0; j < DW_FRAME_LENGTH; ++j) {
    const double magnitude = std::fabs(buffer[2 * j] * twice_length);
    envelope[j] = magnitude;
    envelope_sum += magnitude;
  }
  const double envelope_mean = envelope_sum / kFrameLength;
  workspace.envelope_mean[k] = envelope_mean;

  // The envelope about its mean, weighted over modulation frequency.
  for (int j = 0; j < DW_FRAME_LENGTH; ++j) {
    buffer[2 * j] = envelope[j] - envelope_mean;
    buffer[2 * j + 1] = 0.0;
  }
  if (cfft_forward(plan, buffer, 1.0) != kFftOk) return DW_ERR_NO_MEMORY;
  const double *weights = dw_channel_weighting(model, k);
  for (int m = 0; m < DW_FRAME_LENGTH; ++m) {
    buffer[2 * m] *= weights[m];
    buffer[2 * m + 1] *= weights[m];
  }
  if (cfft_backward(plan, buffer, 1.0 / kFrameLength) != kFftOk) return DW_ERR_NO_MEMORY;

  // Filtered envelope: twice the real part of the one-sided weighted signal.
  double *filtered = dw_filtered_envelope(workspace, k);
  double energy = 0.0;
  double sum = 0.0;
  for (int j = 0; j < DW_FRAME_LENGTH; ++j) {
    const double value = buffer[2 * j] + buffer[2 * j];
    filtered[j] = value;
    energy += value * value;
    sum += value;
  }
  workspace.filtered_sum[k] = sum;
  workspace.channel_silent[k] = false;

  if (!is_finite_double(envelope_sum) || !is_finite_double(energy)) return DW_ERR_NUMERICAL;
  const double rms = std::sqrt(energy / kFrameLength);
  workspace.filtered_rms[k] = rms;
  if (envelope_mean > 0.0) workspace.depth[k] = std::fmin(1.0, rms / envelope_mean);
  return 0;
}

void dw_silent_channel(dw_workspace &workspace, int k) {
  std::memset(dw_filtered_envelope(workspace, k), 0,
              sizeof(double) * static_cast<std::size_t>(DW_FRAME_LENGTH));
  workspace.filtered_sum[k] = 0.0;
  workspace.envelope_mean[k] = 0.0;
  workspace.filtered_rms[k] = 0.0;
  workspace.depth[k] = 0.0;
  workspace.channel_silent[k] = true;
}

int dw_frame_roughness(const dw_model &model, dw_workspace &workspace, double *roughness) {
  double products[kPairs];
  channel_energies(workspace);
  pair_products(workspace, products);
  for (int k = 0; k < kPairs; ++k) {
    const double denominator =
        std::sqrt(workspace.filtered_energy[k + 2] * workspace.filtered_energy[k]);
    if (!is_finite_double(denominator)) return DW_ERR_NUMERICAL;
    workspace.correlation[k] = denominator > 0.0 ? products[k] / denominator : 0.0;
  }

  double total = 0.0;
  for (int k = 0; k < DW_CHANNELS; ++k) {
    const double p = weighted_depth(workspace, k);
    const double specific = p * (model.channel_weight[k] * p);
    workspace.specific_roughness[k] = specific;
    total += specific * DW_CALIBRATION;
  }
  if (!is_finite_double(total)) return DW_ERR_NUMERICAL;
  *roughness = total * kDwFrameFactor;
  return 0;
}

}  // namespace pq
