// The per-call model of the Daniel and Weber roughness and the stages of the
// excitation model, on tables and on single spectral lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "core/fft.h"
#include "roughness_dw/dw_constants.h"
#include "roughness_dw/dw_excitation.h"
#include "roughness_dw/dw_model.h"
#include "roughness_dw/dw_tables.h"
#include "roughness_dw/dw_workspace.h"
#include "test_signals.h"

namespace {

constexpr int N = pq::kDwFrameSamples;

class DwModel : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(pq::dw_model_build(model_), PQ_OK); }
  pq::dw_model model_{};
};

// Relative index of the bin at `frequency_hz` (5 Hz grid).
int relative_index(double frequency_hz) {
  return static_cast<int>(frequency_hz / 5.0) - pq::kDwFirstBin;
}

// The excitation spectrum of channel k, interleaved in workspace.transform,
// and the number of lines in it; whether the channel is excited (the
// engine's early-out test) must agree with that number.
int channel_spectrum(pq::dw_workspace &workspace, int k) {
  std::fill(workspace.transform.get(), workspace.transform.get() + 2 * N, 0.0);
  pq::dw_channel_spectrum(workspace, k, workspace.transform.get(), 2, 1);
  const std::size_t entered = pq::dw_channel_entered(workspace, k);
  EXPECT_EQ(pq::dw_channel_excited(workspace, k), entered != 0) << "channel " << k;
  return static_cast<int>(entered);
}

TEST_F(DwModel, PeriodicBlackmanWindow) {
  // Periodic: symmetric about N / 2 with its peak of 1 there; mean 0.42.
  EXPECT_NEAR(model_.window[0], 0.0, 1e-15);
  EXPECT_NEAR(model_.window[N / 2], 1.0, 1e-15);
  for (int j = 1; j < N / 2; j += 97)
    EXPECT_NEAR(model_.window[j], model_.window[N - j], 1e-14) << j;
  EXPECT_NEAR(model_.window_sum / N, 0.42, 1e-12);
  EXPECT_EQ(model_.scale, pq::kDwWindowGain / ((model_.window_sum / N) * N));
}

// Frequency of analysed bin i (relative index) on the 5 Hz grid.
double bin_frequency_hz(std::size_t i) { return 5.0 * (pq::kDwFirstBin + i); }

// Lowest value of v[first .. last].
double lowest_of(const double *v, int first, int last) {
  double lowest = v[first];
  for (int j = first; j <= last; ++j) lowest = std::fmin(lowest, v[j]);
  return lowest;
}

