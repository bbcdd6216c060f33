// Block grid, envelope window and modulation spectra of the ECMA-418-2
// roughness.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "core/fft.h"
#include "core/owned.h"
#include "ecma418/front_end.h"
#include "ecma418/front_end_whole.h"
#include "ecma418/roughness.h"
#include "ecma418/roughness_probes.h"
#include "test_signals.h"

namespace {

using pq::kEcmaModulationBins;

TEST(EcmaRoughnessGrid, BlocksEndEvery4096SamplesAndAtTheEndOfTheSignal) {
  struct Case {
    std::size_t count;
    std::size_t blocks;
    std::size_t last_start;
  };
  const Case cases[] = {
      {15360, 5, 15360},   // 3.75 hops: the last block ends with the signal
      {16384, 5, 16384},   // exactly 4 hops
      {16385, 6, 16385},   // one sample more opens a fifth hop
      {48000, 13, 48000},  // 1 s
      {480000, 119, 480000},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(pq::ecma_roughness_block_count(c.count), c.blocks) << c.count;
    for (std::size_t w = 0; w + 1 < c.blocks; ++w) {
      EXPECT_EQ(pq::ecma_roughness_block_start(w, c.count), 4096 * w) << c.count;
      EXPECT_EQ(pq::ecma_roughness_block_time_s(w, c.count),
                static_cast<double>(4096 * w) / 48000.0);
    }
    EXPECT_EQ(pq::ecma_roughness_block_start(c.blocks - 1, c.count), c.last_start) << c.count;
    EXPECT_EQ(pq::ecma_roughness_block_time_s(c.blocks - 1, c.count),
              static_cast<double>(c.count) / 48000.0);
    // The last block lies within the pre-processed signal, and no block
    // before it starts behind it.
    EXPECT_LE(c.last_start + 16384, c.count + 16384);
    EXPECT_LT(pq::ecma_roughness_block_start(c.blocks - 2, c.count), c.last_start);
  }
}

TEST(EcmaRoughnessGrid, NoFrameLiesBeyondTheLastBlock) {
  for (std::size_t count = 15360; count < 15360 + 3 * 4096; count += 37) {
    const std::size_t frames = pq::ecma_roughness_frame_total(count);
    const std::size_t blocks = pq::ecma_roughness_block_count(count);
    const double last_frame_s = static_cast<double>(frames - 1) / 50.0;
    ASSERT_LE(last_frame_s, pq::ecma_roughness_block_time_s(blocks - 1, count)) << count;
    // Block times increase strictly, as the interpolation needs.
    for (std::size_t w = 1; w < blocks; ++w) {
      ASSERT_LT(pq::ecma_roughness_block_time_s(w - 1, count),
                pq::ecma_roughness_block_time_s(w, count))
          << count;
    }
  }
}

TEST(EcmaRoughnessEnvelope, WindowHasUnitMeanSquare) {
  std::vector<double> window(pq::kEcmaEnvelopePoints);
  pq::ecma_envelope_window(window.data());
  EXPECT_EQ(window[0], 0.0);
  double sum_of_squares = 0.0;
  for (double w : window) sum_of_squares += w * w;
  EXPECT_NEAR(sum_of_squares / 512.0, 1.0, 1e-12);
  // Periodic: symmetric about the middle sample, which is its peak.
  for (std::size_t m = 1; m < 256; ++m) EXPECT_NEAR(window[m], window[512 - m], 1e-15);
  EXPECT_NEAR(window[256], 1.0 / std::sqrt(3.0 / 8.0), 1e-15);
}

// Plans, work array and window for modulation spectra.
struct Analysis {
  std::vector<double> window = std::vector<double>(pq::kEcmaEnvelopePoints);
  std::vector<double> work = std::vector<double>(2 * pq::kEcmaRoughnessBlockSamples);
  pq::cfft_plan block_plan = pq::make_cfft_plan(pq::kEcmaRoughnessBlockSamples);
  pq::cfft_plan envelope_plan = pq::make_cfft_plan(pq::kEcmaEnvelopePoints);
  Analysis() { pq::ecma_envelope_window(window.data()); }
  ~Analysis() {
    pq::destroy_cfft_plan(block_plan);
    pq::destroy_cfft_plan(envelope_plan);
  }
  pq::ecma_envelope_analysis view() {
    return {block_plan, envelope_plan, work.data(), window.data()};
  }
};

TEST(EcmaRoughnessSpectrum, SilentBlockMakesNoTransform) {
  // Without plans any transform would fail; a block of zeros and negative
  // samples has no loudness and needs none.
  std::vector<double> band_signal(3 * 16384, 0.0);
  for (std::size_t i = 16384; i < band_signal.size(); i += 3) band_signal[i] = -0.5;
  std::vector<double> window(pq::kEcmaEnvelopePoints);
  std::vector<double> work(2 * pq::kEcmaRoughnessBlockSamples);
  const pq::ecma_envelope_analysis no_plans{nullptr, nullptr, work.data(), window.data()};
  for (std::size_t start : {0u, 16384u, 20000u}) {
    double loudness = -1.0;
    std::vector<double> spectrum(kEcmaModulationBins, 0.0);
    ASSERT_EQ(pq::ecma_modulation_spectrum(20, start, band_signal.data(), no_plans, &loudness,
                                           spectrum.data()),
              PQ_OK);
    EXPECT_EQ(loudness, 0.0);
    for (double p : spectrum) EXPECT_EQ(p, 0.0);
  }
  // A loud block does need the transforms.
  band_signal[100] = 1.0;
  double loudness = 0.0;
  std::vector<double> spectrum(kEcmaModulationBins, 0.0);
  EXPECT_EQ(
      pq::ecma_modulation_spectrum(20, 0, band_signal.data(), no_plans, &loudness, spectrum.data()),
      PQ_ERR_NUMERICAL);
}

TEST(EcmaRoughnessSpectrum, BlockEnergyKeepsItsOrderAcrossTheRing) {
  // Noise whose squares round differently in every order of summation: a
  // block cut anywhere by the end of its ring must sum, to the bit, as the
  // plain sum over the block in index order.
  pq_test::Random random(5);
  std::vector<double> block(16384);
  for (double &x : block) x = random.gaussian() * (1.0 + 1e3 * random.uniform());
  // Signed zeros and the smallest magnitudes on both sides of 0.
  const double edge_values[] = {
      0.0, -0.0, 4.9e-324, -4.9e-324, 2.2250738585072014e-308, -2.2250738585072014e-308};
  for (std::size_t i = 0; i < block.size(); i += 97) block[i] = edge_values[i % 6];
  double sum = 0.0;
  for (double x : block) {
    if (x > 0.0) sum = sum + x * x;
  }
  EXPECT_EQ(pq::ecma_rectified_energy(block.data()), sum);
  for (std::size_t cut : {1u, 4096u, 8191u, 12288u, 16383u}) {
    // The ring holds the block's end first, then its start.
    std::vector<double> ring(block.begin() + cut, block.end());
    ring.insert(ring.end(), block.begin(), block.begin() + cut);
    const pq::ecma_block_view view{ring.data() + (16384 - cut), cut, ring.data()};
    EXPECT_EQ(pq::ecma_rectified_energy(view), sum) << cut;
  }
}

// A band signal as the filter bank gives it for a 1 kHz tone, 100 %
// amplitude-modulated at `modulation_hz`, with peak amplitude `amplitude`.
std::vector<double> am_band_signal(double amplitude, double modulation_hz, std::size_t count) {
  const double pi = 3.14159265358979323846;
  std::vector<double> x(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / 48000.0;
    x[i] = amplitude * 0.5 * (1.0 + std::sin(2.0 * pi * modulation_hz * t)) *
           std::sin(2.0 * pi * 1000.0 * t);
  }
  return x;
}

TEST(EcmaRoughnessSpectrum, LoudnessMatchesTheFrontEndsBlockRule) {
  Analysis analysis;
  const std::vector<double> band_signal = am_band_signal(0.03, 70.0, 40000);
  for (std::size_t band : {5u, 16u, 40u}) {
    for (std::size_t start : {0u, 4096u, 23616u}) {
      double loudness = -1.0;
      std::vector<double> spectrum(kEcmaModulationBins, 0.0);
      ASSERT_EQ(pq::ecma_modulation_spectrum(band, start, band_signal.data(), analysis.view(),
                                             &loudness, spectrum.data()),
                PQ_OK);
      double expected = -2.0;
      ASSERT_EQ(pq::ecma_block_loudness(band_signal.data(), band_signal.size(), start, 16384, 4096,
                                        1, band, &expected),
                PQ_OK);
      EXPECT_EQ(loudness, expected) << "band " << band << " start " << start;
    }
  }
}

TEST(EcmaRoughnessSpectrum, CarriesTheSquaredLoudnessAndPeaksAtTheModulationRate) {
  Analysis analysis;
  for (double modulation_hz : {35.0, 70.0, 140.0}) {
    const std::vector<double> band_signal = am_band_signal(0.03, modulation_hz, 16384);
    double loudness = 0.0;
    std::vector<double> spectrum(kEcmaModulationBins, 0.0);
    ASSERT_EQ(pq::ecma_modulation_spectrum(16, 0, band_signal.data(), analysis.view(), &loudness,
                                           spectrum.data()),
              PQ_OK);
    ASSERT_GT(loudness, 0.0);
    // Parseval over the 512 bins of the real envelope's spectrum, of which
    // bins 1 to 255 appear twice.
    double total = spectrum[0] + spectrum[256];
    for (std::size_t k = 1; k < 256; ++k) total += 2.0 * spectrum[k];
    EXPECT_NEAR(total, 512.0 * loudness * loudness, 1e-9 * total) << modulation_hz;
    // Above the window's main lobe around 0 Hz, the largest bin is the one
    // nearest the modulation rate.
    std::size_t largest = 3;
    for (std::size_t k = 3; k < kEcmaModulationBins; ++k) {
      if (spectrum[k] > spectrum[largest]) largest = k;
    }
    EXPECT_EQ(largest, static_cast<std::size_t>(std::lround(modulation_hz / 2.9296875)))
        << modulation_hz;
  }
}

TEST(EcmaRoughnessSpectrum, SteadyToneHasNoModulationPeak) {
  // An unmodulated tone: the envelope is flat, its spectrum is the window's
  // main lobe at 0 Hz and nearly nothing above.
  Analysis analysis;
  std::vector<double> band_signal(16384);
  for (std::size_t i = 0; i < band_signal.size(); ++i) {
    band_signal[i] = 0.03 * std::sin(2.0 * 3.14159265358979323846 * 1000.0 * i / 48000.0);
  }
  double loudness = 0.0;
  std::vector<double> spectrum(kEcmaModulationBins, 0.0);
  ASSERT_EQ(pq::ecma_modulation_spectrum(16, 0, band_signal.data(), analysis.view(), &loudness,
                                         spectrum.data()),
            PQ_OK);
  for (std::size_t k = 3; k < kEcmaModulationBins; ++k) {
    EXPECT_LT(spectrum[k], 1e-6 * spectrum[0]) << "bin " << k;
  }
}

TEST(EcmaRoughnessSpectrum, FourBlocksInLanesGiveEachBlocksBits) {
  // Four different band blocks (levels, modulation rates, noise) held in
  // rings cut at the same place: the lane spectra must be the scalar ones,
  // bit for bit, on both lane-transform paths, wherever the cut lies, and
  // with the pruned inverse of the analytic signal as with the full one.
  const std::size_t n = pq::kEcmaRoughnessBlockSamples;
  std::vector<double> blocks[4] = {am_band_signal(0.02, 70.0, n), am_band_signal(2.0, 13.0, n),
                                   pq_test::white_noise(65.0, n, 3),
                                   am_band_signal(0.0005, 180.0, n)};
  double loudness[4];
  for (std::size_t l = 0; l < 4; ++l) {
    loudness[l] =
        pq::ecma_block_specific_loudness(10 * l, pq::ecma_rectified_energy(blocks[l].data()));
    ASSERT_GT(loudness[l], 0.0) << l;
  }
  std::vector<double> window(pq::kEcmaEnvelopePoints);
  pq::ecma_envelope_window(window.data());
  pq::cfft_plan block_plan = pq::make_cfft_plan(n);
  pq::cfft_plan envelope_plan = pq::make_cfft_plan(pq::kEcmaEnvelopePoints);
  std::vector<double> work(2 * n);
  const pq::ecma_envelope_analysis scalar{block_plan, envelope_plan, work.data(), window.data()};
  std::vector<double> expected[4];
  for (std::size_t l = 0; l < 4; ++l) {
    expected[l].assign(kEcmaModulationBins, 0.0);
    ASSERT_EQ(pq::ecma_block_modulation_spectrum(pq::ecma_contiguous_block(blocks[l].data()),
                                                 loudness[l], scalar, expected[l].data()),
              PQ_OK);
  }
  pq::owned_cfft_pruned_plan inverse(pq::make_ecma_envelope_inverse_plan());
  ASSERT_TRUE(inverse);
  pq::ecma_envelope_analysis pruned = scalar;
  pruned.inverse_plan = inverse.get();
  for (std::size_t l = 0; l < 4; ++l) {
    std::vector<double> got(kEcmaModulationBins, -1.0);
    ASSERT_EQ(pq::ecma_block_modulation_spectrum(pq::ecma_contiguous_block(blocks[l].data()),
                                                 loudness[l], pruned, got.data()),
              PQ_OK);
    EXPECT_EQ(std::memcmp(got.data(), expected[l].data(), sizeof(double) * kEcmaModulationBins), 0)
        << "pruned scalar, block " << l;
  }
  pq::owned_array<double> lane_work = pq::allocate_lanes_array(pq::kEcmaEnvelopeLanesWork);
  ASSERT_TRUE(lane_work);
  // Pruning 0: full transforms; 1: the pruned inverse; 2: that and the
  // forward transform without its final copy, with no lane block plan.
  for (const auto &[allow_avx2, prune] :
       {std::pair{true, 0}, std::pair{false, 0}, std::pair{true, 1}, std::pair{false, 1},
        std::pair{true, 2}, std::pair{false, 2}}) {
    pq::cfft_lanes_plan block_lanes =
        prune == 2 ? nullptr : pq::make_cfft_lanes_plan(n, allow_avx2);
    pq::cfft_lanes_plan envelope_lanes =
        pq::make_cfft_lanes_plan(pq::kEcmaEnvelopePoints, allow_avx2);
    pq::owned_cfft_pruned_plan inverse_lanes(
        prune > 0 ? pq::make_ecma_envelope_inverse_plan(allow_avx2) : nullptr);
    pq::owned_cfft_pruned_plan forward_lanes(
        prune == 2 ? pq::make_ecma_block_forward_plan(allow_avx2) : nullptr);
    ASSERT_EQ(inverse_lanes != nullptr, prune > 0);
    ASSERT_EQ(forward_lanes != nullptr, prune == 2);
    const pq::ecma_envelope_lanes_analysis lanes{block_lanes,         envelope_lanes,
                                                 lane_work.get(),     window.data(),
                                                 inverse_lanes.get(), forward_lanes.get()};
    for (std::size_t cut : {0u, 1u, 5000u, 16383u}) {
      std::vector<double> rings[4];
      pq::ecma_block_view views[4];
      std::vector<double> got[4];
      double *spectra[4];
      for (std::size_t l = 0; l < 4; ++l) {
        // The ring holds the block's end first, then its start.
        rings[l].assign(blocks[l].begin() + cut, blocks[l].end());
        rings[l].insert(rings[l].end(), blocks[l].begin(), blocks[l].begin() + cut);
        views[l] = cut == 0
                       ? pq::ecma_contiguous_block(rings[l].data())
                       : pq::ecma_block_view{rings[l].data() + (n - cut), cut, rings[l].data()};
        got[l].assign(kEcmaModulationBins, -1.0);
        spectra[l] = got[l].data();
      }
      ASSERT_EQ(pq::ecma_block_modulation_spectra_lanes(views, loudness, lanes, spectra), PQ_OK);
      for (std::size_t l = 0; l < 4; ++l) {
        EXPECT_EQ(
            std::memcmp(got[l].data(), expected[l].data(), sizeof(double) * kEcmaModulationBins), 0)
            << "lane " << l << " cut " << cut << " avx2 " << allow_avx2 << " pruned " << prune;
      }
    }
    pq::destroy_cfft_lanes_plan(block_lanes);
    pq::destroy_cfft_lanes_plan(envelope_lanes);
  }
  pq::destroy_cfft_plan(block_plan);
  pq::destroy_cfft_plan(envelope_plan);
}

}  // namespace
