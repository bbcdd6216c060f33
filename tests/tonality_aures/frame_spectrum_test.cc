// Window, level spectrum and the bin arrays of one frame.
#include "tonality_aures/frame_spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "aures_test_support.h"
#include "test_signals.h"
#include "tonality_aures/bark_scale.h"

namespace {

using aures_test::Workspace;

TEST(AuresWindow, IsASymmetricHannWithItsScales) {
  Workspace ws;
  ASSERT_TRUE(ws.ok());
  EXPECT_EQ(ws->hann_window[0], 0.0);
  EXPECT_EQ(ws->hann_window[11999], 0.0);
  for (int i : {1, 17, 3000, 5999}) {
    EXPECT_NEAR(ws->hann_window[i], ws->hann_window[11999 - i], 1e-15) << i;
  }
  // The symmetric Hann window of N points sums to (N - 1) / 2, so a
  // bin-centred sine of amplitude A shows A (N - 1) / 4 in its bin; its
  // equivalent noise bandwidth is 1.5 N / (N - 1) bins.
  const double n = pq::AURES_FRAME;
  EXPECT_NEAR(ws->amplitude_scale, std::sqrt(2.0) / ((n - 1.0) / 2.0), 1e-17);
  EXPECT_NEAR(ws->noise_bandwidth_bins, 1.5 * n / (n - 1.0), 1e-12);
}

TEST(AuresBarkScale, IsTheCriticalBandRateOfEveryBin) {
  Workspace ws;
  ASSERT_TRUE(ws.ok());
  EXPECT_EQ(pq::aures_bin_frequency_hz(1250), 5000.0);
  EXPECT_EQ(ws->aures_bin_bark[0], 0.0);
  // About 8.5 Bark at 1 kHz, 24 Bark and more at the top of the spectrum.
  EXPECT_NEAR(ws->aures_bin_bark[250], 8.51, 0.01);
  EXPECT_GT(ws->aures_bin_bark[6000], 24.0);
  for (int m = 1; m < pq::AURES_BINS; ++m) {
    ASSERT_GT(ws->aures_bin_bark[m], ws->aures_bin_bark[m - 1]) << m;
    ASSERT_EQ(ws->aures_bin_bark[m], pq::bark_from_khz(pq::aures_bin_frequency_hz(m) / 1000.0));
  }
}

// A bin-centred sinusoid shows its RMS level in its bin; the Hann window
// puts a quarter of its power in each neighbour, so the three-bin mean
// lies 10 log10(3 / 1.5) dB below it.
TEST(AuresFrameSpectrum, BinCentredToneShowsItsLevel) {
  Workspace ws;
  ASSERT_TRUE(ws.ok());
  for (int i = 0; i < pq::AURES_BINS; ++i) ws->bin_used[i] = 1;
  const std::vector<double> tone = pq_test::sine(1000.0, 60.0, pq::AURES_FRAME);
  ASSERT_EQ(pq::analyse_frame_spectrum(ws.get(), tone.data()), PQ_OK);
  EXPECT_NEAR(ws->level_spectrum[250], 60.0, 0.01);
  EXPECT_NEAR(ws->level_spectrum[249], 60.0 - 6.02, 0.02);
  EXPECT_NEAR(ws->smoothed_level[250], 60.0 - 3.01, 0.02);
  for (int m = 0; m < pq::AURES_BINS; ++m) {
    ASSERT_EQ(ws->bin_used[m], 0) << m;
    ASSERT_EQ(ws->raw_level[m], ws->level_spectrum[m]) << m;
    ASSERT_EQ(ws->raw_power[m], std::pow(10.0, ws->raw_level[m] / 10.0)) << m;
    const bool searched = m >= 5 && m <= 1250;
    ASSERT_EQ(ws->search_level[m], searched ? ws->smoothed_level[m] : -100.0) << m;
  }
}

TEST(AuresFrameSpectrum, SilenceSitsAtThePowerFloor) {
  Workspace ws;
  ASSERT_TRUE(ws.ok());
  const std::vector<double> silence(pq::AURES_FRAME, 0.0);
  ASSERT_EQ(pq::analyse_frame_spectrum(ws.get(), silence.data()), PQ_OK);
  const double floor_db = 10.0 * std::log10(1e-99 / 4e-10);
  EXPECT_NEAR(floor_db, -896.02, 0.01);
  for (int m = 0; m < pq::AURES_BINS; ++m) ASSERT_EQ(ws->level_spectrum[m], floor_db) << m;
  // The end bins are copied unsmoothed; the others are the mean of three
  // equal powers, within rounding of the same level.
  EXPECT_EQ(ws->smoothed_level[0], floor_db);
  EXPECT_EQ(ws->smoothed_level[6000], floor_db);
  EXPECT_NEAR(ws->smoothed_level[3000], floor_db, 1e-9);
}

TEST(AuresFrameSpectrum, OverflowingBinPowerIsANumericalFailure) {
  Workspace ws;
  ASSERT_TRUE(ws.ok());
  std::vector<double> loud(pq::AURES_FRAME, 0.0);
  loud[6000] = 1e300;
  EXPECT_EQ(pq::analyse_frame_spectrum(ws.get(), loud.data()), PQ_ERR_NUMERICAL);
}

}  // namespace