// The per-bin tables are the model's curves read at each bin's Bark
// number. The critical-band rate is f / 100 Hz up to 450 Hz and 8.5 Bark
// at 1 kHz, and never falls with frequency; the threshold of hearing lies
// high at 20 Hz and near 3 dB at 1 kHz; the outer ear leaves everything up
// to 10 Bark (some 1.3 kHz) unchanged, gains most, by some 7 dB, at the
// ear-canal resonance of 3 to 4 kHz, and leaves the bins outside 20 Hz to
// 20 kHz at a factor of 1.
TEST_F(DwModel, BinTablesAreTheCurvesAtEachBin) {
  std::size_t loudest_ear_bin = 0;
  for (std::size_t i = 0; i < pq::kDwAnalysedBins; ++i) {
    const std::size_t b = pq::kDwFirstBin + i;
    const double f = bin_frequency_hz(i);
    ASSERT_EQ(model_.bin_bark[i], pq::dw_bark_at_frequency(f)) << i;
    ASSERT_EQ(model_.bin_threshold[i], pq::dw_threshold_at_bark(model_.bin_bark[i])) << i;
    ASSERT_EQ(model_.bin_outer_ear[b], pq::dw_outer_ear_factor_at_bark(model_.bin_bark[i])) << i;
    if (i > 0) {
      ASSERT_GE(model_.bin_bark[i], model_.bin_bark[i - 1]) << i;
    }
    if (f <= 450.0) {
      EXPECT_NEAR(model_.bin_bark[i], f / 100.0, 1e-12) << f;
    }
    if (model_.bin_bark[i] <= 10.0) {
      EXPECT_EQ(model_.bin_outer_ear[b], 1.0) << f;
    }
    if (model_.bin_outer_ear[b] > model_.bin_outer_ear[pq::kDwFirstBin + loudest_ear_bin]) {
      loudest_ear_bin = i;
    }
  }
  const int at_1khz = relative_index(1000.0);
  EXPECT_EQ(model_.bin_bark[at_1khz], 8.5);
  EXPECT_GT(model_.bin_threshold[0], 50.0);  // 20 Hz
  EXPECT_NEAR(model_.bin_threshold[at_1khz], 3.0, 1.0);
  EXPECT_GE(bin_frequency_hz(loudest_ear_bin), 3000.0);
  EXPECT_LE(bin_frequency_hz(loudest_ear_bin), 4000.0);
  const double resonance_db =
      20.0 * std::log10(model_.bin_outer_ear[pq::kDwFirstBin + loudest_ear_bin]);
  EXPECT_GT(resonance_db, 5.0);
  EXPECT_LT(resonance_db, 10.0);
  for (const std::size_t b :
       std::initializer_list<std::size_t>{0, 1, 2, 3, pq::kDwLastBin + 1, N / 2, N - 1}) {
    EXPECT_EQ(model_.bin_outer_ear[b], 1.0) << b;
  }
}

// Channel k is centred at (k + 1) / 2 Bark, on a bin whose Bark number is
// exactly that: its threshold is the threshold curve there. Across the
// channels the threshold is a valley, highest in the lowest channel and
// deepest at the ear-canal resonance (15 to 17 Bark); the running minima
// bound it from below on either side.
TEST_F(DwModel, ChannelThresholdsAreTheThresholdAtTheChannelCentres) {
  std::size_t deepest = 0;
  for (std::size_t k = 0; k < pq::kDwChannels; ++k) {
    const double centre_bark = (k + 1) / 2.0;
    EXPECT_EQ(model_.channel_threshold[k], pq::dw_threshold_at_bark(centre_bark)) << k;
    EXPECT_LE(model_.channel_threshold[k], model_.channel_threshold[0]) << k;
    if (model_.channel_threshold[k] < model_.channel_threshold[deepest]) deepest = k;
    EXPECT_EQ(model_.threshold_min_up_to[k], lowest_of(model_.channel_threshold, 0, k)) << k;
    EXPECT_EQ(model_.threshold_min_from[k],
              lowest_of(model_.channel_threshold, k, pq::kDwChannels - 1))
        << k;
  }
  EXPECT_GE((deepest + 1) / 2.0, 15.0);
  EXPECT_LE((deepest + 1) / 2.0, 17.0);
  for (std::size_t k = 1; k < pq::kDwChannels; ++k) {
    if (k <= deepest) {
      EXPECT_LT(model_.channel_threshold[k], model_.channel_threshold[k - 1]) << k;
    } else {
      EXPECT_GT(model_.channel_threshold[k], model_.channel_threshold[k - 1]) << k;
    }
  }
}

// Each channel's roughness weight is the weight curve at its centre.
// Roughness is most sensitive around 1 kHz: the largest weights fall on the
// channels between 8.5 and 10 Bark. Beyond the curve's ends the weight
// continues at the end values.
TEST_F(DwModel, ChannelWeightsPeakAroundOneKilohertz) {
  std::size_t heaviest = 0;
  for (std::size_t k = 0; k < pq::kDwChannels; ++k) {
    EXPECT_EQ(model_.channel_weight[k], pq::dw_channel_weight_at_bark((k + 1) / 2.0)) << k;
    EXPECT_GT(model_.channel_weight[k], 0.0) << k;
    EXPECT_LE(model_.channel_weight[k], 1.0) << k;
    if (model_.channel_weight[k] > model_.channel_weight[heaviest]) heaviest = k;
  }
  EXPECT_GE((heaviest + 1) / 2.0, 8.5);
  EXPECT_LE((heaviest + 1) / 2.0, 10.0);
  EXPECT_LT(model_.channel_weight[0], 0.5 * model_.channel_weight[heaviest]);
  EXPECT_LT(model_.channel_weight[pq::kDwChannels - 1], 0.5 * model_.channel_weight[heaviest]);
  EXPECT_EQ(pq::dw_channel_weight_at_bark(-1.0), pq::dw_channel_weight_at_bark(0.0));
  EXPECT_EQ(pq::dw_channel_weight_at_bark(25.0), pq::dw_channel_weight_at_bark(24.0));
}

