// Tonal components of one band: neighbour-averaged autocorrelation, the
// strongest periodicity of each block's lag window, the frame tracks and
// their smoothing, and the tonal-to-noise weighting.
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

constexpr double kSampleRateHz = 48000.0;
// Bandwidth of a band, hypot(kBandwidthFloorHz, kBarkScale * f_c), Hz.
constexpr double kBandwidthFloorHz = 81.9289;
constexpr double kBarkScale = 0.1618;
// Lag window: from half a period of the bandwidth (at least 2 ms) to four
// periods (at least 1 ms beyond the start).
constexpr double kWindowStartPeriods = 0.5;
constexpr double kWindowMinStartS = 0.002;
constexpr double kWindowEndPeriods = 4.0;
constexpr double kWindowMinLengthS = 0.001;

// Bins of the lag-window spectrum and their spacing 48000 / 16384 Hz.
constexpr std::size_t kSpectrumBins = ECMA_TONAL_SPECTRUM_LENGTH / 2 + 1;
constexpr double kBinSpacingFactor = 6.103515625e-05;  // 1 / 16384
constexpr double kPeakAmplitudeFactor = 4.0;

// Bands up to this one are smoothed over three blocks.
constexpr std::size_t kLastTimeSmoothedBand = 15;
constexpr double kRatioFloor = 1e-12;

// Recursive low-pass of the frame tracks (unity gain at 0 Hz, one frame of
// delay), transposed form: y = s1; s1 = b1 x - a1 y + s2; s2 = b2 x - a2 y + s3;
// s3 = c3 y.
constexpr double kSmoothingB1 = 0.003234345947192479;
constexpr double kSmoothingB2 = 0.0026504133692878285;
constexpr double kSmoothingA1 = -2.4583765118772867;
constexpr double kSmoothingA2 = 2.0145383580499785;
constexpr double kSmoothingC3 = 0.5502770868562115;

// Weight of the tonal loudness, 1 - exp(-20 (x - 0.07)) above x = 0.07.
constexpr double kWeightOnsetRatio = 0.07;
constexpr double kWeightSlope = -20.0;

// Bands averaged for an own band and their count.
struct neighbour_range {
  std::size_t first;
  std::size_t last;
  std::size_t divisor;
};

neighbour_range averaged_bands(std::size_t band) {
  if (band == 0) return {0, 1, 2};
  if (band == 1) return {0, 2, 3};
  if (band <= 15) return {band - 2, band + 2, 5};
  if (band <= 24) return {band - 1, band + 1, 3};
  return {band, band, 1};
}

// Averages the store rows of the neighbour bands, for the lag-0 entries and
// the lags of the window only (the only entries the band reads). A band
// averaged alone reads its store rows directly: x / 1.0 + 0.0 is x for every
// stored value (all are +0 or positive). Returns the averaged rows.
const double *average_neighbours(const ecma_tonal_group_state &state, const neighbour_range &range,
                                 const ecma_tonal_lag_window &window) {
  const std::size_t rows = state.block_count;
  const std::size_t lags = state.lag_count;
  const double divisor = static_cast<double>(range.divisor);
  const std::size_t first_analysed = state.group->first_analysed_band;
  if (range.divisor == 1) return state.acf_store + (range.first - first_analysed) * rows * lags;
  double *avg = state.averaged_acf;
  for (std::size_t k = 0; k < rows; ++k) {
    double *row = avg + k * lags;
    row[0] = 0.0;
    std::memset(row + window.first_lag, 0, window.lag_count * sizeof(double));
  }
  for (std::size_t b = range.first; b <= range.last; ++b) {
    const double *store = state.acf_store + (b - first_analysed) * rows * lags;
    for (std::size_t k = 0; k < rows; ++k) {
      const double *in = store + k * lags;
      double *out = avg + k * lags;
      out[0] = in[0] / divisor + out[0];
      for (std::size_t tau = window.first_lag; tau < window.first_lag + window.lag_count; ++tau) {
        out[tau] = in[tau] / divisor + out[tau];
      }
    }
  }
  return avg;
}

struct power_summary {
  double largest;     // from 0.0, as one scan in bin order finds it
  double lane_total;  // total in interleaved lanes, for the finiteness test
};

