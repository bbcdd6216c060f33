// Block stage of the ECMA-418-2 roughness: peak search, peak frequency,
// harmonic grouping and the roughness of a whole block.
#include "ecma418/roughness_block.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using pq::kEcmaBands;
using pq::kEcmaModulationBinHz;
using pq::kEcmaModulationBins;

struct ExpectedPeak {
  std::size_t bin;
  double prominence;
};

struct PeakCase {
  const char *name;
  std::vector<std::pair<std::size_t, double>> values;  // (bin, value), rest 0
  std::vector<ExpectedPeak> peaks;
};

TEST(EcmaRoughnessPeaks, SearchFindsCentresAndProminences) {
  const PeakCase cases[] = {
      {"single bin", {{24, 1.0}}, {{24, 1.0}}},
      {"plateau between lower bins", {{10, 2.0}, {11, 2.0}, {12, 2.0}, {13, 2.0}}, {{11, 2.0}}},
      {"even plateau of two", {{40, 1.5}, {41, 1.5}}, {{40, 1.5}}},
      {"plateau running into bin 255",
       {{250, 1.0}, {251, 1.0}, {252, 1.0}, {253, 1.0}, {254, 1.0}, {255, 1.0}},
       {}},
      // The smaller peak's valley towards the larger one is 1, so it stands
      // 1 above it; the larger one's valleys both reach 0.
      {"two peaks and a valley",
       {{20, 4.0}, {21, 1.0}, {22, 1.0}, {23, 1.0}, {24, 1.0}, {25, 2.0}},
       {{20, 4.0}, {25, 1.0}}},
      // Valley searches end at bins 2 and 255, which still count.
      {"valleys bounded by bins 2 and 255",
       {{2, 0.5}, {3, 1.0}, {4, 0.75}, {253, 0.5}, {254, 3.0}, {255, 0.25}},
       {{3, 0.5}, {254, 2.75}}},
      {"bins 2 and 255 are never peaks", {{2, 1.0}, {255, 1.0}}, {}},
      {"bins 0, 1 and 256 take no part", {{0, 9.0}, {1, 5.0}, {256, 7.0}}, {}},
      {"rise through a plateau is no peak", {{30, 1.0}, {31, 1.0}, {32, 2.0}}, {{32, 2.0}}},
  };
  for (const PeakCase &c : cases) {
    std::vector<double> spectrum(kEcmaModulationBins, 0.0);
    for (const auto &[bin, value] : c.values) spectrum[bin] = value;
    pq::ecma_spectral_peak peaks[pq::kEcmaMaxPeakRecords];
    const std::size_t count = pq::ecma_find_modulation_peaks(spectrum.data(), peaks);
    ASSERT_EQ(count, c.peaks.size()) << c.name;
    for (std::size_t i = 0; i < count; ++i) {
      EXPECT_EQ(peaks[i].bin, c.peaks[i].bin) << c.name;
      EXPECT_EQ(peaks[i].prominence, c.peaks[i].prominence) << c.name;
    }
  }
}

TEST(EcmaRoughnessPeaks, AlternatingSpectrumFitsTheRecordStore) {
  // Every other bin a peak: the densest spectrum the search can meet.
  std::vector<double> spectrum(kEcmaModulationBins, 0.0);
  for (std::size_t k = 3; k <= 254; k += 2) spectrum[k] = 1.0 + 0.001 * static_cast<double>(k);
  pq::ecma_spectral_peak peaks[pq::kEcmaMaxPeakRecords];
  const std::size_t count = pq::ecma_find_modulation_peaks(spectrum.data(), peaks);
  EXPECT_EQ(count, 126u);
  for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(peaks[i].bin, 3 + 2 * i);
}