// Envelope bin m stands for 5 m Hz. Each channel reads the row of the curve
// serving its channel range; the row holds the curve on that grid from
// 10 Hz (slower envelopes are heard as fluctuation, not roughness) up to,
// but not including, the bin of the curve's last point rounded down, and 0
// from there on. Every row is a band-pass in [0, 1] whose largest weight,
// close to 1, lies at a modulation frequency between 30 and 80 Hz.
TEST_F(DwModel, ModulationWeightingRowsSampleTheirCurves) {
  for (std::size_t k = 0; k < pq::kDwChannels; ++k) {
    const std::size_t curve = model_.channel_curve[k];
    EXPECT_LE(pq::kDwModulationCurves[curve].first_channel, k) << k;
    if (curve + 1 < pq::kDwModulationCurveCount) {
      EXPECT_LT(k, pq::kDwModulationCurves[curve + 1].first_channel) << k;
    }
    EXPECT_EQ(pq::dw_channel_weighting(model_, k),
              pq::dw_channel_weighting(model_, pq::kDwModulationCurves[curve].first_channel))
        << k;
  }
  // The pruned envelope transforms run on bins 2 to weighted_end - 1 only:
  // the curves that reach furthest end at 645 Hz, bin 129.
  EXPECT_EQ(model_.weighted_end, 129u);
  for (std::size_t curve = 0; curve < pq::kDwModulationCurveCount; ++curve) {
    const pq::dw_modulation_curve &table = pq::kDwModulationCurves[curve];
    const double *row = pq::dw_channel_weighting(model_, table.first_channel);
    const int end_bin = static_cast<int>(table.points[table.point_count - 1].x / 5.0);
    EXPECT_LE(static_cast<std::size_t>(end_bin), model_.weighted_end) << curve;
    int peak = 0;
    for (int m = 0; m < N; ++m) {
      const double expected =
          m >= 2 && m < end_bin ? pq::dw_modulation_curve_weight(curve, 5.0 * m) : 0.0;
      ASSERT_EQ(row[m], expected) << curve << " " << m;
      ASSERT_GE(row[m], 0.0);
      ASSERT_LE(row[m], 1.0);
      if (row[m] > row[peak]) peak = m;
    }
    EXPECT_GT(row[end_bin - 1], 0.0) << curve;
    EXPECT_GT(row[peak], 0.95) << curve;
    EXPECT_GE(5.0 * peak, 30.0) << curve;
    EXPECT_LE(5.0 * peak, 80.0) << curve;
    for (int m = 1; m < N; ++m) {
      if (m <= peak) {
        ASSERT_GE(row[m], row[m - 1]) << curve << " " << m;
      } else {
        ASSERT_LE(row[m], row[m - 1]) << curve << " " << m;
      }
    }
  }
}

