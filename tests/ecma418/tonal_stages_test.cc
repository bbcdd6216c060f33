#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "ecma418/tonal.h"
#include "ecma418/tonal_power_sum.h"
#include "test_signals.h"

namespace {

constexpr std::size_t kSpectrumBins = pq::ECMA_TONAL_SPECTRUM_LENGTH / 2 + 1;

// Deterministic values in [0, 1).
struct lcg {
  std::uint64_t state;
  double next() {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<double>(state >> 11) * 0x1.0p-53;
  }
};

TEST(EcmaTonalGroups, LagWindowsAndStoredLags) {
  struct window_case {
    std::size_t band, first_lag, lag_count;
  };
  for (const window_case c : {window_case{0, 291, 2044}, window_case{25, 95, 468},
                              window_case{42, 95, 49}, window_case{52, 95, 49}}) {
    const pq::ecma_tonal_lag_window w = pq::ecma_tonal_band_lag_window(c.band);
    EXPECT_EQ(w.first_lag, c.first_lag) << c.band;
    EXPECT_EQ(w.lag_count, c.lag_count) << c.band;
  }
  const std::size_t stored_lags[pq::ECMA_TONAL_GROUP_COUNT] = {2335, 2225, 1113, 563};
  std::size_t next_own = 0;
  for (std::size_t g = 0; g < pq::ECMA_TONAL_GROUP_COUNT; ++g) {
    const pq::ecma_tonal_group &group = pq::ECMA_TONAL_GROUPS[g];
    const std::size_t lags = pq::ecma_tonal_band_lag_window(group.reference_band).end_lag;
    EXPECT_EQ(lags, stored_lags[g]);
    // Own bands follow each other without gap; each window ends inside the
    // stored lags and the three-quarter block overlap.
    EXPECT_EQ(group.first_own_band, next_own);
    next_own = group.last_own_band + 1;
    for (std::size_t j = group.first_own_band; j <= group.last_own_band; ++j) {
      const pq::ecma_tonal_lag_window w = pq::ecma_tonal_band_lag_window(j);
      EXPECT_LE(w.first_lag + w.lag_count, lags) << j;
    }
    EXPECT_LE(lags, 3 * group.block_length / 4);
    EXPECT_EQ(group.block_length / 1024 * 1024, group.block_length);
  }
  EXPECT_EQ(next_own, pq::ECMA_BANDS);
}

// Working arrays of one group, sized for a pre-processed signal of
// `samples`, as the driver sets them up.
struct group_fixture {
  std::vector<double> preprocessed, band_signal, fft_buffer, prefix, suffix;
  std::vector<double> tonal_track, loudness_track, ratio_track, store, averaged, block_results;
  pq::ecma_tonal_workspace work{};
  pq::ecma_tonal_group_state state{};

