// Tonal components of one band: neighbour-averaged autocorrelation, the
// strongest periodicity of each block's lag window, the frame tracks and
// their smoothing, and the tonal-to-noise weighting.
#include <cmath>
#include <cstring>

#include "core/checks.h"
#include "core/constants.h"
#include "core/lanes.h"
#include "ecma418/tonal.h"
#include "ecma418/tonal_power_sum.h"

namespace pq {
namespace {

// Lag window: from half a period of the bandwidth (at least 2 ms) to four
// periods (at least 1 ms beyond the start).
constexpr double kWindowStartPeriods = 0.5;
constexpr double kWindowMinStartS = 0.002;
constexpr double kWindowEndPeriods = 4.0;
constexpr double kWindowMinLengthS = 0.001;

// Bin spacing of the lag-window spectrum, 48000 / 16384 Hz, as the sample
// rate times the exact reciprocal of the length (the product is taken in
// that order).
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

struct power_summary {
  double largest;     // from 0.0, as one scan in bin order finds it
  double lane_total;  // total in interleaved lanes, for the finiteness test
};

// Powers of the 8193 bins of a half-complex spectrum of 16384 points into
// `powers`, with their largest value and a lane total. A running maximum is
// replaced only by a strictly greater power (a NaN never replaces it), so
// taking it in interleaved lanes gives the value of one scan in bin order.
// Bins m .. m + 3 go to lanes 0 .. 3; the lane totals are folded as
// (lane 0 + lane 2) + (lane 1 + lane 3).
PQ_VECTOR_CLONES
power_summary bin_powers(const double *spectrum, double *powers) {
  constexpr std::size_t last_bin = kEcmaTonalSpectrumBins - 1;
  powers[0] = spectrum[0] * spectrum[0];
  powers[last_bin] =
      spectrum[kEcmaTonalSpectrumLength - 1] * spectrum[kEcmaTonalSpectrumLength - 1];
  double best = powers[0] > 0.0 ? powers[0] : 0.0;
  best = powers[last_bin] > best ? powers[last_bin] : best;
  double total = powers[0] + powers[last_bin];
  std::size_t m = 1;
  lanes4 best_lanes = {0.0, 0.0, 0.0, 0.0};
  lanes4 total_lanes = {0.0, 0.0, 0.0, 0.0};
  for (; m + 4 <= last_bin; m += 4) {
    // re_m at 2m - 1, im_m at 2m.
    const double *s = spectrum + 2 * m - 1;
    const lanes4 re = {s[0], s[2], s[4], s[6]};
    const lanes4 im = {s[1], s[3], s[5], s[7]};
    const lanes4 p = re * re + im * im;
    std::memcpy(powers + m, &p, sizeof p);
    best_lanes = p > best_lanes ? p : best_lanes;
    total_lanes = total_lanes + p;
  }
  const double best_low = best_lanes[0] > best_lanes[2] ? best_lanes[0] : best_lanes[2];
  const double best_high = best_lanes[1] > best_lanes[3] ? best_lanes[1] : best_lanes[3];
  best = best_low > best ? best_low : best;
  best = best_high > best ? best_high : best;
  total = total + ((total_lanes[0] + total_lanes[2]) + (total_lanes[1] + total_lanes[3]));
  for (; m < last_bin; ++m) {
    powers[m] = spectrum[2 * m - 1] * spectrum[2 * m - 1] + spectrum[2 * m] * spectrum[2 * m];
    best = powers[m] > best ? powers[m] : best;
    total = total + powers[m];
  }
  return {best, total};
}

// Inner bins scanned in this many interleaved streams: bin 1 + 4 t + s in
// stream s at step t, so that no running value waits on the one before it.
constexpr std::size_t kPeakStreams = 4;

// The strongest bin of four lane-interleaved spectra and their lane
// totals, in one pass that stores no powers. Each stream of inner bins
// keeps a running maximum of its own and the step where it was first
// reached (only a strictly greater power moves it, so among equal maxima
// its lowest bin stays); the largest of the streams' maxima, at the lowest
// bin among the streams that reach it, is then the first maximum of one
// scan in bin order, and the two end bins join it in bin order. The
// largest power is the one scan's value, as in bin_powers (a NaN never
// replaces a maximum). The lane totals, taken by stream, serve the
// finiteness test only.
PQ_VECTOR_CLONES
void lane_peaks(const double *spectra, ecma_tonal_spectrum_peak peaks[kLanes],
                double lane_totals[kLanes]) {
  constexpr std::size_t last_bin = kEcmaTonalSpectrumBins - 1;
  lanes4 first, last;
  std::memcpy(&first, spectra, sizeof first);
  std::memcpy(&last, spectra + kLanes * (kEcmaTonalSpectrumLength - 1), sizeof last);
  first = first * first;
  last = last * last;
  const lanes4 zero = {0.0, 0.0, 0.0, 0.0};
  const lanes4 one = {1.0, 1.0, 1.0, 1.0};
  lanes4 inner[kPeakStreams] = {zero, zero, zero, zero};
  lanes4 inner_step[kPeakStreams] = {zero, zero, zero, zero};  // exact step numbers
  lanes4 total[kPeakStreams] = {zero, zero, zero, zero};
  lanes4 step = zero;
  auto scan = [&](std::size_t m, std::size_t s) {
    lanes4 re, im;
    std::memcpy(&re, spectra + kLanes * (2 * m - 1), sizeof re);
    std::memcpy(&im, spectra + kLanes * (2 * m), sizeof im);
    const lanes4 p = re * re + im * im;
    const auto greater = p > inner[s];
    inner[s] = greater ? p : inner[s];
    inner_step[s] = greater ? step : inner_step[s];
    total[s] = total[s] + p;
  };
  std::size_t m = 1;
  for (; m + kPeakStreams <= last_bin; m += kPeakStreams) {
    for (std::size_t s = 0; s < kPeakStreams; ++s) scan(m + s, s);
    step = step + one;
  }
  for (std::size_t s = 0; m + s < last_bin; ++s) scan(m + s, s);
  for (std::size_t l = 0; l < kLanes; ++l) {
    double inner_best = 0.0;
    std::size_t inner_bin = 0;
    for (std::size_t s = 0; s < kPeakStreams; ++s) {
      if (!(inner[s][l] > 0.0)) continue;
      const std::size_t bin = 1 + kPeakStreams * static_cast<std::size_t>(inner_step[s][l]) + s;
      if (inner[s][l] > inner_best || (inner[s][l] == inner_best && bin < inner_bin)) {
        inner_best = inner[s][l];
        inner_bin = bin;
      }
    }
    double best = first[l] > 0.0 ? first[l] : 0.0;
    best = last[l] > best ? last[l] : best;
    best = inner_best > best ? inner_best : best;
    std::size_t bin = 0;
    if (best > 0.0 && !(first[l] == best)) bin = inner_best == best ? inner_bin : last_bin;
    peaks[l] = {best, bin, true};
    lane_totals[l] =
        ((first[l] + last[l]) + (total[0][l] + total[2][l])) + (total[1][l] + total[3][l]);
  }
}

// The total of lane `lane`'s bin powers in bin order from 0.0, each power
// formed as lane_peaks and bin_powers form it.
double ordered_lane_power_sum(const double *spectra, std::size_t lane) {
  constexpr std::size_t last_bin = kEcmaTonalSpectrumBins - 1;
  const double *s = spectra + lane;
  double sum = 0.0 + s[0] * s[0];
  for (std::size_t m = 1; m < last_bin; ++m) {
    const double re = s[kLanes * (2 * m - 1)];
    const double im = s[kLanes * (2 * m)];
    sum = sum + (re * re + im * im);
  }
  const double end = s[kLanes * (kEcmaTonalSpectrumLength - 1)];
  return sum + end * end;
}

// The strongest bin of a spectrum whose powers are formed, and the
// finiteness of their ordered total.
ecma_tonal_spectrum_peak peak_of(const power_summary &summary, const double *powers) {
  ecma_tonal_spectrum_peak peak{summary.largest, 0, true};
  if (peak.power > 0.0) {
    while (powers[peak.bin] != peak.power) ++peak.bin;
  }
  peak.total_finite =
      ordered_power_sum_is_finite(powers, kEcmaTonalSpectrumBins, summary.lane_total);
  return peak;
}

}  // namespace

ecma_tonal_spectrum_peak ecma_tonal_find_peak(const double *spectrum, double *powers) {
  return peak_of(bin_powers(spectrum, powers), powers);
}

void ecma_tonal_find_peaks_lanes(const double *spectra, ecma_tonal_spectrum_peak peaks[kLanes]) {
  double lane_totals[kLanes];
  lane_peaks(spectra, peaks, lane_totals);
  for (std::size_t l = 0; l < kLanes; ++l) {
    const double total = lane_totals[l];
    peaks[l].total_finite = (total >= 0.0 && total <= kSafePowerSumLimit) ||
                            is_finite_double(ordered_lane_power_sum(spectra, l));
  }
}

ecma_tonal_lag_window ecma_tonal_band_lag_window(std::size_t band) {
  const double bandwidth = ecma_band_bandwidth_hz(band);
  const double t_start = std::fmax(kWindowStartPeriods / bandwidth, kWindowMinStartS);
  const double t_end = std::fmax(kWindowEndPeriods / bandwidth, t_start + kWindowMinLengthS);
  const auto lag_start = static_cast<std::size_t>(std::ceil(kSampleRateHz * t_start));
  const auto lag_end = static_cast<std::size_t>(std::floor(kSampleRateHz * t_end));
  return {lag_start - 1, lag_end - lag_start + 1, lag_end};
}

std::size_t ecma_tonal_group_lags(const ecma_tonal_group &group) {
  return ecma_tonal_band_lag_window(group.reference_band).end_lag;
}

ecma_tonal_neighbours ecma_tonal_averaged_bands(std::size_t band) {
  if (band == 0) return {0, 1, 2};
  if (band == 1) return {0, 2, 3};
  if (band <= 15) return {band - 2, band + 2, 5};
  if (band <= 24) return {band - 1, band + 1, 3};
  return {band, band, 1};
}

bool ecma_tonal_band_is_time_smoothed(std::size_t band) { return band <= kLastTimeSmoothedBand; }

// Each lag is a sum of its own, so the compiler takes the lags in vectors
// (of four with AVX2).
PQ_VECTOR_CLONES
const double *ecma_tonal_average_rows(const double *const *rows,
                                      const ecma_tonal_neighbours &neighbours,
                                      const ecma_tonal_lag_window &window, double *out) {
  if (neighbours.divisor == 1) return rows[0];
  const double divisor = static_cast<double>(neighbours.divisor);
  const std::size_t end = window.first_lag + window.lag_count;
  // Each sum starts from 0.0: the first row adds it as a constant, so
  // that `out` need not be cleared first.
  const double *first = rows[0];
  out[0] = first[0] / divisor + 0.0;
  for (std::size_t tau = window.first_lag; tau < end; ++tau) {
    out[tau] = first[tau] / divisor + 0.0;
  }
  for (std::size_t i = 1; i <= neighbours.last - neighbours.first; ++i) {
    const double *in = rows[i];
    out[0] = in[0] / divisor + out[0];
    for (std::size_t tau = window.first_lag; tau < end; ++tau) {
      out[tau] = in[tau] / divisor + out[tau];
    }
  }
  return out;
}

// The lags are formed and divided four at a time; only the mean's running
// sum takes them one by one, in lag order.
PQ_VECTOR_CLONES
double ecma_tonal_window_lags(const double *before, const double *now, const double *after,
                              const ecma_tonal_lag_window &window, double *e, std::size_t stride) {
  const bool smoothed = before != nullptr && after != nullptr;
  // The smoothed loudness adds the block itself first, the smoothed lags
  // the block before first: each order fixes its own last bits.
  double loudness = now[0];
  if (smoothed) loudness = ((now[0] + before[0]) + after[0]) / 3.0;
  if (loudness == 0.0) return 0.0;
  const double n_lag = static_cast<double>(window.lag_count);
  const std::size_t end = window.first_lag + window.lag_count;
  double mean = 0.0;
  std::size_t tau = window.first_lag;
  for (; tau + kLanes <= end; tau += kLanes) {
    lanes4 v;
    load_lanes(v, now + tau);
    if (smoothed) {
      lanes4 b, a;
      load_lanes(b, before + tau);
      load_lanes(a, after + tau);
      v = ((b + v) + a) / 3.0;
    }
    const lanes4 share = v / n_lag;
    for (std::size_t t = 0; t < kLanes; ++t) {
      e[stride * (tau + t)] = v[t];
      mean = mean + share[t];
    }
  }
  for (; tau < end; ++tau) {
    double v = now[tau];
    if (smoothed) v = ((before[tau] + now[tau]) + after[tau]) / 3.0;
    e[stride * tau] = v;
    // The mean is summed from terms already divided by the count.
    mean = mean + v / n_lag;
  }
  for (tau = window.first_lag; tau < end; ++tau) e[stride * tau] = e[stride * tau] - mean;
  return loudness;
}

namespace {

// Tonal estimate, loudness and frequency of a block of loudness `loudness`
// from the strongest bin of its lag-window spectrum.
ecma_tonal_block_result peak_result(double loudness, const ecma_tonal_lag_window &window,
                                    const ecma_tonal_spectrum_peak &peak) {
  const double n_lag = static_cast<double>(window.lag_count);
  return {std::fmin(loudness, (std::sqrt(peak.power) * kPeakAmplitudeFactor) / n_lag), loudness,
          (static_cast<double>(peak.bin) * kSampleRateHz) * kBinSpacingFactor};
}

}  // namespace

pq_status ecma_tonal_analyse_block(const double *before, const double *now, const double *after,
                                   const ecma_tonal_lag_window &window,
                                   rfft_pruned_plan spectrum_plan, ecma_tonal_scratch &scratch,
                                   ecma_tonal_block_result *result) {
  double *e = scratch.fft_buffer;
  // The spectrum is that of the window padded with zeros; its transform
  // reads the lags up to the window's end only.
  std::memset(e, 0, window.end_lag * sizeof(double));
  const double loudness = ecma_tonal_window_lags(before, now, after, window, e, 1);
  if (loudness == 0.0) {
    *result = {0.0, 0.0, 0.0};
    return PQ_OK;
  }
  if (rfft_forward_pruned(spectrum_plan, e, window.end_lag, 1.0) != PQ_OK) {
    return PQ_ERR_NUMERICAL;
  }
  // The band's powers are formed in the prefix energy array, free by now.
  const ecma_tonal_spectrum_peak peak = ecma_tonal_find_peak(e, scratch.prefix_energy);
  if (!peak.total_finite) return PQ_ERR_NUMERICAL;
  *result = peak_result(loudness, window, peak);
  return PQ_OK;
}

pq_status ecma_tonal_spectra_lanes(const double loudness[kLanes],
                                   const ecma_tonal_lag_window *const windows[kLanes],
                                   rfft_pruned_lanes_plan spectrum_plan,
                                   ecma_tonal_scratch &scratch,
                                   ecma_tonal_block_result *const results[kLanes]) {
  bool any_loud = false;
  for (std::size_t l = 0; l < kLanes; ++l) {
    if (loudness[l] == 0.0) *results[l] = {0.0, 0.0, 0.0};
    if (loudness[l] != 0.0) any_loud = true;
  }
  if (!any_loud) return PQ_OK;
  double *e = scratch.fft_buffer;
  const std::size_t lags = ecma_tonal_spectra_lags(windows);
  if (rfft_forward_pruned_lanes(spectrum_plan, e, lags, 1.0) != PQ_OK) return PQ_ERR_NUMERICAL;
  ecma_tonal_spectrum_peak peaks[kLanes];
  ecma_tonal_find_peaks_lanes(e, peaks);
  for (std::size_t l = 0; l < kLanes; ++l) {
    if (loudness[l] == 0.0) continue;
    if (!peaks[l].total_finite) return PQ_ERR_NUMERICAL;
    *results[l] = peak_result(loudness[l], *windows[l], peaks[l]);
  }
  return PQ_OK;
}

std::size_t ecma_tonal_spectra_lags(const ecma_tonal_lag_window *const windows[kLanes]) {
  std::size_t lags = 0;
  for (std::size_t l = 0; l < kLanes; ++l) {
    lags = windows[l]->end_lag > lags ? windows[l]->end_lag : lags;
  }
  return lags;
}

double ecma_tonal_ratio_scale(const ecma_tonal_group &group, std::size_t band) {
  return group.ratio_scale / std::pow(ecma_band_centre_hz(band), group.ratio_exponent);
}

namespace {

// Passes one value of a track through its smoothing low-pass.
inline double smooth(double x, double (&s)[3]) {
  const double y = s[0];
  s[0] = (kSmoothingB1 * x - kSmoothingA1 * y) + s[1];
  s[1] = (kSmoothingB2 * x - kSmoothingA2 * y) + s[2];
  s[2] = kSmoothingC3 * y;
  return y;
}

}  // namespace

ecma_tonal_band_frame ecma_tonal_band_frame_step(const ecma_tonal_block_result &at,
                                                 const ecma_tonal_block_result &next,
                                                 std::size_t rho, std::size_t r, double ratio_scale,
                                                 ecma_tonal_track_state &tracks) {
  // The interpolation weights enter each track in its own order.
  const double frac = static_cast<double>(rho) / static_cast<double>(r);
  const double rest = 1.0 - frac;
  const double tonal = next.tonal * frac + at.tonal * rest;
  const double loudness = rest * at.loudness + frac * next.loudness;
  const double ratio = tonal / (std::fmax(0.0, loudness - tonal) + kRatioFloor);
  const double frequency = frac * next.frequency_hz + rest * at.frequency_hz;

  const double tonal_smoothed = smooth(tonal, tracks.s[0]);
  const double loudness_smoothed = smooth(loudness, tracks.s[1]);
  const double ratio_smoothed = smooth(ratio, tracks.s[2]);

  const double x = ratio_smoothed / ratio_scale;
  double weight = 0.0;
  if (x > kWeightOnsetRatio) weight = -std::expm1((x - kWeightOnsetRatio) * kWeightSlope);
  const double tonal_loudness = std::fmax(0.0, weight * tonal_smoothed);
  return {tonal_loudness, std::fmax(0.0, loudness_smoothed - tonal_loudness), frequency};
}

}  // namespace pq
