#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "ecma418/front_end_whole.h"
#include "ecma418/tonal.h"
#include "ecma418/tonal_engine.h"
#include "ecma418/tonal_power_sum.h"
#include "test_signals.h"

namespace {

constexpr std::size_t kSpectrumBins = pq::kEcmaTonalSpectrumLength / 2 + 1;

// Deterministic values in [0, 1).
struct lcg {
  std::uint64_t state;
  double next() {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<double>(state >> 11) * 0x1.0p-53;
  }
};

// The lag window of a band looks for periodicity where the band's own
// ringing has died away: it starts after half a period of the bandwidth
// (and not before 2 ms) and ends after four periods (and at least 1 ms
// after the start). Lag tau is the (tau + 1)-th sample counted from 1, so
// the window's lags, counted so, are the whole samples between those
// times. Wider bands have shorter windows; the highest bands all share
// the shortest one.
TEST(EcmaTonalGroups, LagWindowsSpanHalfToFourPeriodsOfTheBandwidth) {
  const double fs = 48000.0;
  pq::ecma_tonal_lag_window previous{};
  for (std::size_t k = 0; k < pq::kEcmaBands; ++k) {
    const pq::ecma_tonal_lag_window w = pq::ecma_tonal_band_lag_window(k);
    const double period_s = 1.0 / pq::ecma_band_bandwidth_hz(k);
    const double start_s = std::fmax(0.5 * period_s, 0.002);
    const double end_s = std::fmax(4.0 * period_s, start_s + 0.001);
    const double first_counted = static_cast<double>(w.first_lag + 1);
    const double last_counted = static_cast<double>(w.first_lag + w.lag_count);
    EXPECT_GE(first_counted, fs * start_s) << k;
    EXPECT_LT(first_counted - 1.0, fs * start_s) << k;
    EXPECT_LE(last_counted, fs * end_s) << k;
    EXPECT_GT(last_counted + 1.0, fs * end_s) << k;
    EXPECT_EQ(w.end_lag, w.first_lag + w.lag_count) << k;
    if (k > 0) {
      EXPECT_LE(w.first_lag, previous.first_lag) << k;
      EXPECT_LE(w.end_lag, previous.end_lag) << k;
    }
    previous = w;
  }
  // The widest band's window: 2 ms to 3 ms.
  const pq::ecma_tonal_lag_window top = pq::ecma_tonal_band_lag_window(pq::kEcmaBands - 1);
  EXPECT_EQ(top.first_lag + 1, 96u);
  EXPECT_EQ(top.end_lag, 144u);
}

// Each group stores the lags of its longest window, that of its reference
// band, which is its narrowest own band; they fit in the three-quarters of
// a block that the next block overlaps. The groups' own bands follow each
// other without gap and cover every band.
TEST(EcmaTonalGroups, StoredLagsHoldEveryOwnWindow) {
  std::size_t next_own = 0;
  for (const pq::ecma_tonal_group &group : pq::kEcmaTonalGroups) {
    EXPECT_EQ(group.first_own_band, next_own);
    next_own = group.last_own_band + 1;
    std::size_t longest = 0;
    for (std::size_t j = group.first_own_band; j <= group.last_own_band; ++j) {
      longest = std::max(longest, pq::ecma_tonal_band_lag_window(j).end_lag);
    }
    EXPECT_EQ(pq::ecma_tonal_group_lags(group), longest) << group.first_own_band;
    EXPECT_EQ(group.reference_band, group.first_own_band);
    EXPECT_LE(pq::ecma_tonal_group_lags(group), 3 * group.block_length / 4);
    EXPECT_EQ(group.block_length / 1024 * 1024, group.block_length);
  }
  EXPECT_EQ(next_own, pq::kEcmaBands);
}

// Scratch arrays and plans of the block stages.
struct block_fixture {
  std::vector<double> fft_buffer = std::vector<double>(pq::kEcmaTonalSpectrumLength, 0.0);
  std::vector<double> prefix = std::vector<double>(pq::kEcmaTonalEnergyLength, 0.0);
  std::vector<double> suffix = std::vector<double>(pq::kEcmaTonalEnergyLength, 0.0);
  pq::ecma_tonal_scratch scratch{fft_buffer.data(), prefix.data(), suffix.data()};
  pq::owned_rfft_pruned_plan spectrum_plan{pq::make_rfft_pruned_plan(pq::kEcmaTonalSpectrumLength)};
};

TEST(EcmaTonalBlockAcf, MatchesTheDirectAutocorrelationAndTheBlockLoudness) {
  // A 1 kHz tone in noise, pre-processed as the analysis does; band 17 of
  // group 2 (blocks of 2048 samples).
  std::vector<double> x = pq_test::white_noise(50.0, 14592, 7);
  const std::vector<double> tone = pq_test::sine(1000.0, 60.0, x.size());
  for (std::size_t i = 0; i < x.size(); ++i) x[i] += tone[i];
  double *pre = nullptr;
  std::size_t samples = 0;
  ASSERT_EQ(pq::ecma_preprocess(x.data(), x.size(), 8192, 2048, 1, 0, &pre, &samples), PQ_OK);
  std::vector<double> band_signal(samples);
  const std::size_t band = 17;
  ASSERT_EQ(pq::ecma_auditory_filter(pre, samples, band, band_signal.data()), PQ_OK);
  std::free(pre);

  const std::size_t w = 2048;
  const std::size_t blocks = (samples - 8192) / (w / 4) + 1;
  const std::size_t lags = pq::ecma_tonal_group_lags(pq::kEcmaTonalGroups[2]);
  ASSERT_EQ(blocks, 49u);
  std::vector<double> loudness(blocks);
  ASSERT_EQ(pq::ecma_block_loudness(band_signal.data(), samples, 8192 - w, w, w / 4, blocks, band,
                                    loudness.data()),
            PQ_OK);
  block_fixture fx;
  pq::owned_rfft_pruned_plan plan{pq::make_rfft_pruned_plan(2 * w)};
  std::vector<double> row(lags, -1.0);
  std::size_t loud_blocks = 0;
  for (std::size_t k = 0; k < blocks; ++k) {
    const double *block = band_signal.data() + (8192 - w + k * w / 4);
    ASSERT_EQ(pq::ecma_tonal_block_acf(block, w, band, lags, plan.get(), fx.scratch, row.data()),
              PQ_OK);
    // Lag 0 is N, but for the floor added to the normalising product.
    EXPECT_NEAR(row[0], loudness[k], 1e-6 * loudness[k]) << k;
    for (std::size_t tau = 0; tau < lags; ++tau) {
      ASSERT_GE(row[tau], 0.0);
      ASSERT_LE(row[tau], loudness[k]);
    }
    if (loudness[k] == 0.0) continue;
    ++loud_blocks;
    // Blocks that reach into the leading zeros pair almost no energy at long
    // lags, where the transform's rounding dominates.
    if (k < 4) continue;
    // The normalised autocorrelation of the rectified block, summed directly.
    for (std::size_t tau : {0u, 1u, 16u, 48u, 500u, 1112u}) {
      double product = 0.0, head = 0.0, tail = 0.0;
      for (std::size_t m = 0; m + tau < w; ++m) {
        const double a = std::fmax(block[m], 0.0);
        const double b = std::fmax(block[m + tau], 0.0);
        product += a * b;
        head += a * a;
        tail += b * b;
      }
      const double r = product / (std::sqrt(head) * std::sqrt(tail) + 1e-12);
      EXPECT_NEAR(row[tau], std::fmin(1.0, r) * loudness[k], 1e-9 * loudness[k]) << k << " " << tau;
    }
  }
  EXPECT_GT(loud_blocks, 30u);
  // Block 0 lies in the leading zeros: its row is all zeros.
  EXPECT_EQ(loudness[0], 0.0);
}

// The strongest bin by one scan in bin order, and the ordered total.
pq::ecma_tonal_spectrum_peak reference_peak(const double *e) {
  pq::ecma_tonal_spectrum_peak peak{0.0, 0, true};
  double total = 0.0;
  for (std::size_t m = 0; m < kSpectrumBins; ++m) {
    double p = 0.0;
    if (m == 0) {
      p = e[0] * e[0];
    } else if (m == kSpectrumBins - 1) {
      p = e[2 * m - 1] * e[2 * m - 1];
    } else {
      p = e[2 * m - 1] * e[2 * m - 1] + e[2 * m] * e[2 * m];
    }
    if (p > peak.power) {
      peak.power = p;
      peak.bin = m;
    }
    total = total + p;
  }
  peak.total_finite = std::isfinite(total);
  return peak;
}

TEST(EcmaTonalPeak, AgreesWithAScanInBinOrder) {
  lcg random{11};
  std::vector<double> powers(kSpectrumBins);
  auto random_spectrum = [&](double scale) {
    std::vector<double> e(pq::kEcmaTonalSpectrumLength);
    for (double &v : e) v = (random.next() - 0.5) * scale;
    return e;
  };
  std::vector<std::vector<double>> spectra;
  for (int i = 0; i < 4; ++i) spectra.push_back(random_spectrum(1.0));
  // Equal maxima in two bins, in every pairing of lanes.
  for (std::size_t second : {4100u, 4101u, 4102u, 4103u, 8191u}) {
    std::vector<double> e = random_spectrum(1.0);
    for (std::size_t bin : {std::size_t{3001}, second}) {
      e[2 * bin - 1] = 3.0;
      e[2 * bin] = -4.0;
    }
    spectra.push_back(e);
  }
  // Peaks at the two real bins, and a spectrum of zeros.
  std::vector<double> first = random_spectrum(1.0), last = random_spectrum(1.0);
  first[0] = 10.0;
  last[pq::kEcmaTonalSpectrumLength - 1] = -10.0;
  spectra.push_back(first);
  spectra.push_back(last);
  // An inner bin as strong as bin 0, and as strong as the last bin.
  std::vector<double> ties_first = random_spectrum(1.0), ties_last = random_spectrum(1.0);
  ties_first[0] = 5.0;
  ties_last[pq::kEcmaTonalSpectrumLength - 1] = 5.0;
  for (std::vector<double> *e : {&ties_first, &ties_last}) {
    (*e)[2 * 6000 - 1] = 3.0;
    (*e)[2 * 6000] = 4.0;
  }
  spectra.push_back(ties_first);
  spectra.push_back(ties_last);
  // Equal inner maxima a few bins apart, the later bin before the earlier
  // one in the order of 1 + bin % 4, and the earlier before the later.
  const std::size_t tied_bins[][2] = {{4002, 4005}, {4001, 4006}, {4003, 4004}};
  for (const auto &bins : tied_bins) {
    std::vector<double> ties = random_spectrum(1.0);
    for (const std::size_t bin : bins) {
      ties[2 * bin - 1] = 3.0;
      ties[2 * bin] = 4.0;
    }
    spectra.push_back(ties);
  }
  spectra.push_back(std::vector<double>(pq::kEcmaTonalSpectrumLength, 0.0));
  // Totals that overflow although every power is finite, that come close to
  // the largest double without overflowing, and a NaN.
  spectra.push_back(random_spectrum(1e153));
  std::vector<double> near_max(pq::kEcmaTonalSpectrumLength, 0.0);
  near_max[5] = std::sqrt(0.9 * DBL_MAX);
  spectra.push_back(near_max);
  std::vector<double> nan = random_spectrum(1.0);
  nan[777] = std::numeric_limits<double>::quiet_NaN();
  spectra.push_back(nan);

  for (std::size_t i = 0; i < spectra.size(); ++i) {
    const pq::ecma_tonal_spectrum_peak expected = reference_peak(spectra[i].data());
    const pq::ecma_tonal_spectrum_peak got =
        pq::ecma_tonal_find_peak(spectra[i].data(), powers.data());
    EXPECT_EQ(got.bin, expected.bin) << i;
    EXPECT_EQ(got.power, expected.power) << i;
    EXPECT_EQ(got.total_finite, expected.total_finite) << i;
  }
  EXPECT_EQ(reference_peak(spectra[4].data()).bin, 3001u);
  EXPECT_EQ(reference_peak(ties_first.data()).bin, 0u);
  EXPECT_EQ(reference_peak(ties_last.data()).bin, 6000u);

  // The same spectra four at a time in the lanes, each beside three others.
  std::vector<double> lanes(pq::kLanes * pq::kEcmaTonalSpectrumLength);
  for (std::size_t i = 0; i < spectra.size(); ++i) {
    for (std::size_t l = 0; l < pq::kLanes; ++l) {
      const std::vector<double> &e = spectra[(i + l) % spectra.size()];
      for (std::size_t k = 0; k < e.size(); ++k) lanes[pq::kLanes * k + l] = e[k];
    }
    pq::ecma_tonal_spectrum_peak peaks[pq::kLanes];
    pq::ecma_tonal_find_peaks_lanes(lanes.data(), peaks);
    for (std::size_t l = 0; l < pq::kLanes; ++l) {
      const std::size_t which = (i + l) % spectra.size();
      const pq::ecma_tonal_spectrum_peak expected = reference_peak(spectra[which].data());
      EXPECT_EQ(peaks[l].bin, expected.bin) << which << " in lane " << l;
      EXPECT_EQ(peaks[l].power, expected.power) << which << " in lane " << l;
      EXPECT_EQ(peaks[l].total_finite, expected.total_finite) << which << " in lane " << l;
    }
  }
  EXPECT_FALSE(reference_peak(spectra[spectra.size() - 3].data()).total_finite);
  EXPECT_TRUE(reference_peak(spectra[spectra.size() - 2].data()).total_finite);
}

// The largest specific tonality of a frame with tonal loudness `tones` in
// every band and noise loudness `noise_per_band` in every band.
double frame_tonality(double tones, double noise_per_band) {
  std::vector<double> t(53, tones), u(53, noise_per_band), tonality(53), loudness(53);
  pq::ecma_tonal_combine_frame(t.data(), u.data(), tonality.data(), loudness.data());
  return tonality[0];
}

TEST(EcmaTonalFrameCombine, TonalOnlyNoiseOnlyAndSilentBands) {
  // A frame of noise only has no tonality, and its loudness is the noise
  // loudness weighted down by one weight below 1 in every band. A frame of
  // tones only is as tonal as a frame can be, one factor scaling every
  // band, and its loudness is its tonal loudness.
  lcg random{5};
  std::vector<double> zeros(53, 0.0), noise(53), tones(53), tonality(53), loudness(53);
  for (std::size_t k = 0; k < 53; ++k) {
    noise[k] = k == 7 ? 0.0 : random.next();
    tones[k] = k == 9 ? 0.0 : random.next();
  }
  pq::ecma_tonal_combine_frame(zeros.data(), noise.data(), tonality.data(), loudness.data());
  const double noise_weight = loudness[0] / noise[0];
  EXPECT_GT(noise_weight, 0.0);
  EXPECT_LT(noise_weight, 1.0);
  for (std::size_t k = 0; k < 53; ++k) {
    EXPECT_EQ(tonality[k], 0.0);
    EXPECT_NEAR(loudness[k], noise_weight * noise[k], 1e-15 * noise[k]) << k;
  }
  EXPECT_EQ(loudness[7], 0.0);
  pq::ecma_tonal_combine_frame(tones.data(), zeros.data(), tonality.data(), loudness.data());
  const double full_factor = tonality[0] / tones[0];
  for (std::size_t k = 0; k < 53; ++k) {
    EXPECT_NEAR(tonality[k], full_factor * tones[k], 1e-15 * tones[k]) << k;
    EXPECT_EQ(loudness[k], tones[k]) << k;
  }
  EXPECT_EQ(tonality[9], 0.0);
  EXPECT_EQ(loudness[9], 0.0);
  EXPECT_EQ(frame_tonality(1.0, 0.0), full_factor);

  // With both parts, the combined loudness is at least the larger of the
  // tonal and the weighted noise loudness.
  pq::ecma_tonal_combine_frame(tones.data(), noise.data(), tonality.data(), loudness.data());
  for (std::size_t k = 0; k < 53; ++k) {
    EXPECT_GE(loudness[k], std::fmax(tones[k], noise_weight * noise[k])) << k;
    EXPECT_TRUE(std::isfinite(loudness[k])) << k;
  }
}

// The tonality factor rises with the tonal-to-noise ratio of the frame
// (the strongest tonal loudness over the total noise loudness) towards the
// factor of a frame without noise; a tone deep in noise is not tonal.
TEST(EcmaTonalFrameCombine, TonalityRisesWithTheTonalToNoiseRatio) {
  const double full = frame_tonality(1.0, 0.0);
  EXPECT_EQ(frame_tonality(1.0, 10.0), 0.0);  // noise 530 times the tone
  double previous = 0.0;
  for (double noise : {10.0, 1.0, 0.1, 0.03, 0.01, 0.003, 0.001, 1e-4, 1e-6}) {
    const double t = frame_tonality(1.0, noise);
    EXPECT_GE(t, previous) << noise;
    EXPECT_LE(t, full) << noise;
    previous = t;
  }
  EXPECT_GT(previous, 0.99 * full);
}

TEST(EcmaTonalAverage, NeighbourRangesAndTheAverageOfEqualRows) {
  // Every own band averages a range centred on itself (clipped at band 0),
  // inside its group's analysed bands.
  for (const pq::ecma_tonal_group &group : pq::kEcmaTonalGroups) {
    for (std::size_t j = group.first_own_band; j <= group.last_own_band; ++j) {
      const pq::ecma_tonal_neighbours n = pq::ecma_tonal_averaged_bands(j);
      EXPECT_GE(n.first, group.first_analysed_band) << j;
      EXPECT_LE(n.last, group.last_analysed_band) << j;
      EXPECT_EQ(n.last - n.first + 1, n.divisor) << j;
      if (n.first > 0) {
        EXPECT_EQ(j - n.first, n.last - j) << j;
      }
    }
  }
  // Equal rows average to themselves (to rounding); a band alone reads its
  // own row; entries outside lag 0 and the window are not the band's.
  const pq::ecma_tonal_lag_window window = pq::ecma_tonal_band_lag_window(10);
  std::vector<double> row(window.first_lag + window.lag_count + 5);
  lcg random{3};
  for (double &v : row) v = random.next();
  const double *rows[5] = {row.data(), row.data(), row.data(), row.data(), row.data()};
  std::vector<double> out(row.size(), -1.0);
  const double *avg =
      pq::ecma_tonal_average_rows(rows, pq::ecma_tonal_averaged_bands(10), window, out.data());
  EXPECT_EQ(avg, out.data());
  EXPECT_NEAR(avg[0], row[0], 1e-15);
  for (std::size_t tau = window.first_lag; tau < window.first_lag + window.lag_count; ++tau) {
    EXPECT_NEAR(avg[tau], row[tau], 1e-15) << tau;
  }
  EXPECT_EQ(out[1], -1.0);
  EXPECT_EQ(
      pq::ecma_tonal_average_rows(rows, pq::ecma_tonal_averaged_bands(40), window, out.data()),
      row.data());
}

// An averaged ACF row of a periodic component at `frequency_hz` with
// loudness `loudness`: lag 0 holds the loudness, the window a raised
// cosine of that period.
std::vector<double> periodic_row(std::size_t band, double frequency_hz, double loudness) {
  const pq::ecma_tonal_lag_window w = pq::ecma_tonal_band_lag_window(band);
  std::vector<double> row(w.first_lag + w.lag_count, 0.0);
  row[0] = loudness;
  for (std::size_t tau = w.first_lag; tau < row.size(); ++tau) {
    const double phase = 2.0 * 3.141592653589793 * frequency_hz * static_cast<double>(tau) / 48000;
    row[tau] = loudness * (0.5 + 0.5 * std::cos(phase));
  }
  return row;
}

TEST(EcmaTonalAnalyseBlock, FindsThePeriodOfTheWindowAndBoundsTheTonalLoudness) {
  block_fixture fx;
  struct periodic_case {
    std::size_t band;
    double frequency_hz;
  };
  for (const periodic_case c : {periodic_case{5, 300.0}, periodic_case{17, 1000.0},
                                periodic_case{30, 2500.0}, periodic_case{45, 8000.0}}) {
    const std::vector<double> row = periodic_row(c.band, c.frequency_hz, 2.0);
    pq::ecma_tonal_block_result result{};
    ASSERT_EQ(pq::ecma_tonal_analyse_block(nullptr, row.data(), nullptr,
                                           pq::ecma_tonal_band_lag_window(c.band),
                                           fx.spectrum_plan.get(), fx.scratch, &result),
              PQ_OK);
    // Within two bins (48000 / 16384 Hz each) of the period's frequency: the
    // short windows of the high bands leave the peak slightly pulled by the
    // image at the negative frequency.
    EXPECT_NEAR(result.frequency_hz, c.frequency_hz, 2.0 * 48000.0 / 16384.0) << c.band;
    EXPECT_EQ(result.loudness, 2.0);
    EXPECT_GT(result.tonal, 0.0);
    EXPECT_LE(result.tonal, result.loudness);
  }
  // A silent block, and smoothing over three equal blocks changes the result
  // by rounding only.
  std::vector<double> silent(2000, 0.0);
  pq::ecma_tonal_block_result result{1.0, 1.0, 1.0};
  ASSERT_EQ(pq::ecma_tonal_analyse_block(nullptr, silent.data(), nullptr,
                                         pq::ecma_tonal_band_lag_window(9), fx.spectrum_plan.get(),
                                         fx.scratch, &result),
            PQ_OK);
  EXPECT_EQ(result.tonal, 0.0);
  EXPECT_EQ(result.loudness, 0.0);
  EXPECT_EQ(result.frequency_hz, 0.0);
  const std::vector<double> row = periodic_row(9, 700.0, 1.5);
  pq::ecma_tonal_block_result alone{}, smoothed{};
  const pq::ecma_tonal_lag_window window = pq::ecma_tonal_band_lag_window(9);
  ASSERT_EQ(pq::ecma_tonal_analyse_block(nullptr, row.data(), nullptr, window,
                                         fx.spectrum_plan.get(), fx.scratch, &alone),
            PQ_OK);
  ASSERT_EQ(pq::ecma_tonal_analyse_block(row.data(), row.data(), row.data(), window,
                                         fx.spectrum_plan.get(), fx.scratch, &smoothed),
            PQ_OK);
  EXPECT_NEAR(smoothed.tonal, alone.tonal, 1e-12);
  EXPECT_NEAR(smoothed.loudness, alone.loudness, 1e-15);
  EXPECT_EQ(smoothed.frequency_hz, alone.frequency_hz);
}

TEST(EcmaTonalFrameStep, SmoothingHasUnitGainAtZeroHertzAndOneFrameOfDelay) {
  // A steady pure tone (tonal loudness equal to the loudness): the first
  // frame is still 0, the tracks settle on the block values, and the noise
  // loudness vanishes.
  const pq::ecma_tonal_block_result tone{0.8, 0.8, 1000.0};
  pq::ecma_tonal_track_state tracks{};
  const double scale = pq::ecma_tonal_ratio_scale(pq::kEcmaTonalGroups[2], 17);
  pq::ecma_tonal_band_frame frame = pq::ecma_tonal_band_frame_step(tone, tone, 0, 2, scale, tracks);
  EXPECT_EQ(frame.tonal_loudness, 0.0);
  EXPECT_EQ(frame.noise_loudness, 0.0);
  EXPECT_EQ(frame.frequency_hz, 1000.0);  // not smoothed
  for (int f = 1; f < 4000; ++f)
    frame = pq::ecma_tonal_band_frame_step(tone, tone, f % 2, 2, scale, tracks);
  EXPECT_NEAR(frame.tonal_loudness, 0.8, 1e-9);
  EXPECT_NEAR(frame.noise_loudness, 0.0, 1e-9);
  // Broadband noise (no tonal part) has no tonal loudness.
  const pq::ecma_tonal_block_result noise{0.0, 0.5, 0.0};
  pq::ecma_tonal_track_state noise_tracks{};
  for (int f = 0; f < 4000; ++f)
    frame = pq::ecma_tonal_band_frame_step(noise, noise, 0, 1, scale, noise_tracks);
  EXPECT_EQ(frame.tonal_loudness, 0.0);
  EXPECT_NEAR(frame.noise_loudness, 0.5, 1e-9);
  // Halfway between two blocks the frame reads the mean of their frequencies.
  const pq::ecma_tonal_block_result other{0.8, 0.8, 1100.0};
  EXPECT_EQ(pq::ecma_tonal_band_frame_step(tone, other, 4, 8, scale, tracks).frequency_hz, 1050.0);
}

TEST(EcmaTonalPowerSum, FinitenessOfTheOrderedSum) {
  std::vector<double> p(8193, 1.0);
  EXPECT_TRUE(pq::ordered_power_sum_is_finite(p.data(), p.size()));
  p.assign(8193, DBL_MAX / 8000.0);  // the total overflows
  EXPECT_FALSE(pq::ordered_power_sum_is_finite(p.data(), p.size()));
  p.assign(8193, 0.0);
  p[3] = 0.6 * DBL_MAX;  // above the quick bound, still finite
  p[4] = 0.3 * DBL_MAX;
  EXPECT_TRUE(pq::ordered_power_sum_is_finite(p.data(), p.size()));
  p[4] = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(pq::ordered_power_sum_is_finite(p.data(), p.size()));
  p[4] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(pq::ordered_power_sum_is_finite(p.data(), p.size()));
}

}  // namespace

