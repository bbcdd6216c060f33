// Loudness-weighted normalised autocorrelation of the blocks of one band.
#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/checks.h"
#include "ecma418/tonal.h"
#include "ecma418/tonal_power_sum.h"

namespace pq {
namespace {

// Added to the normalising energy product so that it never vanishes.
constexpr double kNormalisationFloor = 1e-12;

// Half-wave rectified value of a band sample: negative samples count as 0.
// Without a branch where SSE2 is available (the sign of a sample is hard to
// predict), with the same result for every input.
inline double rectified(double x) {
#if defined(__SSE2__)
  const __m128d v = _mm_set_sd(x);
  return _mm_cvtsd_f64(_mm_andnot_pd(_mm_cmplt_sd(v, _mm_setzero_pd()), v));
#else
  return x < 0.0 ? 0.0 : x;
#endif
}

// Half-wave rectifies the block into e[0..w) and forms its prefix energies
// P[i] = e_0^2 + ... + e_{i-1}^2 and suffix energies S[i] = e_i^2 + ... +
// e_{w-1}^2 (P[0] = S[w] = 0). Each running sum is taken in its own order;
// the two are interleaved only so that their additions overlap. A negative
// sample adds 0.0, which leaves a running sum unchanged. Returns P[w].
double rectify_block(const double *block, std::size_t w, double *e, double *prefix,
                     double *suffix) {
  double head = 0.0;
  double tail = 0.0;
  prefix[0] = 0.0;
  suffix[w] = 0.0;
  for (std::size_t i = 0; i < w; ++i) {
    const double x = rectified(block[i]);
    e[i] = x;
    head = head + x * x;
    prefix[i + 1] = head;
    const std::size_t j = w - 1 - i;
    const double y = rectified(block[j]);
    tail = tail + y * y;
    suffix[j] = tail;
  }
  return head;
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

// fmin(1.0, fmax(0.0, r)) without the library calls: NaN gives 0.
inline double clamp_to_unit(double r) {
  const double low = r > 0.0 ? r : 0.0;
  return low < 1.0 ? low : 1.0;
}

// Normalised autocorrelation of one lag weighted by the block loudness, or 0
// when either segment of the lag holds no energy.
inline double weighted_lag_value(double acf, double head, double tail, double loudness) {
  if (!(tail > 0.0 && head > 0.0)) return 0.0;
  return clamp_to_unit(acf / (std::sqrt(head) * std::sqrt(tail) + kNormalisationFloor)) * loudness;
}

// Normalises the autocorrelation of lags 0..lags-1 by the energies of the
// two segments each lag pairs (P[w - tau] and S[tau]) and stores it weighted
// by the block loudness. The row is zero on entry, so a lag without energy
// may be written as 0. Two lags at a time where SSE2 is available, with the
// same correctly rounded operations.
void store_normalised_acf(const double *acf, const double *prefix, const double *suffix,
                          std::size_t w, std::size_t lags, double loudness, double *row) {
  std::size_t tau = 0;
#if defined(__SSE2__)
  const __m128d zero = _mm_setzero_pd();
  const __m128d one = _mm_set1_pd(1.0);
  const __m128d floor = _mm_set1_pd(kNormalisationFloor);
  const __m128d weight = _mm_set1_pd(loudness);
  for (; tau + 2 <= lags; tau += 2) {
    // head = (P[w - tau], P[w - tau - 1]), tail = (S[tau], S[tau + 1]).
    const __m128d head_reversed = _mm_loadu_pd(prefix + (w - tau - 1));
    const __m128d head = _mm_shuffle_pd(head_reversed, head_reversed, 1);
    const __m128d tail = _mm_loadu_pd(suffix + tau);
    const __m128d has_energy = _mm_and_pd(_mm_cmpgt_pd(tail, zero), _mm_cmpgt_pd(head, zero));
    const __m128d norm = _mm_add_pd(_mm_mul_pd(_mm_sqrt_pd(head), _mm_sqrt_pd(tail)), floor);
    // maxpd(r, 0) is r > 0 ? r : 0 and minpd(low, 1) is low < 1 ? low : 1.
    const __m128d r = _mm_min_pd(_mm_max_pd(_mm_div_pd(_mm_loadu_pd(acf + tau), norm), zero), one);
    _mm_storeu_pd(row + tau, _mm_and_pd(has_energy, _mm_mul_pd(r, weight)));
  }
#endif
  for (; tau < lags; ++tau) {
    row[tau] = weighted_lag_value(acf[tau], prefix[w - tau], suffix[tau], loudness);
  }
}

}  // namespace

pq_status ecma_tonal_band_acf(ecma_tonal_workspace &work, ecma_tonal_group_state &state,
                              std::size_t band, std::size_t band_position) {
  const pq_status filter_status =
      ecma_auditory_filter(work.preprocessed, work.preprocessed_count, band, work.band_signal);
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
    const double energy = rectify_block(block, w, e, work.prefix_energy, work.suffix_energy);
    const double rms = std::sqrt((energy + energy) / length);
    const double loudness = ecma_specific_loudness(band, rms);
    if (!is_finite_double(loudness)) return PQ_ERR_NUMERICAL;
    if (loudness == 0.0) continue;

    if (rfft_forward(state.block_plan, e, 1.0) != kFftOk) return PQ_ERR_NUMERICAL;
    if (!power_spectrum_in_place(e, w)) return PQ_ERR_NUMERICAL;
    if (rfft_backward(state.block_plan, e, inverse_scale) != kFftOk) return PQ_ERR_NUMERICAL;
    store_normalised_acf(e, work.prefix_energy, work.suffix_energy, w, lags, loudness,
                         band_rows + k * state.lag_count);
  }
  return PQ_OK;
}

}  // namespace pq