// Powers of the 8193 bins of a half-complex spectrum of 16384 points into
// `powers`, with their largest value and a lane total. A running maximum is
// replaced only by a strictly greater power (a NaN never replaces it), so
// taking it in interleaved lanes gives the value of one scan in bin order.
power_summary bin_powers(const double *spectrum, double *powers) {
  constexpr std::size_t last_bin = kSpectrumBins - 1;
  powers[0] = spectrum[0] * spectrum[0];
  powers[last_bin] =
      spectrum[ECMA_TONAL_SPECTRUM_LENGTH - 1] * spectrum[ECMA_TONAL_SPECTRUM_LENGTH - 1];
  double best = powers[0] > 0.0 ? powers[0] : 0.0;
  best = powers[last_bin] > best ? powers[last_bin] : best;
  double total = powers[0] + powers[last_bin];
  std::size_t m = 1;
#if defined(__SSE2__)
  // Bins m and m + 1: re_m, im_m at 2m - 1 and 2m, re_m+1, im_m+1 after them.
  __m128d best_a = _mm_setzero_pd();
  __m128d best_b = _mm_setzero_pd();
  __m128d total_a = _mm_setzero_pd();
  __m128d total_b = _mm_setzero_pd();
  for (; m + 4 <= last_bin; m += 4) {
    const __m128d a0 = _mm_loadu_pd(spectrum + 2 * m - 1);
    const __m128d a1 = _mm_loadu_pd(spectrum + 2 * m + 1);
    const __m128d a2 = _mm_loadu_pd(spectrum + 2 * m + 3);
    const __m128d a3 = _mm_loadu_pd(spectrum + 2 * m + 5);
    const __m128d s0 = _mm_mul_pd(a0, a0);
    const __m128d s1 = _mm_mul_pd(a1, a1);
    const __m128d s2 = _mm_mul_pd(a2, a2);
    const __m128d s3 = _mm_mul_pd(a3, a3);
    // re^2 + im^2 of bins (m, m + 1) and (m + 2, m + 3).
    const __m128d p01 = _mm_add_pd(_mm_unpacklo_pd(s0, s1), _mm_unpackhi_pd(s0, s1));
    const __m128d p23 = _mm_add_pd(_mm_unpacklo_pd(s2, s3), _mm_unpackhi_pd(s2, s3));
    _mm_storeu_pd(powers + m, p01);
    _mm_storeu_pd(powers + m + 2, p23);
    // maxpd(x, best) is x > best ? x : best.
    best_a = _mm_max_pd(p01, best_a);
    best_b = _mm_max_pd(p23, best_b);
    total_a = _mm_add_pd(total_a, p01);
    total_b = _mm_add_pd(total_b, p23);
  }
  double lanes[2];
  _mm_storeu_pd(lanes, _mm_max_pd(best_a, best_b));
  best = lanes[0] > best ? lanes[0] : best;
  best = lanes[1] > best ? lanes[1] : best;
  _mm_storeu_pd(lanes, _mm_add_pd(total_a, total_b));
  total = total + (lanes[0] + lanes[1]);
#endif
  for (; m < last_bin; ++m) {
    powers[m] = spectrum[2 * m - 1] * spectrum[2 * m - 1] + spectrum[2 * m] * spectrum[2 * m];
    best = powers[m] > best ? powers[m] : best;
    total = total + powers[m];
  }
  return {best, total};
}

struct block_result {
  double tonal;
  double loudness;
  double frequency_hz;
};

// Tonal estimate, loudness and tonal frequency of block k of the band.
pq_status analyse_block(ecma_tonal_workspace &work, const double *avg, std::size_t lags,
                        bool smoothed, std::size_t k, const ecma_tonal_lag_window &window,
                        double *powers, block_result *result) {
  const double *now = avg + k * lags;
  // Neighbouring blocks; read only when the block is smoothed (1 <= k < B - 1).
  const double *before = smoothed ? now - lags : now;
  const double *after = smoothed ? now + lags : now;
  double loudness = now[0];
  if (smoothed) loudness = ((now[0] + before[0]) + after[0]) / 3.0;
  if (loudness == 0.0) {
    *result = {0.0, 0.0, 0.0};
    return PQ_OK;
  }

  double *e = work.fft_buffer;
  std::memset(e, 0, ECMA_TONAL_SPECTRUM_LENGTH * sizeof(double));
  const double n_lag = static_cast<double>(window.lag_count);
  const std::size_t end = window.first_lag + window.lag_count;
  double mean = 0.0;
  for (std::size_t tau = window.first_lag; tau < end; ++tau) {
    double v = now[tau];
    if (smoothed) v = ((before[tau] + now[tau]) + after[tau]) / 3.0;
    e[tau] = v;
    mean = mean + v / n_lag;
  }
  for (std::size_t tau = window.first_lag; tau < end; ++tau) e[tau] = e[tau] - mean;

  if (rfft_forward(work.spectrum_plan, e, 1.0) != kFftOk) return PQ_ERR_NUMERICAL;
  const ecma_tonal_spectrum_peak peak = ecma_tonal_find_peak(e, powers);
  if (!peak.total_finite) return PQ_ERR_NUMERICAL;
  result->tonal = std::fmin(loudness, (std::sqrt(peak.power) * kPeakAmplitudeFactor) / n_lag);
  result->loudness = loudness;
  result->frequency_hz = (static_cast<double>(peak.bin) * kSampleRateHz) * kBinSpacingFactor;
  return PQ_OK;
}

