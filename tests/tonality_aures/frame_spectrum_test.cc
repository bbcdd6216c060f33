// Window, level spectrum and the bin arrays of one frame.
#include "tonality_aures/frame_spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "aures_test_support.h"
#include "test_signals.h"
#include "tonality_aures/bark_scale.h"
#include "tonality_aures/wide_components.h"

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
  const double n = pq::kAuresFrameSamples;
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
  for (std::size_t m = 1; m < pq::kAuresBins; ++m) {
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
  for (std::size_t i = 0; i < pq::kAuresBins; ++i) ws->bin_used[i] = 1;
  const std::vector<double> tone = pq_test::sine(1000.0, 60.0, pq::kAuresFrameSamples);
  ASSERT_EQ(pq::analyse_frame_spectrum(ws.get(), tone.data()), PQ_OK);
  pq::ensure_bin_arrays(ws.get(), pq::kAuresLastBin);
  EXPECT_NEAR(ws->level_spectrum[250], 60.0, 0.01);
  EXPECT_NEAR(ws->level_spectrum[249], 60.0 - 6.02, 0.02);
  EXPECT_NEAR(ws->smoothed_level[250], 60.0 - 3.01, 0.02);
  for (std::size_t m = 0; m < pq::kAuresBins; ++m) {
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
  const std::vector<double> silence(pq::kAuresFrameSamples, 0.0);
  ASSERT_EQ(pq::analyse_frame_spectrum(ws.get(), silence.data()), PQ_OK);
  pq::ensure_bin_arrays(ws.get(), pq::kAuresLastBin);
  const double floor_db = 10.0 * std::log10(1e-99 / 4e-10);
  EXPECT_NEAR(floor_db, -896.02, 0.01);
  for (std::size_t m = 0; m < pq::kAuresBins; ++m) ASSERT_EQ(ws->level_spectrum[m], floor_db) << m;
  // The end bins are copied unsmoothed; the others are the mean of three
  // equal powers, within rounding of the same level.
  EXPECT_EQ(ws->smoothed_level[0], floor_db);
  EXPECT_EQ(ws->smoothed_level[6000], floor_db);
  EXPECT_NEAR(ws->smoothed_level[3000], floor_db, 1e-9);
}

// The bins above kAuresBuiltLastBin wait until a search reaches them.
// Built then, they hold the bits that building every bin from the levels
// gives, and the wide-component search finds the same components whether
// it builds them on the way or finds them built. A click in the middle of
// the frame has a flat spectrum, so the first peak's edges lie at 0 Hz and
// 24 kHz; a click behind a louder 3 kHz tone draws the tone's band up to
// the click's level, and a 1 kHz tone keeps the search below 5 kHz.
TEST(AuresFrameSpectrum, BinsBuiltLaterHoldTheBitsOfBinsBuiltAtOnce) {
  std::vector<double> click(pq::kAuresFrameSamples, 0.0);
  click[pq::kAuresFrameSamples / 2] = 1.0;
  std::vector<double> tone_on_click = pq_test::sine(3000.0, 80.0, pq::kAuresFrameSamples);
  tone_on_click[pq::kAuresFrameSamples / 2] += 1.0;
  const std::vector<double> tone = pq_test::sine(1000.0, 60.0, pq::kAuresFrameSamples);
  struct Case {
    const char *name;
    const std::vector<double> *frame;
    bool reaches_above;
  } cases[] = {
      {"click", &click, true}, {"tone on a click", &tone_on_click, true}, {"tone", &tone, false}};
  const auto bits_equal = [](const double *a, const double *b) {
    return std::memcmp(a, b, pq::kAuresBins * sizeof(double)) == 0;
  };
  for (const Case &c : cases) {
    Workspace waiting;
    Workspace at_once;
    ASSERT_TRUE(waiting.ok() && at_once.ok());
    ASSERT_EQ(pq::analyse_frame_spectrum(waiting.get(), c.frame->data()), PQ_OK) << c.name;
    ASSERT_EQ(pq::analyse_frame_spectrum(at_once.get(), c.frame->data()), PQ_OK) << c.name;
    pq::ensure_bin_arrays(at_once.get(), pq::kAuresLastBin);
    const std::vector<double> smoothed(at_once->smoothed_level.get(),
                                       at_once->smoothed_level.get() + pq::kAuresBins);
    const std::vector<double> power(at_once->raw_power.get(),
                                    at_once->raw_power.get() + pq::kAuresBins);
    at_once.build_bins();
    EXPECT_TRUE(bits_equal(smoothed.data(), at_once->smoothed_level.get())) << c.name;
    EXPECT_TRUE(bits_equal(power.data(), at_once->raw_power.get())) << c.name;

    pq::wide_component waiting_found[pq::kAuresMaxPeakSearches];
    pq::wide_component at_once_found[pq::kAuresMaxPeakSearches];
    // Two different counts that no search can return, until each is written.
    std::size_t waiting_count = pq::kAuresMaxPeakSearches + 1;
    std::size_t at_once_count = pq::kAuresMaxPeakSearches + 2;
    ASSERT_EQ(pq::find_wide_components(waiting.get(), waiting_found, &waiting_count), PQ_OK);
    ASSERT_EQ(pq::find_wide_components(at_once.get(), at_once_found, &at_once_count), PQ_OK);
    EXPECT_EQ(waiting->bin_arrays_complete, c.reaches_above) << c.name;
    ASSERT_EQ(waiting_count, at_once_count) << c.name;
    EXPECT_EQ(std::memcmp(waiting_found, at_once_found, waiting_count * sizeof(pq::wide_component)),
              0)
        << c.name;
    EXPECT_EQ(std::memcmp(waiting->bin_used.get(), at_once->bin_used.get(), pq::kAuresBins), 0)
        << c.name;
    EXPECT_TRUE(bits_equal(waiting->search_level.get(), at_once->search_level.get())) << c.name;
    pq::ensure_bin_arrays(waiting.get(), pq::kAuresLastBin);
    EXPECT_TRUE(bits_equal(waiting->raw_level.get(), at_once->raw_level.get())) << c.name;
    EXPECT_TRUE(bits_equal(waiting->raw_power.get(), at_once->raw_power.get())) << c.name;
    EXPECT_TRUE(bits_equal(waiting->level_spectrum.get(), at_once->level_spectrum.get())) << c.name;
  }
}

TEST(AuresFrameSpectrum, OverflowingBinPowerIsANumericalFailure) {
  Workspace ws;
  ASSERT_TRUE(ws.ok());
  std::vector<double> loud(pq::kAuresFrameSamples, 0.0);
  loud[6000] = 1e300;
  EXPECT_EQ(pq::analyse_frame_spectrum(ws.get(), loud.data()), PQ_ERR_NUMERICAL);
}

// Enormous tones at 12 kHz, far above the bins built with the frame: a bin
// power that overflows fails the frame, so does a three-bin sum that
// overflows although each power is finite (about 3082 dB: the tone's bin
// and its two neighbours), and a power near overflow whose sums stay
// finite passes with every bin built at once. A tone of 3010 dB at 4 kHz,
// inside the built bins, passes and leaves the bins above waiting.
TEST(AuresFrameSpectrum, HugeTonesFailOnlyWhereABinOrSumOverflows) {
  struct Case {
    const char *name;
    double frequency_hz;
    double level_db;
    pq_status expected;
    bool built_at_once;
  } cases[] = {
      {"overflowing bin", 12000.0, 3090.0, PQ_ERR_NUMERICAL, false},
      {"overflowing sum", 12000.0, 3082.0, PQ_ERR_NUMERICAL, false},
      {"finite sums", 12000.0, 3010.0, PQ_OK, true},
      {"finite sums below", 4000.0, 3010.0, PQ_OK, false},
  };
  for (const Case &c : cases) {
    Workspace ws;
    ASSERT_TRUE(ws.ok());
    const std::vector<double> tone =
        pq_test::sine(c.frequency_hz, c.level_db, pq::kAuresFrameSamples);
    EXPECT_EQ(pq::analyse_frame_spectrum(ws.get(), tone.data()), c.expected) << c.name;
    if (c.expected != PQ_OK) continue;
    EXPECT_EQ(ws->bin_arrays_complete, c.built_at_once) << c.name;
    pq::ensure_bin_arrays(ws.get(), pq::kAuresLastBin);
    const int bin = static_cast<int>(c.frequency_hz / 4.0);
    EXPECT_NEAR(ws->level_spectrum[bin], c.level_db, 0.01) << c.name;
    EXPECT_NEAR(ws->smoothed_level[bin], c.level_db - 3.01, 0.02) << c.name;
  }
}

}  // namespace
