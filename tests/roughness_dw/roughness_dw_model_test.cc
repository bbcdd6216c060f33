// The per-call model of the Daniel and Weber roughness and the stages of the
// excitation model, on tables and on single spectral lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "core/fft.h"
#include "roughness_dw/dw_constants.h"
#include "roughness_dw/dw_excitation.h"
#include "roughness_dw/dw_model.h"
#include "roughness_dw/dw_workspace.h"
#include "test_signals.h"

namespace {

constexpr int N = pq::DW_FRAME_LENGTH;

class DwModel : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(pq::dw_model_build(model_), PQ_OK); }
  pq::dw_model model_{};
};

// Relative index of the bin at `frequency_hz` (5 Hz grid).
std::size_t relative_index(double frequency_hz) {
  return static_cast<std::size_t>(frequency_hz / 5.0) - pq::DW_FIRST_BIN;
}

// The excitation spectrum of channel k, interleaved in workspace.transform,
// and the number of lines in it.
std::size_t channel_spectrum(pq::dw_workspace &workspace, std::size_t k) {
  std::fill(workspace.transform.get(), workspace.transform.get() + 2 * N, 0.0);
  pq::dw_channel_spectrum(workspace, k, workspace.transform.get(), 2, 1);
  return pq::dw_channel_entered(workspace, k);
}

TEST_F(DwModel, PeriodicBlackmanWindow) {
  // Periodic: symmetric about N / 2 with its peak of 1 there; mean 0.42.
  EXPECT_NEAR(model_.window[0], 0.0, 1e-15);
  EXPECT_NEAR(model_.window[N / 2], 1.0, 1e-15);
  for (int j = 1; j < N / 2; j += 97)
    EXPECT_NEAR(model_.window[j], model_.window[N - j], 1e-14) << j;
  EXPECT_NEAR(model_.window_sum / N, 0.42, 1e-12);
  EXPECT_EQ(model_.scale, pq::DW_WINDOW_GAIN / ((model_.window_sum / N) * N));
}

TEST_F(DwModel, BinTablesAtTheEndsOfTheAnalysedRange) {
  EXPECT_EQ(model_.bin_bark[0], 0.2);                         // 20 Hz
  EXPECT_EQ(model_.bin_bark[pq::kDwAnalysedBins - 1], 24.5);  // 20 kHz
  // 0.2 Bark lies 0.03 of the 0.63 Bark from (0.17, 60 dB) to (0.8, 30 dB).
  EXPECT_EQ(model_.bin_threshold[0], 58.57142857142857);
  EXPECT_EQ(model_.bin_threshold[pq::kDwAnalysedBins - 1], 60.0);
  // Bark numbers rise with frequency; the ear factor is 1 outside the range
  // and 0 dB up to 10 Bark.
  for (std::size_t i = 1; i < pq::kDwAnalysedBins; ++i)
    ASSERT_GE(model_.bin_bark[i], model_.bin_bark[i - 1]);
  for (int b : {0, 1, 2, 3, 4001, N / 2, N - 1}) EXPECT_EQ(model_.bin_outer_ear[b], 1.0) << b;
  EXPECT_EQ(model_.bin_outer_ear[200], 1.0);                          // 1 kHz, 8.5 Bark
  EXPECT_EQ(model_.bin_outer_ear[680], std::pow(10.0, 7.38 / 20.0));  // 3400 Hz, 16.5 Bark
}

TEST_F(DwModel, ChannelThresholdsAreTheThresholdAtTheChannelCentres) {
  // 0.5 Bark: 0.33 of the way from 60 dB at 0.17 Bark to 30 dB at 0.8 Bark.
  EXPECT_EQ(model_.channel_threshold[0], 44.28571428571429);
  EXPECT_EQ(model_.channel_threshold[1], 25.0);
  EXPECT_EQ(model_.channel_threshold[2], 20.0);
  EXPECT_EQ(model_.channel_threshold[46], 31.5);
  for (std::size_t k = 0; k < pq::DW_CHANNELS; ++k) {
    EXPECT_EQ(model_.channel_threshold[k], pq::dw_threshold_at_bark((k + 1) / 2.0)) << k;
    double lowest_below = model_.channel_threshold[0];
    for (std::size_t j = 0; j <= k; ++j)
      lowest_below = std::fmin(lowest_below, model_.channel_threshold[j]);
    double lowest_above = model_.channel_threshold[46];
    for (std::size_t j = k; j < pq::DW_CHANNELS; ++j)
      lowest_above = std::fmin(lowest_above, model_.channel_threshold[j]);
    EXPECT_EQ(model_.threshold_min_up_to[k], lowest_below) << k;
    EXPECT_EQ(model_.threshold_min_from[k], lowest_above) << k;
  }
}