// The spectrum scale: a sinusoid centred on a bin has there the level of its
// RMS pressure, plus the outer-ear gain.
TEST_F(DwModel, FrameSpectrumLevelIsTheToneLevel) {
  pq::dw_workspace workspace{};
  ASSERT_EQ(pq::dw_workspace_allocate(workspace), PQ_OK);
  pq::cfft_plan plan = pq::make_cfft_plan(N);
  ASSERT_NE(plan, nullptr);
  struct Case {
    double frequency_hz, level_db, ear_gain_db;
  };
  for (const Case &c :
       {Case{1000.0, 60.0, 0.0}, Case{3400.0, 40.0, 7.38}, Case{125.0, 80.0, 0.0}}) {
    const std::vector<double> tone = pq_test::sine(c.frequency_hz, c.level_db, N, 0.3);
    for (int j = 0; j < N; ++j) {
      workspace.transform[2 * j] = (model_.window[j] * tone[j]) * model_.scale;
      workspace.transform[2 * j + 1] = 0.0;
    }
    ASSERT_EQ(pq::dw_frame_spectrum(model_, workspace, plan), PQ_OK);
    const int i = relative_index(c.frequency_hz);
    EXPECT_NEAR(workspace.level[i], c.level_db + c.ear_gain_db, 1e-9) << c.frequency_hz;
    // A Blackman window spreads a centred line over five bins.
    ASSERT_GT(workspace.component_count, 0);
    EXPECT_LE(workspace.component_count, 5);
    for (std::size_t t = 0; t < workspace.component_count; ++t) {
      EXPECT_LE(std::abs(static_cast<int>(workspace.components[t]) - i), 2);
    }
  }
  pq::destroy_cfft_plan(plan);
}

class DwExcitation : public DwModel {
 protected:
  void SetUp() override {
    DwModel::SetUp();
    ASSERT_EQ(pq::dw_workspace_allocate(workspace_), PQ_OK);
  }
  // One spectral line at `frequency_hz` with level `level_db` and spectral
  // value (re, im) of that magnitude.
  void single_line(double frequency_hz, double level_db) {
    const int i = relative_index(frequency_hz);
    const std::size_t b = pq::kDwFirstBin + i;
    const double magnitude = std::pow(10.0, level_db / 20.0);
    workspace_.components[0] = i;
    workspace_.component_count = 1;
    workspace_.level[i] = level_db;
    workspace_.magnitude[i] = magnitude;
    workspace_.re[b] = 0.6 * magnitude;
    workspace_.im[b] = -0.8 * magnitude;
    pq::dw_component_slopes(model_, workspace_, 0, 1);
    pq::dw_channel_ranges(workspace_);
  }
  const double *amplitudes() const { return pq::dw_component_amplitudes(workspace_, 0); }
  pq::dw_workspace workspace_{};
};

TEST_F(DwExcitation, LineOnAChannelCentre) {
  single_line(50.0, 70.0);  // bin 10, exactly 0.5 Bark, the centre of channel 0
  EXPECT_EQ(workspace_.lower_channel[0], 1);
  EXPECT_EQ(workspace_.upper_channel[0], 1);
  EXPECT_EQ(amplitudes()[0], std::pow(10.0, 70.0 / 20.0));
  // The line enters its own channel with its full value.
  EXPECT_EQ(channel_spectrum(workspace_, 0), 1);
  EXPECT_EQ(workspace_.transform[2 * 10], workspace_.re[10]);
  EXPECT_EQ(workspace_.transform[2 * 10 + 1], workspace_.im[10]);
}

// The slopes of the lines shared out in parts, run in any order, give what
// one part gives: every amplitude row and every channel's range of lines.
TEST_F(DwExcitation, SlopesInPartsEqualSlopesInOne) {
  std::size_t count = 0;
  for (std::size_t i = 3; i < pq::kDwAnalysedBins; i += 37) {
    workspace_.components[count++] = i;
    workspace_.level[i] = 30.0 + static_cast<double>((i * 7) % 60);
  }
  workspace_.component_count = count;
  pq::dw_component_slopes(model_, workspace_, 0, 1);
  pq::dw_channel_ranges(workspace_);
  const std::vector<double> rows(amplitudes(), amplitudes() + count * pq::kDwChannels);
  const std::vector<std::size_t> first(workspace_.channel_first_component,
                                       workspace_.channel_first_component + pq::kDwChannels);
  const std::vector<std::size_t> end(workspace_.channel_end_component,
                                     workspace_.channel_end_component + pq::kDwChannels);
  for (std::size_t parts : {2, 5, 12}) {
    std::fill(workspace_.amplitude.get(), workspace_.amplitude.get() + rows.size(), -1.0);
    for (std::size_t part = parts; part-- > 0;)
      pq::dw_component_slopes(model_, workspace_, part, parts);
    pq::dw_channel_ranges(workspace_);
    EXPECT_EQ(std::memcmp(rows.data(), amplitudes(), rows.size() * sizeof(double)), 0) << parts;
    for (std::size_t k = 0; k < pq::kDwChannels; ++k) {
      EXPECT_EQ(workspace_.channel_first_component[k], first[k]) << parts << " " << k;
      EXPECT_EQ(workspace_.channel_end_component[k], end[k]) << parts << " " << k;
    }
  }
}

