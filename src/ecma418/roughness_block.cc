// Block roughness: band averaging, noise weighting, peak search, peak
// frequency refinement and harmonic grouping of one block's modulation
// spectra.
#include "ecma418/roughness_block.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/checks.h"
#include "core/sorting.h"

namespace pq {

namespace {

// Noise weighting of the modulation bins.
constexpr double kNoiseWeightScale = 0.0856;
constexpr double kMedianFloor = 1e-10;
constexpr double kNoiseWeightRisePerBin = 0.012;
constexpr double kNoiseWeightRiseScale = 0.1891;
constexpr double kWeightKeepRatio = 0.05;  // of the largest weight
constexpr double kWeightOffset = 0.1407;
// Median of the 254 bins 2 to 255: the mean of sorted values 126 and 127.
constexpr std::size_t kMedianBins = kEcmaPeakSearchHighBin - kEcmaPeakSearchLowBin + 1;
constexpr std::size_t kMedianLowerIndex = kMedianBins / 2 - 1;

// Per-band modulation-rate weighting; frequencies in kHz, rates in Hz.
constexpr double kBandLowCoefficient = 0.356;
constexpr double kBandLowExponent = 0.8049;
constexpr double kBandHighCoefficient = 0.8024;
constexpr double kBandHighExponent = 0.9333;
constexpr double kRateLimitDecay = -5.4583;  // per kHz
constexpr double kRateLimitHz = 72.6937;
constexpr double kRateLimitDrop = 1.1739;
constexpr double kRateLimitLog2Offset = 3.4253;
constexpr double kRateLimitCurvature = 0.0129;
constexpr double kHighRateScale = 1.2822;
constexpr double kHighRateExponentOffset = 0.2471;
constexpr double kLowRateScale = 0.7066;
constexpr double kLowRateExponent = 1.0967;
constexpr double kLowRateExponentSlope = 0.064;  // per octave of band frequency

// Peaks below this share of the largest kept peak are dropped.
constexpr double kPeakKeepRatio = 0.05;
// Sub-bin step of the bias table.
constexpr double kBiasTableStep = 0.03125;
// Largest relative mistuning of a harmonic in a group.
constexpr double kHarmonicTolerance = 0.04;
// Spread of the group's frequencies around its strongest member.
constexpr double kSpreadRegulariser = 1e-12;
constexpr double kSpreadExponent = 0.749;
constexpr double kSpreadWeight = 0.1;
// Smallest block roughness kept; anything below is set to 0.
constexpr double kMinimumBlockRoughness = 0.074376;

// Largest prominence first; equal prominences in increasing bin order.
bool more_prominent(const ecma_spectral_peak &a, const ecma_spectral_peak &b) {
  if (a.prominence != b.prominence) return a.prominence > b.prominence;
  return a.bin < b.bin;
}

bool lower_bin(const ecma_spectral_peak &a, const ecma_spectral_peak &b) { return a.bin < b.bin; }

// Constants of one band's modulation-rate weighting.
struct band_rate_weighting {
  double log2_khz;          // log2 of the centre frequency in kHz
  double high_rate_power;   // exponent offset above the rate limit
  double rate_limit_hz;     // modulation rate of the largest weight
  double amplitude_factor;  // scales every peak amplitude
};

band_rate_weighting band_weighting(std::size_t band) {
  const double centre_khz = ecma_band_centre_hz(band) / 1000.0;
  const double log2_khz = std::log2(centre_khz);
  const bool low = centre_khz < 1.0;
  const double coefficient = low ? kBandLowCoefficient : kBandHighCoefficient;
  const double exponent = low ? kBandLowExponent : kBandHighExponent;
  const double q = std::pow(std::fabs(log2_khz), exponent);
  const double chi = std::exp(kRateLimitDecay * centre_khz);
  double rho = 0.0;
  if (log2_khz >= -kRateLimitLog2Offset) {
    rho =
        kRateLimitCurvature * (log2_khz + kRateLimitLog2Offset) * (log2_khz + kRateLimitLog2Offset);
  }
  band_rate_weighting w;
  w.log2_khz = log2_khz;
  w.high_rate_power = rho;
  w.rate_limit_hz = kRateLimitHz * (1.0 - chi * kRateLimitDrop);
  w.amplitude_factor = 1.0 / (q * coefficient + 1.0);
  return w;
}

// Averages bins first_bin .. end_bin - 1 of every band with its two
// neighbours (the outermost bands stay alone), normalises by the loudest
// band, in place, and sums the bands. PQ_ERR_NUMERICAL when a value is not
// finite.
pq_status average_bands(double *spectra, double loudest, std::size_t first_bin, std::size_t end_bin,
                        double *band_sum) {
  double previous[kEcmaModulationBins];
  double current[kEcmaModulationBins];
  const std::size_t bins = end_bin - first_bin;
  for (std::size_t k = first_bin; k < end_bin; ++k) band_sum[k] = 0.0;
  for (std::size_t z = 0; z < kEcmaBands; ++z) {
    double *row = spectra + z * kEcmaModulationBins;
    std::memcpy(current + first_bin, row + first_bin, bins * sizeof(double));
    const bool outermost = z == 0 || z == kEcmaBands - 1;
    const double *next = row + kEcmaModulationBins;
    for (std::size_t k = first_bin; k < end_bin; ++k) {
      // Divided by 3 and then by the loudest band, in this order, for the
      // last bits.
      const double value =
          outermost ? current[k] / loudest : ((previous[k] + current[k]) + next[k]) / 3.0 / loudest;
      if (!is_finite_double(value)) return PQ_ERR_NUMERICAL;
      row[k] = value;
      band_sum[k] = band_sum[k] + value;
    }
    std::memcpy(previous + first_bin, current + first_bin, bins * sizeof(double));
  }
  return PQ_OK;
}

// Weight of every modulation bin: how far the band sum stands above its
// median, rising with modulation rate up to 1.
void noise_weighting(const double *band_sum, double *weight) {
  double sorted[kMedianBins];
  std::memcpy(sorted, band_sum + kEcmaPeakSearchLowBin, sizeof sorted);
  sort_ascending(sorted, kMedianBins);
  const double median =
      (sorted[kMedianLowerIndex] + sorted[kMedianLowerIndex + 1]) * 0.5 + kMedianFloor;
  double largest = 0.0;
  for (std::size_t k = 0; k < kEcmaModulationBins; ++k) {
    const double rise = std::fmin(
        std::exp(static_cast<double>(k) * kNoiseWeightRisePerBin) * kNoiseWeightRiseScale, 1.0);
    weight[k] = (kNoiseWeightScale * band_sum[k]) / median * rise;
    if (k >= kEcmaPeakSearchLowBin && k <= kEcmaPeakSearchHighBin) {
      largest = std::fmax(largest, weight[k]);
    }
  }
  const double keep_from = kWeightKeepRatio * largest;
  for (std::size_t k = 0; k < kEcmaModulationBins; ++k) {
    const double g = weight[k];
    weight[k] = g < keep_from ? 0.0 : std::fmin(std::fmax(g - kWeightOffset, 0.0), 1.0);
  }
}

// Floor of the valley beside a peak of `height`: the smallest of `height`
// and the values from bin `start` outwards (down or up) to bin `last`,
// stopping before the first value above `height`.
double valley_floor(const double *spectrum, std::size_t start, std::size_t last, bool downwards,
                    double height) {
  double floor_value = height;
  std::size_t i = start;
  while (true) {
    if (spectrum[i] > height) break;
    if (spectrum[i] < floor_value) floor_value = spectrum[i];
    if (i == last) break;
    i = downwards ? i - 1 : i + 1;
  }
  return floor_value;
}

// Frequencies and amplitudes of the kept peaks of one band, in bin order.
std::size_t weigh_peaks(const double *spectrum, ecma_spectral_peak *peaks, std::size_t peak_count,
                        const band_rate_weighting &band, double *frequency_hz, double *amplitude) {
  sort_by<ecma_spectral_peak, more_prominent>(peaks, peak_count);
  const std::size_t kept = peak_count < kEcmaMaxKeptPeaks ? peak_count : kEcmaMaxKeptPeaks;
  double highest = 0.0;
  for (std::size_t i = 0; i < kept; ++i) highest = std::fmax(highest, spectrum[peaks[i].bin]);
  sort_by<ecma_spectral_peak, lower_bin>(peaks, kept);

  std::size_t count = 0;
  for (std::size_t i = 0; i < kept; ++i) {
    const std::size_t bin = peaks[i].bin;
    if (spectrum[bin] <= kPeakKeepRatio * highest) continue;
    const double f = ecma_peak_frequency_hz(spectrum, bin);
    double a = ((spectrum[bin] + spectrum[bin - 1]) + spectrum[bin + 1]) * band.amplitude_factor;
    if (f <= kEcmaModulationBinHz) {
      a = 0.0;
    } else if (f > band.rate_limit_hz) {
      const double excess = kHighRateScale * (f / band.rate_limit_hz - band.rate_limit_hz / f);
      a = a * std::pow(excess * excess + 1.0, -(band.high_rate_power + kHighRateExponentOffset));
    }
    frequency_hz[count] = f;
    amplitude[count] = a;
    ++count;
  }
  return count;
}

// Roughness of one band from its weighted spectrum.
double band_roughness(const double *spectrum, std::size_t band) {
  ecma_spectral_peak peaks[kEcmaMaxPeakRecords];
  const std::size_t peak_count = ecma_find_modulation_peaks(spectrum, peaks);
  if (peak_count == 0) return 0.0;

  const band_rate_weighting weighting = band_weighting(band);
  double frequency_hz[kEcmaMaxKeptPeaks];
  double amplitude[kEcmaMaxKeptPeaks];
  const std::size_t count =
      weigh_peaks(spectrum, peaks, peak_count, weighting, frequency_hz, amplitude);
  if (count == 0) return 0.0;

  const ecma_harmonic_group group = ecma_group_harmonics(frequency_hz, amplitude, count);
  if (group.member_count == 0 || group.amplitude_sum <= 0.0) return 0.0;

  const double fundamental_hz = frequency_hz[group.fundamental];
  double weighted_sum = 0.0;
  std::size_t strongest = group.members[0];
  for (std::size_t i = 0; i < group.member_count; ++i) {
    const std::size_t c = group.members[i];
    weighted_sum = weighted_sum + frequency_hz[c] * amplitude[c];
    if (amplitude[c] > amplitude[strongest]) strongest = c;
  }
  const double spread = std::pow(
      std::fabs(weighted_sum / (static_cast<double>(group.member_count) * kSpreadRegulariser +
                                group.amplitude_sum) -
                frequency_hz[strongest]),
      kSpreadExponent);

  if (fundamental_hz <= kEcmaModulationBinHz) return 0.0;
  double roughness = (spread * kSpreadWeight + 1.0) * group.amplitude_sum;
  if (fundamental_hz <= weighting.rate_limit_hz) {
    const double shortfall =
        (fundamental_hz / weighting.rate_limit_hz - weighting.rate_limit_hz / fundamental_hz) *
        kLowRateScale;
    roughness =
        roughness * std::pow(shortfall * shortfall + 1.0,
                             -(kLowRateExponent - weighting.log2_khz * kLowRateExponentSlope));
  }
  if (roughness < kMinimumBlockRoughness) roughness = 0.0;
  return roughness;
}

}  // namespace

std::size_t ecma_find_modulation_peaks(const double *spectrum, ecma_spectral_peak *peaks) {
  std::size_t count = 0;
  std::size_t v = kEcmaPeakFirstBin;
  while (v <= kEcmaPeakLastBin) {
    if (spectrum[v - 1] >= spectrum[v]) {
      ++v;
      continue;
    }
    // A rise ends at v; the plateau that follows ends at m.
    std::size_t m = v;
    while (spectrum[m + 1] == spectrum[v]) {
      if (m + 1 == kEcmaPeakSearchHighBin) return count;
      ++m;
    }
    if (spectrum[m] > spectrum[m + 1]) {
      const std::size_t centre = (v + m) / 2;
      const double height = spectrum[centre];
      const double left = valley_floor(spectrum, v - 1, kEcmaPeakSearchLowBin, true, height);
      const double right = valley_floor(spectrum, m + 1, kEcmaPeakSearchHighBin, false, height);
      peaks[count].bin = centre;
      peaks[count].prominence = height - std::fmax(left, right);
      ++count;
    }
    v = m + 1;
  }
  return count;
}

double ecma_peak_frequency_hz(const double *spectrum, std::size_t bin) {
  const double centre = spectrum[bin];
  const double left = spectrum[bin - 1];
  const double right = spectrum[bin + 1];
  const double curvature = (left - (centre + centre)) + right;
  const double bin_index = static_cast<double>(bin);
  if (curvature == 0.0) return bin_index * kEcmaModulationBinHz;

  const double raw = ((left - right) * 0.5 / curvature + bin_index) * kEcmaModulationBinHz;
  const double base_bin = std::floor(raw / kEcmaModulationBinHz);
  double error[kEcmaBiasTableOffsets + 1];
  for (std::size_t i = 0; i <= kEcmaBiasTableOffsets; ++i) {
    error[i] = ((static_cast<double>(i) * kBiasTableStep + base_bin) * kEcmaModulationBinHz - raw) -
               kEcmaRoughnessBiasTable[i];
  }
  std::size_t best = 0;
  for (std::size_t i = 1; i < kEcmaBiasTableOffsets; ++i) {
    if (std::fabs(error[i]) < std::fabs(error[best])) best = i;
  }
  std::size_t lo = best;
  std::size_t hi = best + 1;
  if (best != 0 && !(error[best - 1] * error[best] >= 0.0)) {
    lo = best - 1;
    hi = best;
  }
  const double *table = kEcmaRoughnessBiasTable;
  return (raw + table[lo]) - (table[hi] - table[lo]) * error[lo] / (error[hi] - error[lo]);
}

ecma_harmonic_group ecma_group_harmonics(const double *frequency_hz, const double *amplitude,
                                         std::size_t count) {
  ecma_harmonic_group best;
  best.amplitude_sum = -1.0;
  best.fundamental = 0;
  best.member_count = 0;
  if (count > kEcmaMaxKeptPeaks) count = kEcmaMaxKeptPeaks;

  for (std::size_t l = 0; l < count; ++l) {
    const double f0 = frequency_hz[l];
    std::size_t harmonic[kEcmaMaxKeptPeaks];
    for (std::size_t i = 0; i < count; ++i) {
      harmonic[i] = static_cast<std::size_t>(std::floor(frequency_hz[i] / f0 + 0.5));
    }
    ecma_harmonic_group group;
    group.amplitude_sum = 0.0;
    group.fundamental = l;
    group.member_count = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t n = harmonic[i];
      if (n == 0) continue;
      bool repeated = false;
      for (std::size_t j = 0; j < i; ++j) repeated = repeated || harmonic[j] == n;
      if (repeated) continue;
      const double target_hz = static_cast<double>(n) * f0;
      std::size_t choice = i;
      double deviation = std::fabs(frequency_hz[i] / target_hz - 1.0);
      for (std::size_t j = i + 1; j < count; ++j) {
        if (harmonic[j] != n) continue;
        const double d = std::fabs(frequency_hz[j] / target_hz - 1.0);
        if (d < deviation) {
          choice = j;
          deviation = d;
        }
      }
      if (deviation < kHarmonicTolerance) {
        group.members[group.member_count++] = choice;
        group.amplitude_sum = group.amplitude_sum + amplitude[choice];
      }
    }
    if (group.amplitude_sum > best.amplitude_sum) best = group;
  }
  return best;
}