namespace {

TEST(EcmaTonalEngine, FrameCountsNearTwoToTheFortySamples) {
  // The engine's counters are 64-bit: placed as if 2^40 samples had been
  // taken (a multiple of every block hop), its frame queries follow the
  // same arithmetic as at the start of a recording.
  pq::owned_tonal_engine engine;
  pq_stream_settings settings{};
  settings.sample_rate = PQ_SAMPLE_RATE;
  settings.sound_field = PQ_FIELD_FREE;
  ASSERT_EQ(pq::ecma_tonal_engine_create(engine, settings), PQ_OK);
  const std::uint64_t taken = std::uint64_t{1} << 40;
  engine->input_count = taken;
  // The slowest group (8 frames per 2048-sample block) has given the frames
  // up to two blocks behind the input.
  engine->frames_written = 8 * (taken / 2048 - 1);
  EXPECT_EQ(pq::ecma_tonal_engine_push_frames(*engine, 0), 0u);
  EXPECT_EQ(pq::ecma_tonal_engine_push_frames(*engine, 2047), 0u);
  EXPECT_EQ(pq::ecma_tonal_engine_push_frames(*engine, 2048), 8u);
  EXPECT_EQ(pq::ecma_tonal_engine_push_frames(*engine, 4096 + 100), 16u);
  // Finish writes the frames up to (count + 255) / 256 + 1.
  EXPECT_EQ(pq::ecma_tonal_engine_finish_frames(*engine), taken / 256 + 1 - engine->frames_written);
  EXPECT_EQ(pq::ecma_tonal_engine_finish_frames(*engine), 9u);
  engine->input_count = taken + 1;
  EXPECT_EQ(pq::ecma_tonal_engine_finish_frames(*engine), 10u);
  // A count that would overflow the counter saturates instead.
  EXPECT_EQ(pq::ecma_tonal_engine_push_frames(*engine, SIZE_MAX),
            8 * ((UINT64_MAX / 2048) - 1) - engine->frames_written);
}

}  // namespace