// Interpolates the block values onto the frames (frame f at the end of block
// f / r) and writes the tonal frequency to plane 2.
void fill_frame_tracks(ecma_tonal_workspace &work, const ecma_tonal_group_state &state,
                       std::size_t band, double *planes) {
  const std::size_t r = state.group->block_length / 1024;
  const std::size_t frames = work.frame_count;
  const std::size_t plane_size = ECMA_BANDS * frames;
  double *frequency_plane = planes + 2 * plane_size;
  const double *t = state.tonal_estimate;
  const double *lb = state.block_loudness;
  const double *fr = state.tonal_frequency;
  for (std::size_t f = 0; f < frames; ++f) {
    const std::size_t q = f / r;
    const std::size_t rho = f % r;
    const double frac = static_cast<double>(rho) / static_cast<double>(r);
    const double rest = 1.0 - frac;
    const std::size_t k1 = q + 1 < state.block_count ? q + 1 : q;
    const double tonal = t[k1] * frac + t[q] * rest;
    const double loudness = rest * lb[q] + frac * lb[k1];
    work.tonal_track[f] = tonal;
    work.loudness_track[f] = loudness;
    work.ratio_track[f] = tonal / (std::fmax(0.0, loudness - tonal) + kRatioFloor);
    frequency_plane[ECMA_BANDS * f + band] = frac * fr[k1] + rest * fr[q];
  }
}

// Passes a track through the smoothing low-pass, from rest, in place.
void smooth_track(double *track, std::size_t frames) {
  double s1 = 0.0, s2 = 0.0, s3 = 0.0;
  for (std::size_t f = 0; f < frames; ++f) {
    const double x = track[f];
    const double y = s1;
    s1 = (kSmoothingB1 * x - kSmoothingA1 * y) + s2;
    s2 = (kSmoothingB2 * x - kSmoothingA2 * y) + s3;
    s3 = kSmoothingC3 * y;
    track[f] = y;
  }
}

// Weights the tonal loudness by the tonal-to-noise ratio: planes 0 and 1.
void write_tonal_and_noise(const ecma_tonal_workspace &work, std::size_t band, double ratio_scale,
                           double *planes) {
  const std::size_t frames = work.frame_count;
  double *tonal_plane = planes;
  double *noise_plane = planes + ECMA_BANDS * frames;
  for (std::size_t f = 0; f < frames; ++f) {
    const double x = work.ratio_track[f] / ratio_scale;
    double weight = 0.0;
    if (x > kWeightOnsetRatio) weight = -std::expm1((x - kWeightOnsetRatio) * kWeightSlope);
    const double tonal = std::fmax(0.0, weight * work.tonal_track[f]);
    tonal_plane[ECMA_BANDS * f + band] = tonal;
    noise_plane[ECMA_BANDS * f + band] = std::fmax(0.0, work.loudness_track[f] - tonal);
  }
}

}  // namespace

ecma_tonal_spectrum_peak ecma_tonal_find_peak(const double *spectrum, double *powers) {
  const power_summary summary = bin_powers(spectrum, powers);
  ecma_tonal_spectrum_peak peak{summary.largest, 0, true};
  if (peak.power > 0.0) {
    while (powers[peak.bin] != peak.power) ++peak.bin;
  }
  peak.total_finite = ordered_power_sum_is_finite(powers, kSpectrumBins, summary.lane_total);
  return peak;
}

ecma_tonal_lag_window ecma_tonal_band_lag_window(std::size_t band) {
  const double centre = ecma_band_centre_hz(band);
  const double bandwidth = std::hypot(kBandwidthFloorHz, kBarkScale * centre);
  const double t_start = std::fmax(kWindowStartPeriods / bandwidth, kWindowMinStartS);
  const double t_end = std::fmax(kWindowEndPeriods / bandwidth, t_start + kWindowMinLengthS);
  const auto lag_start = static_cast<std::size_t>(std::ceil(kSampleRateHz * t_start));
  const auto lag_end = static_cast<std::size_t>(std::floor(kSampleRateHz * t_end));
  return {lag_start - 1, lag_end - lag_start + 1, lag_end};
}

pq_status ecma_tonal_band_components(ecma_tonal_workspace &work, ecma_tonal_group_state &state,
                                     std::size_t band, double *planes) {
  const neighbour_range range = averaged_bands(band);
  const ecma_tonal_lag_window window = ecma_tonal_band_lag_window(band);
  const double *averaged = average_neighbours(state, range, window);
  const double centre = ecma_band_centre_hz(band);
  const double ratio_scale =
      state.group->ratio_scale / std::pow(centre, state.group->ratio_exponent);

  // The band's powers are formed in the prefix energy array, free by now.
  double *powers = work.prefix_energy;
  const std::size_t blocks = state.block_count;
  for (std::size_t k = 0; k < blocks; ++k) {
    const bool smoothed = k >= 1 && band <= kLastTimeSmoothedBand && k + 1 < blocks;
    block_result result{};
    const pq_status status =
        analyse_block(work, averaged, state.lag_count, smoothed, k, window, powers, &result);
    if (status != PQ_OK) return status;
    state.tonal_estimate[k] = result.tonal;
    state.block_loudness[k] = result.loudness;
    state.tonal_frequency[k] = result.frequency_hz;
  }

  fill_frame_tracks(work, state, band, planes);
  smooth_track(work.tonal_track, work.frame_count);
  smooth_track(work.loudness_track, work.frame_count);
  smooth_track(work.ratio_track, work.frame_count);
  write_tonal_and_noise(work, band, ratio_scale, planes);
  return PQ_OK;
}

}  // namespace pq