TEST_F(DwExcitation, ExcitationEqualToTheChannelThresholdIsNotStored) {
  single_line(50.0, model_.channel_threshold[0]);
  EXPECT_EQ(amplitudes()[0], 0.0);
  EXPECT_EQ(channel_spectrum(workspace_, 5), 0);
}

TEST_F(DwExcitation, SlopesFallAwayFromTheLine) {
  single_line(1000.0, 80.0);  // 8.5 Bark, the centre of channel 16
  const double *a = amplitudes();
  EXPECT_EQ(a[16], std::pow(10.0, 80.0 / 20.0));
  // 27 dB per Bark below; above, -24 - 230 / f + 0.2 L = -8.23 dB per Bark.
  EXPECT_NEAR(20.0 * std::log10(a[16] / a[15]), 0.5 * 27.0, 1e-9);
  EXPECT_NEAR(20.0 * std::log10(a[16] / a[17]), 0.5 * (24.0 + 0.23 - 16.0), 1e-9);
  for (std::size_t j = 0; j < pq::kDwChannels; ++j) {
    if (j < 16) {
      ASSERT_LE(a[j], a[j + 1]) << j;
    }
    if (j > 16) {
      ASSERT_LE(a[j], a[j - 1]) << j;
    }
  }
  // The channel below takes the amplitude at the line's own centre (k + 1).
  EXPECT_EQ(channel_spectrum(workspace_, 14), 1);
  EXPECT_EQ(workspace_.transform[2 * 200],
            workspace_.re[200] * (a[15] / workspace_.magnitude[196]));
}

TEST_F(DwExcitation, LineAboveTheLastChannelCentre) {
  single_line(16000.0, 100.0);  // a little above 24 Bark
  EXPECT_GE(workspace_.lower_channel[0], 48);
  const double *a = amplitudes();
  for (std::size_t j = 0; j < pq::kDwChannels; ++j) {
    const double excitation =
        (model_.bin_bark[relative_index(16000.0)] - (j + 1) * 0.5) * -27.0 + 100.0;
    if (excitation > model_.channel_threshold[j]) {
      EXPECT_EQ(a[j], std::pow(10.0, excitation / 20.0)) << j;
    } else {
      EXPECT_EQ(a[j], 0.0) << j;
    }
  }
  // Channel 46 has no grid point above it and takes the amplitude at 45.
  EXPECT_EQ(channel_spectrum(workspace_, 46), 1);
  EXPECT_EQ(workspace_.transform[2 * 3200],
            workspace_.re[3200] * (a[45] / workspace_.magnitude[relative_index(16000.0)]));
}

TEST_F(DwExcitation, LoudLineSpreadsOverEveryChannelAbove) {
  single_line(200.0, 130.0);  // upper slope limited to 0 dB per Bark
  EXPECT_EQ(workspace_.upper_slope[0], 0.0);
  const double *a = amplitudes();
  for (std::size_t j = workspace_.upper_channel[0] - 1; j < pq::kDwChannels; ++j) {
    EXPECT_EQ(a[j], std::pow(10.0, 130.0 / 20.0)) << j;
  }
}

}  // namespace