  group_fixture(std::size_t group_index, std::size_t samples, std::size_t frames)
      : preprocessed(samples, 0.0),
        band_signal(samples, 0.0),
        fft_buffer(pq::ECMA_TONAL_SPECTRUM_LENGTH, 0.0),
        prefix(pq::ECMA_TONAL_ENERGY_LENGTH, 0.0),
        suffix(pq::ECMA_TONAL_ENERGY_LENGTH, 0.0),
        tonal_track(frames),
        loudness_track(frames),
        ratio_track(frames) {
    const pq::ecma_tonal_group &g = pq::ECMA_TONAL_GROUPS[group_index];
    state.group = &g;
    state.block_count = (samples - 8192) / (g.block_length / 4) + 1;
    state.lag_count = pq::ecma_tonal_band_lag_window(g.reference_band).end_lag;
    const std::size_t rows = state.block_count * state.lag_count;
    store.assign((g.last_analysed_band - g.first_analysed_band + 1) * rows, 0.0);
    averaged.assign(rows, 0.0);
    block_results.assign(3 * state.block_count, 0.0);
    state.acf_store = store.data();
    state.averaged_acf = averaged.data();
    state.tonal_estimate = block_results.data();
    state.block_loudness = state.tonal_estimate + state.block_count;
    state.tonal_frequency = state.block_loudness + state.block_count;
    state.block_plan = pq::make_rfft_plan(2 * g.block_length);
    work = {preprocessed.data(),
            samples,
            band_signal.data(),
            fft_buffer.data(),
            prefix.data(),
            suffix.data(),
            tonal_track.data(),
            loudness_track.data(),
            ratio_track.data(),
            pq::make_rfft_plan(pq::ECMA_TONAL_SPECTRUM_LENGTH),
            frames};
  }
  ~group_fixture() {
    pq::destroy_rfft_plan(state.block_plan);
    pq::destroy_rfft_plan(work.spectrum_plan);
  }
  double *rows_of(std::size_t band) {
    return store.data() +
           (band - state.group->first_analysed_band) * state.block_count * state.lag_count;
  }
};

TEST(EcmaTonalBandAcf, MatchesTheDirectAutocorrelationAndTheBlockLoudness) {
  // A 1 kHz tone in noise, pre-processed as the analysis does; band 17 of
  // group 2 (blocks of 2048 samples).
  std::vector<double> x = pq_test::white_noise(50.0, 14592, 7);
  const std::vector<double> tone = pq_test::sine(1000.0, 60.0, x.size());
  for (std::size_t i = 0; i < x.size(); ++i) x[i] += tone[i];
  double *pre = nullptr;
  std::size_t samples = 0;
  ASSERT_EQ(pq::ecma_preprocess(x.data(), x.size(), 8192, 2048, 1, 0, &pre, &samples), PQ_OK);
  group_fixture fx(2, samples, 58);
  std::copy(pre, pre + samples, fx.preprocessed.begin());
  std::free(pre);
  const std::size_t band = 17;
  ASSERT_EQ(pq::ecma_tonal_band_acf(fx.work, fx.state, band, band - 15), PQ_OK);

  const std::size_t w = 2048;
  const std::size_t blocks = fx.state.block_count;
  const std::size_t lags = fx.state.lag_count;
  ASSERT_EQ(blocks, 49u);
  std::vector<double> loudness(blocks);
  ASSERT_EQ(pq::ecma_block_loudness(fx.band_signal.data(), samples, 8192 - w, w, w / 4, blocks,
                                    band, loudness.data()),
            PQ_OK);
  const double *rows = fx.rows_of(band);
  std::size_t loud_blocks = 0;
  for (std::size_t k = 0; k < blocks; ++k) {
    const double *row = rows + k * lags;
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
    const double *block = fx.band_signal.data() + (8192 - w + k * w / 4);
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
  // Block 0 lies in the leading zeros.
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
    std::vector<double> e(pq::ECMA_TONAL_SPECTRUM_LENGTH);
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
  last[pq::ECMA_TONAL_SPECTRUM_LENGTH - 1] = -10.0;
  spectra.push_back(first);
  spectra.push_back(last);
  spectra.push_back(std::vector<double>(pq::ECMA_TONAL_SPECTRUM_LENGTH, 0.0));
  // Totals that overflow although every power is finite, that come close to
  // the largest double without overflowing, and a NaN.
  spectra.push_back(random_spectrum(1e153));
  std::vector<double> near_max(pq::ECMA_TONAL_SPECTRUM_LENGTH, 0.0);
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
  EXPECT_FALSE(reference_peak(spectra[spectra.size() - 3].data()).total_finite);
  EXPECT_TRUE(reference_peak(spectra[spectra.size() - 2].data()).total_finite);
}

TEST(EcmaTonalFrameCombine, TonalOnlyNoiseOnlyAndSilentBands) {
  const std::size_t frames = 2;
  const std::size_t plane = 53 * frames;
  std::vector<double> planes(5 * plane, -1.0);
  lcg random{5};
  for (std::size_t k = 0; k < 53; ++k) {
    // Frame 0: noise only (band 7 silent); frame 1: tone only (band 9 silent).
    planes[k] = 0.0;
    planes[plane + k] = k == 7 ? 0.0 : random.next();
    planes[53 + k] = k == 9 ? 0.0 : random.next();
    planes[plane + 53 + k] = 0.0;
  }
  pq::ecma_tonal_frame_combine(planes.data(), frames);
  for (std::size_t k = 0; k < 53; ++k) {
    EXPECT_EQ(planes[3 * plane + k], 0.0);
    EXPECT_EQ(planes[4 * plane + k], 0.5331 * planes[plane + k]) << k;
    EXPECT_EQ(planes[3 * plane + 53 + k], 2.8761365350855073 * planes[53 + k]) << k;
    EXPECT_EQ(planes[4 * plane + 53 + k], planes[53 + k]) << k;
  }
  EXPECT_EQ(planes[4 * plane + 7], 0.0);
  EXPECT_EQ(planes[4 * plane + 53 + 9], 0.0);
}

// Group fixture for a 14592-sample signal with its store filled with
// loudness-weighted autocorrelation rows of random shape.
struct filled_group : group_fixture {
  static constexpr std::size_t kFrames = 58;
  explicit filled_group(std::size_t group_index) : group_fixture(group_index, 32768, kFrames) {
    lcg random{group_index + 1};
    for (std::size_t b = state.group->first_analysed_band; b <= state.group->last_analysed_band;
         ++b) {
      for (std::size_t k = 1; k < state.block_count; ++k) randomise(b, k, random);
    }
  }
  void randomise(std::size_t band, std::size_t block, lcg &random) {
    double *row = rows_of(band) + block * state.lag_count;
    const double loudness = 0.1 + random.next();
    row[0] = loudness;
    for (std::size_t tau = 1; tau < state.lag_count; ++tau) row[tau] = random.next() * loudness;
  }
  std::vector<double> planes_of(std::size_t band) {
    std::vector<double> planes(265 * kFrames, 0.0);
    EXPECT_EQ(pq::ecma_tonal_band_components(work, state, band, planes.data()), PQ_OK);
    return planes;
  }
};

TEST(EcmaTonalBandComponents, ReadOnlyTheNeighbourBands) {
  // Rewriting the rows of a band outside the averaged range leaves the own
  // band's planes alone; rewriting one block of a band inside changes them.
  constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  struct neighbour_case {
    std::size_t group, band, outside, inside;
  };
  const neighbour_case cases[] = {
      {0, 0, 2, 1},    {0, 2, kNone, 4},  // band 2 averages all of 0 to 4
      {1, 10, 13, 12}, {1, 10, 7, 8},    {1, 15, 1, 17}, {2, 20, 22, 21}, {3, 30, 31, 30},
  };
  for (const neighbour_case &c : cases) {
    filled_group fx(c.group);
    const std::vector<double> before = fx.planes_of(c.band);
    lcg random{99};
    if (c.outside != kNone) {
      for (std::size_t k = 1; k < fx.state.block_count; ++k) fx.randomise(c.outside, k, random);
      EXPECT_EQ(fx.planes_of(c.band), before) << c.band << " " << c.outside;
    }
    fx.randomise(c.inside, 6, random);
    EXPECT_NE(fx.planes_of(c.band), before) << c.band << " " << c.inside;
  }
}

TEST(EcmaTonalBandComponents, BandsUpTo15AreSmoothedOverThreeBlocks) {
  // Changing block K reaches back to the frames of block K - 1 only where
  // the blocks are smoothed; the frame tracks lag the blocks by one frame.
  const std::size_t block = 10;
  struct smoothing_case {
    std::size_t group, band;
    bool smoothed;
  };
  for (const smoothing_case c : {smoothing_case{1, 15, true}, smoothing_case{2, 16, false}}) {
    filled_group fx(c.group);
    const std::size_t r = fx.state.group->block_length / 1024;
    const std::vector<double> before = fx.planes_of(c.band);
    lcg random{1234};
    for (std::size_t b = fx.state.group->first_analysed_band;
         b <= fx.state.group->last_analysed_band; ++b) {
      fx.randomise(b, block, random);
    }
    const std::vector<double> after = fx.planes_of(c.band);
    bool earlier_frames_changed = false;
    for (std::size_t p = 0; p < 3; ++p) {
      for (std::size_t f = 0; f <= (block - 1) * r; ++f) {
        const std::size_t i = p * 53 * filled_group::kFrames + 53 * f + c.band;
        earlier_frames_changed = earlier_frames_changed || after[i] != before[i];
      }
    }
    EXPECT_EQ(earlier_frames_changed, c.smoothed) << c.band;
    EXPECT_NE(after, before) << c.band;
  }
}

TEST(EcmaTonalBandComponents, SilentBandGivesZeros) {
  group_fixture fx(1, 32768, 58);
  std::vector<double> planes(265 * 58, -1.0);
  ASSERT_EQ(pq::ecma_tonal_band_components(fx.work, fx.state, 9, planes.data()), PQ_OK);
  for (std::size_t p = 0; p < 3; ++p) {
    for (std::size_t f = 0; f < 58; ++f) EXPECT_EQ(planes[p * 53 * 58 + 53 * f + 9], 0.0);
  }
  EXPECT_EQ(planes[3 * 53 * 58 + 9], -1.0);  // planes 3 and 4 are not this stage's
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