TEST_F(DwModel, ChannelWeights) {
  // Half way from 0.15 at 0 Bark to 0.26 at 1 Bark.
  EXPECT_EQ(model_.channel_weight[0], 0.20500000000000002);
  for (int k : {17, 18, 19}) EXPECT_EQ(model_.channel_weight[k], 0.98) << k;
  EXPECT_EQ(model_.channel_weight[46], 0.3);
  EXPECT_EQ(pq::dw_channel_weight_at_bark(-1.0), 0.15);
  EXPECT_EQ(pq::dw_channel_weight_at_bark(25.0), 0.3);
}

TEST_F(DwModel, ModulationWeightingRows) {
  const double *row0 = pq::dw_channel_weighting(model_, 0);
  EXPECT_EQ(row0[0], 0.0);
  EXPECT_EQ(row0[1], 0.0);
  EXPECT_EQ(row0[2], (10.0 / 17.0) * 0.8);
  EXPECT_GT(row0[70], 0.0);
  // Bin 71 (355 Hz) is 0 although the curve is not yet 0 there.
  EXPECT_GT(pq::dw_modulation_curve_weight(0, 355.0), 0.0);
  EXPECT_EQ(row0[71], 0.0);
  struct Group {
    int first, last, end_bin;
  };
  const Group groups[] = {{0, 3, 71}, {4, 14, 100}, {15, 19, 129}, {20, 40, 129}, {41, 46, 129}};
  for (const Group &group : groups) {
    const double *row = pq::dw_channel_weighting(model_, group.first);
    for (int k = group.first; k <= group.last; ++k) {
      const double *other = pq::dw_channel_weighting(model_, k);
      for (int m = 0; m < N; ++m) ASSERT_EQ(other[m], row[m]) << k << " " << m;
    }
    EXPECT_GT(row[group.end_bin - 1], 0.0) << group.first;
    for (int m = group.end_bin; m < N; ++m) ASSERT_EQ(row[m], 0.0) << group.first << " " << m;
    for (int m = 2; m < group.end_bin; ++m) {
      ASSERT_GE(row[m], 0.0);
      ASSERT_LE(row[m], 1.0);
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
    const std::size_t i = relative_index(c.frequency_hz);
    EXPECT_NEAR(workspace.level[i], c.level_db + c.ear_gain_db, 1e-9) << c.frequency_hz;
    // A Blackman window spreads a centred line over five bins.
    ASSERT_GT(workspace.component_count, 0);
    EXPECT_LE(workspace.component_count, 5);
    for (std::size_t t = 0; t < workspace.component_count; ++t) {
      const std::size_t line = workspace.components[t];
      EXPECT_LE(line > i ? line - i : i - line, 2u);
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
    const std::size_t i = relative_index(frequency_hz);
    const std::size_t b = pq::DW_FIRST_BIN + i;
    const double magnitude = std::pow(10.0, level_db / 20.0);
    workspace_.components[0] = i;
    workspace_.component_count = 1;
    workspace_.level[i] = level_db;
    workspace_.magnitude[i] = magnitude;
    workspace_.re[b] = 0.6 * magnitude;
    workspace_.im[b] = -0.8 * magnitude;
    pq::dw_component_slopes(model_, workspace_);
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
  for (std::size_t j = 0; j < pq::DW_CHANNELS; ++j) {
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
  for (std::size_t j = 0; j < pq::DW_CHANNELS; ++j) {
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
  for (std::size_t j = workspace_.upper_channel[0] - 1; j < pq::DW_CHANNELS; ++j) {
    EXPECT_EQ(a[j], std::pow(10.0, 130.0 / 20.0)) << j;
  }
}

}  // namespace