TEST(EcmaRoughnessPeaks, SymmetricPeaksSitOnTheirBinOrHalfway) {
  // A single bin at 24: equal neighbours, the estimate is the bin itself.
  std::vector<double> spectrum(kEcmaModulationBins, 0.0);
  spectrum[24] = 1.0;
  EXPECT_EQ(pq::ecma_peak_frequency_hz(spectrum.data(), 24), 70.3125);
  // Equal neighbours at any height.
  spectrum[23] = 0.25;
  spectrum[25] = 0.25;
  EXPECT_EQ(pq::ecma_peak_frequency_hz(spectrum.data(), 24), 70.3125);
  // Two equal bins: the peak lies halfway, where the bias is 0.
  std::vector<double> pair(kEcmaModulationBins, 0.0);
  pair[40] = 2.0;
  pair[41] = 2.0;
  EXPECT_EQ(pq::ecma_peak_frequency_hz(pair.data(), 40), 40.5 * kEcmaModulationBinHz);
  // A flat stretch has no curvature: the bin itself.
  std::vector<double> flat(kEcmaModulationBins, 1.0);
  EXPECT_EQ(pq::ecma_peak_frequency_hz(flat.data(), 100), 100.0 * kEcmaModulationBinHz);
}

// Power spectrum bin k of a 512-point envelope 1 + cos(2 pi f m / 1500)
// under the periodic Hann window, by direct summation.
double windowed_envelope_power(double frequency_hz, std::size_t k) {
  const double pi = 3.14159265358979323846;
  double re = 0.0;
  double im = 0.0;
  for (std::size_t m = 0; m < 512; ++m) {
    const double window = 0.5 - 0.5 * std::cos(2.0 * pi * static_cast<double>(m) / 512.0);
    const double e =
        window * (1.0 + std::cos(2.0 * pi * frequency_hz * static_cast<double>(m) / 1500.0));
    const double phase = -2.0 * pi * static_cast<double>(k * m) / 512.0;
    re += e * std::cos(phase);
    im += e * std::sin(phase);
  }
  return re * re + im * im;
}

TEST(EcmaRoughnessPeaks, BiasCorrectionRefinesThePeakOfAWindowedModulation) {
  // Modulation rates between bins: the corrected estimate lands closer to
  // the true rate than the bare parabola through the power spectrum.
  for (double offset : {0.1, 0.2, 0.3, 0.4, 0.6, 0.7, 0.85}) {
    const double true_hz = (24.0 + offset) * kEcmaModulationBinHz;
    std::vector<double> spectrum(kEcmaModulationBins, 0.0);
    for (std::size_t k = 18; k <= 30; ++k) spectrum[k] = windowed_envelope_power(true_hz, k);
    const std::size_t bin = offset < 0.5 ? 24 : 25;
    const double j = spectrum[bin - 1];
    const double h = spectrum[bin];
    const double k = spectrum[bin + 1];
    const double parabola_hz =
        ((j - k) * 0.5 / ((j - (h + h)) + k) + static_cast<double>(bin)) * kEcmaModulationBinHz;
    const double corrected_hz = pq::ecma_peak_frequency_hz(spectrum.data(), bin);
    EXPECT_LT(std::fabs(corrected_hz - true_hz), std::fabs(parabola_hz - true_hz))
        << "offset " << offset;
    EXPECT_NEAR(corrected_hz, true_hz, 0.05) << "offset " << offset;
  }
}

struct GroupCase {
  const char *name;
  std::vector<double> frequency_hz;
  std::vector<double> amplitude;
  std::size_t fundamental;
  double amplitude_sum;
  std::vector<std::size_t> members;
};

TEST(EcmaRoughnessHarmonics, GroupingPicksTheBestSeries) {
  const GroupCase cases[] = {
      // 70 Hz explains both peaks; as fundamental, 140 Hz gives both the
      // harmonic number 1 and keeps only itself.
      {"70 and 140 Hz", {70.0, 140.0}, {1.0, 0.5}, 0, 1.5, {0, 1}},
      // 150 Hz is 7 % off the second harmonic of 70 Hz: alone it wins.
      {"mistuned harmonic", {70.0, 150.0}, {1.0, 2.0}, 1, 2.0, {1}},
      // Equal sums: the first candidate stays.
      {"tie keeps the first", {70.0, 200.0}, {1.0, 1.0}, 0, 1.0, {0}},
      // Two peaks near the third harmonic: only the closer one counts.
      {"closest of a repeated harmonic", {50.0, 148.0, 151.0}, {1.0, 0.5, 0.25}, 0, 1.25, {0, 2}},
      {"single peak", {90.0}, {0.3}, 0, 0.3, {0}},
  };
  for (const GroupCase &c : cases) {
    const pq::ecma_harmonic_group group =
        pq::ecma_group_harmonics(c.frequency_hz.data(), c.amplitude.data(), c.frequency_hz.size());
    EXPECT_EQ(group.fundamental, c.fundamental) << c.name;
    EXPECT_DOUBLE_EQ(group.amplitude_sum, c.amplitude_sum) << c.name;
    ASSERT_EQ(group.member_count, c.members.size()) << c.name;
    for (std::size_t i = 0; i < group.member_count; ++i) {
      EXPECT_EQ(group.members[i], c.members[i]) << c.name;
    }
  }
}