double ecma_loudest_band(const double *loudness) {
  double loudest = 0.0;
  for (std::size_t z = 0; z < kEcmaBands; ++z) loudest = std::fmax(loudest, loudness[z]);
  return loudest;
}

pq_status ecma_average_band_bins(double *spectra, double loudest, std::size_t first_bin,
                                 std::size_t end_bin, double *band_sum) {
  return average_bands(spectra, loudest, first_bin, end_bin, band_sum);
}

pq_status ecma_weighted_band_roughness(double *spectra, const double *band_sum,
                                       std::size_t first_band, std::size_t end_band,
                                       double *block_roughness) {
  double weight[kEcmaModulationBins];
  noise_weighting(band_sum, weight);
  for (std::size_t z = first_band; z < end_band; ++z) {
    double *spectrum = spectra + z * kEcmaModulationBins;
    for (std::size_t k = 0; k < kEcmaModulationBins; ++k) spectrum[k] = spectrum[k] * weight[k];
    const double roughness = band_roughness(spectrum, z);
    if (!is_finite_double(roughness)) return PQ_ERR_NUMERICAL;
    block_roughness[z] = roughness;
  }
  return PQ_OK;
}

pq_status ecma_block_roughness(std::size_t block, double *spectra, const double *loudness,
                               double *block_roughness) {
  const double loudest = ecma_loudest_band(loudness);
  if (loudest == 0.0) return PQ_OK;
  double band_sum[kEcmaModulationBins];
  const pq_status averaged =
      ecma_average_band_bins(spectra, loudest, 0, kEcmaModulationBins, band_sum);
  if (averaged != PQ_OK) return averaged;
  return ecma_weighted_band_roughness(spectra, band_sum, 0, kEcmaBands,
                                      block_roughness + kEcmaBands * block);
}

}  // namespace pq
