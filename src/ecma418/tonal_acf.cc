// Loudness-weighted normalised autocorrelation of the blocks of one band.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/checks.h"
#include "ecma418/tonal.h"
#include "ecma418/tonal_power_sum.h"

namespace pq {
namespace {

// Added to the normalising energy product so that it never vanishes.
constexpr double kNormalisationFloor = 1e-12;

// Half-wave rectifies the block into e[0..w) and stores the prefix energies
// P[i] = e_0^2 + ... + e_{i-1}^2. Returns the block energy P[w].
double rectify_block(const double *block, std::size_t w, double *e, double *prefix) {
  double sum = 0.0;
  prefix[0] = 0.0;
  for (std::size_t i = 0; i < w; ++i) {
    const double x = block[i];
    if (x < 0.0) {
      e[i] = 0.0;
    } else {
      e[i] = x;
      sum = sum + x * x;
    }
    prefix[i + 1] = sum;
  }
  return sum;
}

// Suffix energies S[i] = e_i^2 + ... + e_{w-1}^2, S[w] = 0.
void suffix_energies(const double *e, std::size_t w, double *suffix) {
  suffix[w] = 0.0;
  double sum = 0.0;
  for (std::size_t i = w; i >= 1; --i) {
    sum = sum + e[i - 1] * e[i - 1];
    suffix[i - 1] = sum;
  }
}

// Replaces the half-complex spectrum of length 2w by its power spectrum
// (powers at the real slots, zeros at the imaginary ones). False when the
// total power is not finite.
bool power_spectrum_in_place(double *spectrum, std::size_t w) {
  const std::size_t n = 2 * w;
  spectrum[0] = spectrum[0] * spectrum[0];
  for (std::size_t m = 1; m < w; ++m) {
    const double re = spectrum[2 * m - 1];
    const double im = spectrum[2 * m];
    spectrum[2 * m - 1] = re * re + im * im;
    spectrum[2 * m] = 0.0;
  }
  spectrum[n - 1] = spectrum[n - 1] * spectrum[n - 1];
  // The zeros at the imaginary slots leave the ordered sum unchanged.
  return ordered_power_sum_is_finite(spectrum, n);
}

// Normalises the autocorrelation of lags 0..lags-1 by the energies of the
// two segments each lag pairs and stores it weighted by the block loudness.
void store_normalised_acf(const double *acf, const double *prefix, const double *suffix,
                          std::size_t w, std::size_t lags, double loudness, double *row) {
  for (std::size_t tau = 0; tau < lags; ++tau) {
    const double head = prefix[w - tau];
    const double tail = suffix[tau];
    if (tail > 0.0 && head > 0.0) {
      double r = acf[tau] / (std::sqrt(head) * std::sqrt(tail) + kNormalisationFloor);
      r = std::fmin(1.0, std::fmax(0.0, r));
      row[tau] = r * loudness;
    }
  }
}

}  // namespace

pq_status ecma_tonal_band_acf(ecma_tonal_workspace &work, ecma_tonal_group_state &state,
                              std::size_t band, std::size_t band_position) {
  const pq_status filter_status = ecma_auditory_filter(work.preprocessed, work.preprocessed_count,
                                                       band, work.band_signal);
  if (filter_status != PQ_OK) return filter_status;

  const std::size_t w = state.group->block_length;
  const std::size_t block_hop = w / 4;
  const std::size_t n = 2 * w;
  const std::size_t lags = std::min(state.lag_count, 3 * w / 4);
  const double length = static_cast<double>(w);
  const double inverse_scale = 1.0 / static_cast<double>(n);
  double *e = work.fft_buffer;
  double *band_rows = state.acf_store + band_position * state.block_count * state.lag_count;

  for (std::size_t k = 0; k < state.block_count; ++k) {
    const double *block = work.band_signal + (ECMA_TONAL_LEAD_ZEROS - w + k * block_hop);
    // The upper half stays zero so that the circular correlation of the
    // transform has no wrap-around.
    std::memset(e + w, 0, w * sizeof(double));
    const double energy = rectify_block(block, w, e, work.prefix_energy);
    const double rms = std::sqrt((energy + energy) / length);
    const double loudness = ecma_specific_loudness(band, rms);
    if (!is_finite_double(loudness)) return PQ_ERR_NUMERICAL;
    if (loudness == 0.0) continue;

    suffix_energies(e, w, work.suffix_energy);
    if (rfft_forward(state.block_plan, e, 1.0) != kFftOk) return PQ_ERR_NUMERICAL;
    if (!power_spectrum_in_place(e, w)) return PQ_ERR_NUMERICAL;
    if (rfft_backward(state.block_plan, e, inverse_scale) != kFftOk) return PQ_ERR_NUMERICAL;
    store_normalised_acf(e, work.prefix_energy, work.suffix_energy, w, lags, loudness,
                         band_rows + k * state.lag_count);
  }
  return PQ_OK;
}

}  // namespace pq