// A block whose bands 12 to 20 carry a modulation peak at bin 24 (70 Hz)
// over a flat floor that every band shares, with loudness falling away from
// band 16. Spectra carry the square of their band's loudness.
struct Block {
  std::vector<double> spectra = std::vector<double>(pq::kEcmaBlockSpectrumValues, 0.0);
  std::vector<double> loudness = std::vector<double>(kEcmaBands, 0.0);
};

Block modulated_block(double loudness_scale) {
  Block block;
  for (std::size_t z = 0; z < kEcmaBands; ++z) {
    const double distance = static_cast<double>(z) - 16.0;
    const double n = loudness_scale * (0.2 + std::exp(-distance * distance / 50.0));
    block.loudness[z] = n;
    for (std::size_t k = 0; k < kEcmaModulationBins; ++k) {
      double shape = 0.02;
      if (z >= 12 && z <= 20) {
        const double d = static_cast<double>(k) - 24.0;
        shape += 3.0 * std::exp(-d * d / 1.5);
      }
      block.spectra[kEcmaModulationBins * z + k] = n * n * shape;
    }
  }
  return block;
}

std::vector<double> block_roughness(Block block, std::size_t index = 0) {
  std::vector<double> out(kEcmaBands * (index + 1), 0.0);
  EXPECT_EQ(
      pq::ecma_block_roughness(index, block.spectra.data(), block.loudness.data(), out.data()),
      PQ_OK);
  return std::vector<double>(out.begin() + kEcmaBands * index, out.end());
}

TEST(EcmaRoughnessBlock, ModulatedBandsAreRoughAndTheRestIsNot) {
  const std::vector<double> r = block_roughness(modulated_block(1.0));
  for (std::size_t z = 12; z <= 20; ++z) EXPECT_GE(r[z], 0.074376) << "band " << z;
  for (std::size_t z : {0u, 1u, 5u, 30u, 45u, 52u}) EXPECT_EQ(r[z], 0.0) << "band " << z;
  for (double v : r) {
    EXPECT_TRUE(v == 0.0 || v >= 0.074376);
  }
}

TEST(EcmaRoughnessBlock, RoughnessScalesWithLoudness) {
  // Spectra scale with the square of the loudness and are normalised by the
  // loudest band, while the noise weighting depends only on their shape:
  // twice the loudness gives twice the block roughness.
  const std::vector<double> once = block_roughness(modulated_block(1.0));
  const std::vector<double> twice = block_roughness(modulated_block(2.0));
  for (std::size_t z = 0; z < kEcmaBands; ++z) {
    EXPECT_NEAR(twice[z], 2.0 * once[z], 1e-8 * once[z]) << "band " << z;
  }
}

TEST(EcmaRoughnessBlock, WritesItsOwnBlockOnly) {
  const std::vector<double> first = block_roughness(modulated_block(1.0), 0);
  Block block = modulated_block(1.0);
  std::vector<double> out(kEcmaBands * 4, -1.0);
  ASSERT_EQ(pq::ecma_block_roughness(2, block.spectra.data(), block.loudness.data(), out.data()),
            PQ_OK);
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i / kEcmaBands == 2) {
      EXPECT_EQ(out[i], first[i % kEcmaBands]);
    } else {
      EXPECT_EQ(out[i], -1.0);
    }
  }
}

