// Loudness-weighted normalised autocorrelation of one block of a band.
#include <cmath>
#include <cstring>

#include "core/checks.h"
#include "core/constants.h"
#include "core/lanes.h"
#include "ecma418/tonal.h"
#include "ecma418/tonal_power_sum.h"

namespace pq {
namespace {

// Added to the normalising energy product so that it never vanishes.
constexpr double kNormalisationFloor = 1e-12;

// Half-wave rectifies the block into e[0..w) (a negative sample becomes 0;
// -0.0 stays, which no transform output can tell from +0.0 once squared) and
// forms its prefix energies P[i] = e_0^2 + ... + e_{i-1}^2 and suffix
// energies S[i] = e_i^2 + ... + e_{w-1}^2 (P[0] = S[w] = 0). Each running
// sum is taken in its own order; the two are interleaved only so that their
// additions overlap. A negative sample adds +0.0, which leaves a running sum
// unchanged. Returns P[w].
double rectify_block(const double *block, std::size_t w, double *e, double *prefix,
                     double *suffix) {
  double head = 0.0;
  double tail = 0.0;
  prefix[0] = 0.0;
  suffix[w] = 0.0;
  for (std::size_t i = 0; i < w; ++i) {
    const double x = block[i];
    e[i] = x < 0.0 ? 0.0 : x;
    head = head + rectified_energy(x);
    prefix[i + 1] = head;
    const std::size_t j = w - 1 - i;
    tail = tail + rectified_energy(block[j]);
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

// weighted_lag_value of four lanes side by side: `r > 0 ? r : 0` is
// NaN-to-0 like the scalar clamp, and the select writes +0 where a segment
// holds no energy.
inline void weighted_lag_values(const lanes4 &acf, const lanes4 &head, const lanes4 &tail,
                                const lanes4 &loudness, lanes4 *out) {
  const lanes4 zero = {0.0, 0.0, 0.0, 0.0};
  const lanes4 one = zero + 1.0;
  const auto has_energy = (tail > zero) & (head > zero);
  const lanes4 head_root = {std::sqrt(head[0]), std::sqrt(head[1]), std::sqrt(head[2]),
                            std::sqrt(head[3])};
  const lanes4 tail_root = {std::sqrt(tail[0]), std::sqrt(tail[1]), std::sqrt(tail[2]),
                            std::sqrt(tail[3])};
  const lanes4 norm = head_root * tail_root + kNormalisationFloor;
  const lanes4 r = acf / norm;
  const lanes4 low = r > zero ? r : zero;
  const lanes4 clamped = low < one ? low : one;
  *out = has_energy != 0 ? clamped * loudness : zero;
}

// Normalises the autocorrelation of lags 0..lags-1 by the energies of the
// two segments each lag pairs (P[w - tau] and S[tau]) and stores it weighted
// by the block loudness, four lags at a time. The inverse transform's scale
// is applied here, to the lags read only: acf_scale * acf is the product
// that the transform would have formed.
PQ_VECTOR_CLONES
void store_normalised_acf(const double *unscaled_acf, double acf_scale, const double *prefix,
                          const double *suffix, std::size_t w, std::size_t lags, double loudness,
                          double *row) {
  std::size_t tau = 0;
  const lanes4 loudness_lanes = {loudness, loudness, loudness, loudness};
  for (; tau + kLanes <= lags; tau += kLanes) {
    const double *p = prefix + (w - tau);
    const lanes4 head = {p[0], p[-1], p[-2], p[-3]};
    lanes4 tail;
    lanes4 value;
    std::memcpy(&tail, suffix + tau, sizeof tail);
    std::memcpy(&value, unscaled_acf + tau, sizeof value);
    value = acf_scale * value;
    lanes4 out;
    weighted_lag_values(value, head, tail, loudness_lanes, &out);
    std::memcpy(row + tau, &out, sizeof out);
  }
  for (; tau < lags; ++tau) {
    row[tau] =
        weighted_lag_value(acf_scale * unscaled_acf[tau], prefix[w - tau], suffix[tau], loudness);
  }
}

// Four samples i .. i + 3 of the four blocks through rectify_blocks_lanes'
// running sums, into e and, where `store_energies`, prefix and suffix.
__attribute__((always_inline)) inline void rectify_four_samples(const double *const blocks[kLanes],
                                                                std::size_t w, std::size_t i,
                                                                bool store_energies, double *e,
                                                                double *prefix, double *suffix,
                                                                lanes4 &head, lanes4 &tail) {
  const lanes4 zero = {0.0, 0.0, 0.0, 0.0};
  lanes4 x[kLanes], y[kLanes];
  load_transposed(blocks, i, x);
  // Samples j = w - 1 - i - t for t = 0 .. 3: y[3 - t].
  load_transposed(blocks, w - kLanes - i, y);
  for (std::size_t t = 0; t < kLanes; ++t) {
    const lanes4 rectified = x[t] < zero ? zero : x[t];
    std::memcpy(e + kLanes * (i + t), &rectified, sizeof rectified);
    head = head + (x[t] > zero ? x[t] * x[t] : zero);
    const std::size_t j = w - 1 - i - t;
    const lanes4 yj = y[kLanes - 1 - t];
    tail = tail + (yj > zero ? yj * yj : zero);
    if (store_energies) {
      std::memcpy(prefix + kLanes * (i + t + 1), &head, sizeof head);
      std::memcpy(suffix + kLanes * j, &tail, sizeof tail);
    }
  }
}

// rectify_block for four blocks side by side, block l into lane l of the
// lane-interleaved arrays e, prefix and suffix (entry i of lane l at 4 i + l):
// each lane runs the scalar operations in the scalar order, the samples
// taken into the lanes four at a time (w is a multiple of four). Of the
// energies only those that the first `lags` lags read are stored, P[i] for
// i > w - lags and S[i] for i < lags (with some more below a multiple of
// four), and P[0] = S[w] = 0. Returns P[w] of the four lanes in
// energy[0..4).
PQ_VECTOR_CLONES
void rectify_blocks_lanes(const double *const blocks[kLanes], std::size_t w, std::size_t lags,
                          double *e, double *prefix, double *suffix, double energy[kLanes]) {
  const lanes4 zero = {0.0, 0.0, 0.0, 0.0};
  lanes4 head = zero;
  lanes4 tail = zero;
  std::memcpy(prefix, &zero, sizeof zero);
  std::memcpy(suffix + kLanes * w, &zero, sizeof zero);
  // Sample i gives P[i + 1] and S[w - 1 - i]: both are read from i = w - lags on.
  const std::size_t stored_from = (w - lags) / kLanes * kLanes;
  std::size_t i = 0;
  for (; i < stored_from; i += kLanes) {
    rectify_four_samples(blocks, w, i, false, e, prefix, suffix, head, tail);
  }
  for (; i < w; i += kLanes) {
    rectify_four_samples(blocks, w, i, true, e, prefix, suffix, head, tail);
  }
  std::memcpy(energy, &head, sizeof head);
}

// Ordered sum of entry `lane` of the n lane-interleaved values, in index
// order from 0.0, as ordered_power_sum takes it for one signal.
double ordered_lane_sum(const double *values, std::size_t n, std::size_t lane) {
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) sum = sum + values[kLanes * i + lane];
  return sum;
}

// power_spectrum_in_place for four lane-interleaved half-complex spectra of
// length 2w. finite[l] tells whether lane l's total power is finite; the
// lane totals taken here, in an order of their own (two running sums, odd
// and even bins, so that neither waits on every addition), decide it
// unless they are not comfortably finite, when the ordered sum does.
PQ_VECTOR_CLONES
void power_spectra_lanes(double *spectra, std::size_t w, bool finite[kLanes]) {
  const std::size_t n = 2 * w;
  lanes4 first, last;
  std::memcpy(&first, spectra, sizeof first);
  std::memcpy(&last, spectra + kLanes * (n - 1), sizeof last);
  first = first * first;
  last = last * last;
  std::memcpy(spectra, &first, sizeof first);
  std::memcpy(spectra + kLanes * (n - 1), &last, sizeof last);
  const lanes4 zero = {0.0, 0.0, 0.0, 0.0};
  // Adds bin m's power to `total`, the power in place of its real part and
  // +0 in place of its imaginary part.
  auto add_power_of_bin = [spectra, zero](std::size_t m, lanes4 &total) {
    lanes4 re, im;
    std::memcpy(&re, spectra + kLanes * (2 * m - 1), sizeof re);
    std::memcpy(&im, spectra + kLanes * (2 * m), sizeof im);
    const lanes4 power = re * re + im * im;
    std::memcpy(spectra + kLanes * (2 * m - 1), &power, sizeof power);
    std::memcpy(spectra + kLanes * (2 * m), &zero, sizeof zero);
    total = total + power;
  };
  lanes4 odd_total = first + last;
  lanes4 even_total = zero;
  std::size_t m = 1;
  for (; m + 1 < w; m += 2) {
    add_power_of_bin(m, odd_total);
    add_power_of_bin(m + 1, even_total);
  }
  if (m < w) add_power_of_bin(m, odd_total);
  const lanes4 total = odd_total + even_total;
  for (std::size_t l = 0; l < kLanes; ++l) {
    finite[l] = (total[l] >= 0.0 && total[l] <= kSafePowerSumLimit) ||
                is_finite_double(ordered_lane_sum(spectra, n, l));
  }
}

// store_normalised_acf for four lane-interleaved blocks, lane l into
// rows[l]: the four lanes of one lag at a time, each the scalar
// weighted_lag_value (see store_normalised_acf), scaled likewise. A lane
// of loudness 0
// stores +0 throughout, as a silent block's row holds.
PQ_VECTOR_CLONES
void store_normalised_acf_lanes(const double *unscaled_acf, double acf_scale, const double *prefix,
                                const double *suffix, std::size_t w, std::size_t lags,
                                const double lane_loudness[kLanes], double *const rows[kLanes]) {
  lanes4 loudness;
  std::memcpy(&loudness, lane_loudness, sizeof loudness);
  double *r0 = rows[0], *r1 = rows[1], *r2 = rows[2], *r3 = rows[3];
  for (std::size_t tau = 0; tau < lags; ++tau) {
    lanes4 head, tail, value;
    std::memcpy(&head, prefix + kLanes * (w - tau), sizeof head);
    std::memcpy(&tail, suffix + kLanes * tau, sizeof tail);
    std::memcpy(&value, unscaled_acf + kLanes * tau, sizeof value);
    value = acf_scale * value;
    lanes4 out;
    weighted_lag_values(value, head, tail, loudness, &out);
    r0[tau] = out[0];
    r1[tau] = out[1];
    r2[tau] = out[2];
    r3[tau] = out[3];
  }
}

}  // namespace

pq_status ecma_tonal_block_acf(const double *block, std::size_t w, std::size_t band,
                               std::size_t lags, rfft_pruned_plan block_plan,
                               ecma_tonal_scratch &scratch, double *row) {
  const std::size_t n = 2 * w;
  const double length = static_cast<double>(w);
  const double inverse_scale = 1.0 / static_cast<double>(n);
  double *e = scratch.fft_buffer;
  std::memset(row, 0, lags * sizeof(double));
  // The upper half is zero padding, so that the circular correlation of the
  // transform has no wrap-around; the forward transform takes it as such.
  const double energy = rectify_block(block, w, e, scratch.prefix_energy, scratch.suffix_energy);
  // The rms of the full-wave signal: twice the rectified energy.
  const double rms = std::sqrt((energy + energy) / length);
  const double loudness = ecma_specific_loudness(band, rms);
  if (!is_finite_double(loudness)) return PQ_ERR_NUMERICAL;
  if (loudness == 0.0) return PQ_OK;

  if (rfft_forward_pruned(block_plan, e, w, 1.0) != PQ_OK) return PQ_ERR_NUMERICAL;
  if (!power_spectrum_in_place(e, w)) return PQ_ERR_NUMERICAL;
  if (rfft_backward_pruned(block_plan, e, 1.0) != PQ_OK) return PQ_ERR_NUMERICAL;
  store_normalised_acf(e, inverse_scale, scratch.prefix_energy, scratch.suffix_energy, w, lags,
                       loudness, row);
  return PQ_OK;
}

}  // namespace pq

namespace pq {

pq_status ecma_tonal_block_acf_lanes(const double *const blocks[kLanes], std::size_t w,
                                     const std::size_t bands[kLanes], std::size_t lags,
                                     rfft_pruned_lanes_plan block_plan,
                                     const ecma_tonal_scratch &scratch,
                                     double *const rows[kLanes]) {
  const std::size_t n = 2 * w;
  const double length = static_cast<double>(w);
  const double inverse_scale = 1.0 / static_cast<double>(n);
  double *e = scratch.fft_buffer;
  // The upper halves are zero, as for one block: the forward transform
  // takes them as padding and reads only the blocks.
  double energy[kLanes];
  rectify_blocks_lanes(blocks, w, lags, e, scratch.prefix_energy, scratch.suffix_energy, energy);
  double rms[kLanes];
  for (std::size_t l = 0; l < kLanes; ++l) rms[l] = std::sqrt((energy[l] + energy[l]) / length);
  double loudness[kLanes];
  ecma_specific_loudness_lanes(bands, rms, loudness);
  bool any_loud = false;
  for (std::size_t l = 0; l < kLanes; ++l) {
    if (!is_finite_double(loudness[l])) return PQ_ERR_NUMERICAL;
    if (loudness[l] != 0.0) any_loud = true;
  }
  if (!any_loud) {
    for (std::size_t l = 0; l < kLanes; ++l) std::memset(rows[l], 0, lags * sizeof(double));
    return PQ_OK;
  }

  if (rfft_forward_pruned_lanes(block_plan, e, w, 1.0) != PQ_OK) return PQ_ERR_NUMERICAL;
  bool finite[kLanes];
  power_spectra_lanes(e, w, finite);
  for (std::size_t l = 0; l < kLanes; ++l) {
    // A silent lane's spectrum is never looked at.
    if (loudness[l] != 0.0 && !finite[l]) return PQ_ERR_NUMERICAL;
  }
  if (rfft_backward_pruned_lanes(block_plan, e, 1.0) != PQ_OK) return PQ_ERR_NUMERICAL;
  store_normalised_acf_lanes(e, inverse_scale, scratch.prefix_energy, scratch.suffix_energy, w,
                             lags, loudness, rows);
  return PQ_OK;
}

}  // namespace pq
