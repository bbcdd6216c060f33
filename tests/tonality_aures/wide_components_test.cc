// The search for wide tonal components, on whole frames and on constructed
// spectra whose peaks are placed where each rule decides.
#include "tonality_aures/wide_components.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "aures_test_support.h"
#include "test_signals.h"

namespace {

using aures_test::Workspace;

TEST(AuresHalfBand, IsHalfACriticalBandInBins) {
  struct Case {
    int bin;
    int half_band;
  } cases[] = {{0, 13}, {124, 13}, {125, 13}, {134, 13}, {135, 14}, {1000, 100}, {6000, 600}};
  for (const Case &c : cases) EXPECT_EQ(pq::half_band_bins(c.bin), c.half_band) << c.bin;
}

TEST(AuresNoiseFloor, IsTheTenthPercentileOfTheWindow) {
  std::vector<double> scratch(64);
  // Descending values, so the sort has work to do: value i is 100 - i.
  std::vector<double> values(64);
  for (int i = 0; i < 64; ++i) values[i] = 100.0 - i;
  struct Case {
    int count;
    double threshold;  // the q-th smallest of values[0..count-1]
  } cases[] = {{1, 100.0}, {9, 92.0}, {19, 82.0}, {25, 76.0}, {30, 72.0}, {64, 41.0}};
  for (const Case &c : cases) {
    EXPECT_EQ(pq::noise_floor_threshold(values.data(), c.count, scratch.data()), c.threshold)
        << c.count;
  }
  EXPECT_EQ(values[0], 100.0);  // the window itself is left alone
}

TEST(AuresCriticalBandwidth, FollowsZwickerAndTerhardt) {
  EXPECT_EQ(pq::critical_bandwidth_hz(0.0), 100.0);
  EXPECT_NEAR(pq::critical_bandwidth_hz(1000.0), 162.2, 0.1);
  EXPECT_NEAR(pq::critical_bandwidth_hz(4000.0), 685.4, 0.1);
}

// A steady tone centred on bin 250 (1 kHz) far above a low noise floor.
TEST(AuresWideComponents, SteadyToneIsOneComponent) {
  Workspace ws;
  ASSERT_TRUE(ws.ok());
  ASSERT_NO_FATAL_FAILURE(ws.analyse_steady_tone());
  const double peak_db = ws->raw_level[250];

  pq::wide_component records[pq::kAuresMaxPeakSearches];
  std::size_t count = pq::kAuresMaxPeakSearches + 1;  // until written
  ASSERT_EQ(pq::find_wide_components(ws.get(), records, &count), PQ_OK);
  ASSERT_EQ(count, 1);
  const pq::wide_component &tone = records[0];
  // 3 dB edges two bins either side of the peak: 992 Hz and 1008 Hz.
  EXPECT_EQ(tone.centre_hz, std::sqrt(1008.0 * 992.0));
  EXPECT_LE(tone.lower_bin, 248);
  EXPECT_GE(tone.upper_bin, 252);
  EXPECT_GT(tone.bandwidth_hz, 0.0);
  EXPECT_LT(tone.bandwidth_hz, 16.0);
  // The power above the background is the tone's, spread over the window's
  // noise bandwidth.
  EXPECT_NEAR(tone.level_db - 10.0 * std::log10(ws->noise_bandwidth_bins), 70.0, 0.05);
  // The range is consumed, and its raw levels are now the background line.
  for (std::size_t m = tone.lower_bin; m <= tone.upper_bin; ++m) {
    EXPECT_EQ(ws->bin_used[m], 1) << m;
    EXPECT_EQ(ws->search_level[m], -100.0) << m;
    EXPECT_EQ(ws->raw_power[m], std::pow(10.0, ws->raw_level[m] / 10.0)) << m;
  }
  EXPECT_EQ(ws->raw_level[tone.lower_bin], tone.lower_edge_db);
  EXPECT_LT(ws->raw_level[250], peak_db - 40.0);
  EXPECT_EQ(ws->bin_used[tone.lower_bin - 1], 0);
  EXPECT_EQ(ws->bin_used[tone.upper_bin + 1], 0);
}

// A flat band 30 dB above the floor, centred on 1 kHz (critical bandwidth
// about 162 Hz): 100 Hz wide it is a wide component whose bandwidth is its
// own; 200 Hz wide its 3 dB width exceeds the critical band.
TEST(AuresWideComponents, BandNarrowerThanACriticalBandIsAccepted) {
  struct Case {
    int bins;
    bool accepted;
  } cases[] = {{25, true}, {50, false}};
  for (const Case &c : cases) {
    Workspace ws;
    ASSERT_TRUE(ws.ok());
    ws.flat_levels(10.0);
    const int first = 250 - c.bins / 2;
    for (int m = first; m < first + c.bins; ++m) ws->level_spectrum[m] = 40.0;
    ws.build_bins();
    pq::wide_component records[pq::kAuresMaxPeakSearches];
    std::size_t count = pq::kAuresMaxPeakSearches + 1;  // until written
    ASSERT_EQ(pq::find_wide_components(ws.get(), records, &count), PQ_OK);
    ASSERT_EQ(count, c.accepted ? 1 : 0) << c.bins;
    EXPECT_EQ(ws->bin_used[250], 1) << c.bins;
    if (!c.accepted) continue;
    EXPECT_NEAR(records[0].centre_hz, 1000.0, 4.0);
    EXPECT_NEAR(records[0].bandwidth_hz, 4.0 * c.bins, 8.0);
    // Power above the background: 25 bins of 40 dB, less the floor under them.
    EXPECT_NEAR(records[0].level_db, 10.0 * std::log10(25.0 * (1e4 - 10.0)), 0.2);
  }
}

TEST(AuresWideComponents, NothingAtOrAboveZeroDbUsesNoBudget) {
  Workspace ws;
  ASSERT_TRUE(ws.ok());
  ws.flat_levels(-1.0);
  ws.build_bins();
  ws->level_spectrum[400] = -0.5;
  pq::wide_component records[pq::kAuresMaxPeakSearches];
  std::size_t count = pq::kAuresMaxPeakSearches + 1;  // until written
  ASSERT_EQ(pq::find_wide_components(ws.get(), records, &count), PQ_OK);
  EXPECT_EQ(count, 0);
  for (std::size_t m = 0; m < pq::kAuresBins; ++m) ASSERT_EQ(ws->bin_used[m], 0) << m;
}

// Single-bin spikes 20 dB above a 10 dB floor pass the width test but not
// the prominence test: the floor of the surrounding half Bark outweighs
// them. Each rejected spike still uses one search and stays consumed.
TEST(AuresWideComponents, RejectedPeaksUseTheBudget) {
  Workspace ws;
  ASSERT_TRUE(ws.ok());
  ws.flat_levels(10.0);
  constexpr std::size_t kSpikes = 25;
  auto spike_bin = [](std::size_t i) { return 100 + 40 * i; };
  for (std::size_t i = 0; i < kSpikes; ++i) ws->level_spectrum[spike_bin(i)] = 30.0 - 0.1 * i;
  ws.build_bins();
  pq::wide_component records[pq::kAuresMaxPeakSearches];
  std::size_t count = pq::kAuresMaxPeakSearches + 1;  // until written
  ASSERT_EQ(pq::find_wide_components(ws.get(), records, &count), PQ_OK);
  EXPECT_EQ(count, 0);
  for (std::size_t i = 0; i < kSpikes; ++i) {
    const std::size_t bin = spike_bin(i);
    const bool searched = i < pq::kAuresMaxPeakSearches;
    EXPECT_EQ(ws->bin_used[bin], searched ? 1 : 0) << i;
    EXPECT_EQ(ws->search_level[bin], searched ? -100.0 : ws->smoothed_level[bin]) << i;
    // A rejected peak leaves the raw levels as they were.
    EXPECT_EQ(ws->raw_level[bin], 30.0 - 0.1 * i) << i;
  }
}

// A level that never drops by 3 dB below the peak down to bin 0 gives the
// lower edge 0, which the width test rejects; the range stays consumed.
TEST(AuresWideComponents, EdgeWalkReachingBinZeroIsRejectedButConsumed) {
  Workspace ws;
  ASSERT_TRUE(ws.ok());
  ws.flat_levels(-20.0);
  for (int m = 0; m <= 9; ++m) ws->level_spectrum[m] = 10.0;
  ws->level_spectrum[10] = 11.0;
  ws.build_bins();
  // Replace the smoothing by the constructed levels themselves.
  for (std::size_t m = 0; m < pq::kAuresBins; ++m) {
    ws->smoothed_level[m] = ws->level_spectrum[m];
    ws->search_level[m] = (m >= 5 && m <= 1250) ? ws->level_spectrum[m] : -100.0;
  }
  pq::wide_component records[pq::kAuresMaxPeakSearches];
  std::size_t count = pq::kAuresMaxPeakSearches + 1;  // until written
  ASSERT_EQ(pq::find_wide_components(ws.get(), records, &count), PQ_OK);
  EXPECT_EQ(count, 0);
  for (int m = 0; m <= 11; ++m) EXPECT_EQ(ws->bin_used[m], 1) << m;
  EXPECT_EQ(ws->bin_used[12], 0);
}

// A second peak beside an accepted component: its lower edge walk meets the
// used range before the level has dropped by 3 dB, so that used bin becomes
// the first bin of the new range (an extension walk would stop one short).
TEST(AuresWideComponents, UsedEdgeBecomesTheFirstBinOfTheNextRange) {
  Workspace ws;
  ASSERT_TRUE(ws.ok());
  ASSERT_NO_FATAL_FAILURE(ws.analyse_steady_tone());
  pq::wide_component first[pq::kAuresMaxPeakSearches];
  std::size_t count = 0;
  ASSERT_EQ(pq::find_wide_components(ws.get(), first, &count), PQ_OK);
  ASSERT_EQ(count, 1);
  const std::size_t used_end = first[0].upper_bin;

  // A plateau of 50 dB just above the first range, whose last bin is
  // within 3 dB of it.
  ws->smoothed_level[used_end] = 49.0;
  for (std::size_t m = used_end + 1; m <= used_end + 3; ++m) {
    ws->smoothed_level[m] = 50.0;
    ws->search_level[m] = 50.0;
    ws->raw_level[m] = 50.0;
    ws->raw_power[m] = 1e5;
  }
  pq::wide_component second[pq::kAuresMaxPeakSearches];
  ASSERT_EQ(pq::find_wide_components(ws.get(), second, &count), PQ_OK);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(second[0].lower_bin, used_end);
  EXPECT_EQ(second[0].centre_hz, std::sqrt(4.0 * (used_end + 4) * (4.0 * used_end)));
}

}  // namespace