TEST(EcmaRoughnessBlock, StagesInAnyRangesGiveTheOneCallBits) {
  // Threads share a block in ranges of bins and then of bands; the ranges,
  // uneven ones included, change no bit of the spectra or the roughness.
  const Block whole = modulated_block(1.0);
  Block one_call = whole;
  std::vector<double> expected(kEcmaBands, 0.0);
  ASSERT_EQ(pq::ecma_block_roughness(0, one_call.spectra.data(), one_call.loudness.data(),
                                     expected.data()),
            PQ_OK);
  for (const std::size_t parts : {1u, 2u, 5u, 9u, 14u}) {
    Block staged = whole;
    const double loudest = pq::ecma_loudest_band(staged.loudness.data());
    std::vector<double> band_sum(kEcmaModulationBins, -1.0);
    for (std::size_t p = 0; p < parts; ++p) {
      ASSERT_EQ(pq::ecma_average_band_bins(staged.spectra.data(), loudest,
                                           kEcmaModulationBins * p / parts,
                                           kEcmaModulationBins * (p + 1) / parts, band_sum.data()),
                PQ_OK);
    }
    std::vector<double> out(kEcmaBands, -1.0);
    for (std::size_t p = parts; p-- > 0;) {
      ASSERT_EQ(pq::ecma_weighted_band_roughness(staged.spectra.data(), band_sum.data(),
                                                 kEcmaBands * p / parts,
                                                 kEcmaBands * (p + 1) / parts, out.data()),
                PQ_OK);
    }
    EXPECT_EQ(std::memcmp(out.data(), expected.data(), sizeof(double) * kEcmaBands), 0) << parts;
    EXPECT_EQ(std::memcmp(staged.spectra.data(), one_call.spectra.data(),
                          sizeof(double) * pq::kEcmaBlockSpectrumValues),
              0)
        << parts;
  }
}

TEST(EcmaRoughnessBlock, SilentOrUnmodulatedBlocksGiveZero) {
  // No loudness anywhere: nothing is written.
  Block silent;
  std::vector<double> out(kEcmaBands, 0.0);
  ASSERT_EQ(pq::ecma_block_roughness(0, silent.spectra.data(), silent.loudness.data(), out.data()),
            PQ_OK);
  for (double v : out) EXPECT_EQ(v, 0.0);
  // Loudness without any modulation: the weighting is 0 everywhere.
  Block steady;
  for (double &n : steady.loudness) n = 1.0;
  std::vector<double> steady_out(kEcmaBands, -1.0);
  ASSERT_EQ(
      pq::ecma_block_roughness(0, steady.spectra.data(), steady.loudness.data(), steady_out.data()),
      PQ_OK);
  for (double v : steady_out) EXPECT_EQ(v, 0.0);
}

TEST(EcmaRoughnessBlock, ModulationOutsideThePeakSearchGivesZero) {
  // A peak at bin 1 or 2 (below 6 Hz) or at bin 255 or 256 dominates the
  // weighting but lies outside the bins searched for peaks.
  for (std::size_t peak_bin : {1u, 2u, 255u, 256u}) {
    Block block;
    for (std::size_t z = 0; z < kEcmaBands; ++z) {
      block.loudness[z] = 1.0;
      for (std::size_t k = 0; k < kEcmaModulationBins; ++k) {
        block.spectra[kEcmaModulationBins * z + k] = k == peak_bin ? 50.0 : 0.01;
      }
    }
    const std::vector<double> r = block_roughness(block);
    for (std::size_t z = 0; z < kEcmaBands; ++z) EXPECT_EQ(r[z], 0.0) << "bin " << peak_bin;
  }
}

TEST(EcmaRoughnessBlock, NonFiniteAverageFails) {
  Block block = modulated_block(1.0);
  // Three neighbouring bands at the largest double overflow their average.
  for (std::size_t z = 30; z <= 32; ++z) block.spectra[kEcmaModulationBins * z + 100] = DBL_MAX;
  std::vector<double> out(kEcmaBands, 0.0);
  EXPECT_EQ(pq::ecma_block_roughness(0, block.spectra.data(), block.loudness.data(), out.data()),
            PQ_ERR_NUMERICAL);
}

}  // namespace
