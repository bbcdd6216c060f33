// A plain, unoptimised evaluation of the roughness of one frame, step by step
// with every channel, every transform and every sum written out in full. The
// library takes shortcuts (channels without excitation, slope walks that end
// early, sums formed side by side); the tests compare it with this bit for
// bit.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "core/fft.h"
#include "roughness_dw/dw_constants.h"
#include "roughness_dw/dw_model.h"

namespace pq_test {

// Roughness of the frame starting at `samples`; returns false when a
// transform fails or a value that must be finite is not.
inline bool plain_frame_roughness(const pq::dw_model &model, pq::cfft_plan plan,
                                  const double *samples, double *roughness) {
  constexpr int N = pq::kDwFrameSamples;
  constexpr int kChannels = pq::kDwChannels;
  constexpr int kAnalysedBins = pq::kDwAnalysedBins;
  const double n = N;
  std::vector<double> c(2 * N);
  for (int j = 0; j < N; ++j) {
    // The window is applied before the scale. Rounding depends on the order of the products, so
    // regrouping them here or below could break the bit-for-bit comparison.
    const double x = model.window[j] * samples[j];
    c[2 * j] = x * model.scale;
    c[2 * j + 1] = 0.0;
  }
  if (pq::cfft_forward(plan, c.data(), 1.0) != PQ_OK) return false;
  std::vector<double> re(N), im(N);
  for (int b = 0; b < N; ++b) {
    re[b] = c[2 * b] * model.bin_outer_ear[b];
    im[b] = c[2 * b + 1] * model.bin_outer_ear[b];
  }
  std::vector<double> magnitude(pq::kDwAnalysedBins), level(pq::kDwAnalysedBins);
  std::vector<int> list;
  for (int i = 0; i < kAnalysedBins; ++i) {
    // The analysed range starts at bin 4. The list keeps i, not b, so 4 is added again wherever
    // the spectrum is read.
    const int b = 4 + i;
    magnitude[i] = std::sqrt(re[b] * re[b] + im[b] * im[b]);
    if (!std::isfinite(magnitude[i])) return false;
    // The floor of -400 dB replaces the minus infinity that the logarithm of 0 would give.
    level[i] = magnitude[i] <= 0.0 ? -400.0 : 20.0 * std::log10(magnitude[i]);
    if (level[i] > model.bin_threshold[i]) list.push_back(i);
  }

  const std::size_t components = list.size();
  std::vector<double> amplitude(components * kChannels, 0.0);
  std::vector<int> zl(components), zu(components);
  for (std::size_t t = 0; t < components; ++t) {
    const int i = list[t];
    const int b = 4 + i;
    const double L = level[i];
    const double z = model.bin_bark[i];
    const double f = (b * 48000.0) / n;
    // Upper slope in dB per Bark, flatter for louder components. At 1000 Hz and 60 dB it is -24 -
    // 0.23 + 12 = -12.23. The cap at 0 keeps very loud components from rising with distance.
    const double s_up = std::min((-24.0 - 230.0 / f) + 0.2 * L, 0.0);
    // Channels are half a Bark apart and numbered from 1. For z = 8.3, z + z is 16.6, so the
    // component lies between channels 16 and 17. If z + z is whole, both numbers are the same.
    zl[t] = static_cast<int>(std::floor(z + z));
    zu[t] = static_cast<int>(std::ceil(z + z));
    // Lower slope, a fixed 27 dB per Bark. With z = 8.3 and L = 60, channel 15 at 7.5 Bark gets 60
    // - 0.8 * 27 = 38.4 dB, stored at index 14.
    for (int k = 1; k <= std::min(zl[t], 47); ++k) {
      const double v = (z - k * 0.5) * (-27.0) + L;
      if (v > model.channel_threshold[k - 1])
        amplitude[t * kChannels + k - 1] = std::pow(10.0, v / 20);
    }
    // Here j is already an index, hence the - 1. The max keeps it from becoming -1 when zu is 0.
    for (int j = std::max(zu[t], 1) - 1; j <= 46; ++j) {
      const double v = ((j + 1) * 0.5 - z) * s_up + L;
      if (v > model.channel_threshold[j]) amplitude[t * kChannels + j] = std::pow(10.0, v / 20);
    }
  }

  std::vector<double> h(N), g(2 * N), hbp(static_cast<std::size_t>(kChannels) * N, 0.0);
  std::vector<double> depth(kChannels, 0.0);
  bool numerical = false;
  for (int k = 0; k < kChannels; ++k) {
    std::vector<double> e(2 * N, 0.0);
    for (std::size_t t = 0; t < components; ++t) {
      const int b = 4 + list[t];
      const double a = magnitude[list[t]];
      double factor = 0;
      // The order of these three tests matters, as later ones override earlier ones. A component
      // below the channel takes its amplitude from the neighbour at k - 1, one above from k + 1,
      // and one next to the channel passes whole. With zl = 16 and zu = 17, indices 15 and 16 get
      // factor 1.
      if (k > 0 && a > 0) factor = amplitude[t * kChannels + k - 1] / a;
      if (k < 46 && zu[t] > k + 1 && a > 0) factor = amplitude[t * kChannels + k + 1] / a;
      if (zl[t] == k + 1 || zu[t] == k + 1) factor = 1;
      e[2 * b] += re[b] * factor;
      e[2 * b + 1] += factor * im[b];
    }
    if (pq::cfft_backward(plan, e.data(), 1.0 / n) != PQ_OK) return false;
    double A = 0.0;
    for (int j = 0; j < N; ++j) {
      // The factor 2n cancels the 1 / n of the transform and doubles the real part; fabs then
      // rectifies it.
      h[j] = std::fabs(e[2 * j] * (n + n));
      A += h[j];
    }
    const double h0 = A / n;
    for (int j = 0; j < N; ++j) {
      // Without its mean, only the fluctuation of the rectified signal reaches the weighting.
      g[2 * j] = h[j] - h0;
      g[2 * j + 1] = 0.0;
    }
    if (pq::cfft_forward(plan, g.data(), 1.0) != PQ_OK) return false;
    const double *w = pq::dw_channel_weighting(model, k);
    for (int m = 0; m < N; ++m) {
      g[2 * m] *= w[m];
      g[2 * m + 1] *= w[m];
    }
    if (pq::cfft_backward(plan, g.data(), 1.0 / n) != PQ_OK) return false;
    double Q = 0.0;
    for (int j = 0; j < N; ++j) {
      hbp[static_cast<std::size_t>(k) * N + j] = g[2 * j] + g[2 * j];
      Q += hbp[static_cast<std::size_t>(k) * N + j] * hbp[static_cast<std::size_t>(k) * N + j];
    }
    if (!std::isfinite(A) || !std::isfinite(Q)) {
      // Only noted here: the remaining channels are still computed, and the frame is refused after
      // the loop.
      numerical = true;
      continue;
    }
    const double rms = std::sqrt(Q / n);
    // A silent channel has h0 = 0 and keeps depth 0, which avoids 0 / 0.
    if (h0 > 0) depth[k] = std::min(1.0, rms / h0);
  }
  if (numerical) return false;

  std::vector<double> ki(kChannels - 2);
  // Correlates each channel with the one two above it, so there are two fewer results than
  // channels.
  for (int k = 0; k < kChannels - 2; ++k) {
    const double *a = &hbp[static_cast<std::size_t>(k) * N];
    const double *b = &hbp[static_cast<std::size_t>(k + 2) * N];
    double sum_a = 0.0, sum_b = 0.0;
    for (int j = 0; j < N; ++j) sum_a += a[j];
    for (int j = 0; j < N; ++j) sum_b += b[j];
    const double mean_a = sum_a / n, mean_b = sum_b / n;
    double s_ab = 0.0, s_bb = 0.0, s_aa = 0.0;
    for (int j = 0; j < N; ++j) s_ab += (b[j] - mean_b) * (a[j] - mean_a);
    for (int j = 0; j < N; ++j) s_bb += (b[j] - mean_b) * (b[j] - mean_b);
    for (int j = 0; j < N; ++j) s_aa += (a[j] - mean_a) * (a[j] - mean_a);
    const double den = std::sqrt(s_bb * s_aa);
    if (!std::isfinite(den)) return false;
    // A channel without fluctuation makes den 0 and counts as uncorrelated.
    ki[k] = den > 0 ? s_ab / den : 0;
  }
  double total = 0.0;
  for (int k = 0; k < kChannels; ++k) {
    double p;
    // The two lowest channels have a partner only above and the two highest only below. Those
    // between use both: channel 10 takes ki[8] and ki[10].
    if (k < 2) {
      p = depth[k] * ki[k];
    } else if (k > 44) {
      p = depth[k] * ki[k - 2];
    } else {
      p = (ki[k - 2] * depth[k]) * ki[k];
    }
    total += (p * (model.channel_weight[k] * p)) * pq::kDwCalibration;
  }
  // Returns before the result is stored, so on false *roughness keeps its old value.
  if (!std::isfinite(total)) return false;
  *roughness = total * pq::kDwFrameFactor;
  return true;
}

}  // namespace pq_test
