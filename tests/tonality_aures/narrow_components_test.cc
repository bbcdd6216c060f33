// Narrow tonal components and the frame's component list.
#include "tonality_aures/narrow_components.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "aures_test_support.h"
#include "test_signals.h"
#include "tonality_aures/bark_scale.h"

namespace {

using aures_test::Workspace;

// One constructed peak on a flat floor, with optional changed neighbours.
struct PeakCase {
  const char *what;
  double floor_db;
  int bin;
  double peak_db;
  int neighbour_offset;  // 0: none
  double neighbour_db;
  bool narrow;
};

TEST(AuresNarrowComponents, PeakRulesDecideOnConstructedSpectra) {
  const PeakCase cases[] = {
      {"clear peak", 10.0, 300, 30.0, 0, 0.0, true},
      {"lowest bin examined", 10.0, 9, 30.0, 0, 0.0, true},
      {"below 36 Hz", 10.0, 8, 30.0, 0, 0.0, false},
      {"at 5000 Hz", 10.0, 1250, 30.0, 0, 0.0, true},
      {"above 5000 Hz", 10.0, 1251, 30.0, 0, 0.0, false},
      {"peak at 0 dB", -20.0, 300, 0.0, 0, 0.0, false},
      {"peak just above 0 dB", -20.0, 300, 0.1, 0, 0.0, true},
      {"6 bins above only 6.9 dB lower", 10.0, 300, 30.0, 6, 23.1, false},
      {"9 bins below only 6.9 dB lower", 10.0, 300, 30.0, -9, 23.1, false},
      {"9 bins below exactly 7 dB lower", 10.0, 300, 30.0, -9, 23.0, true},
      {"high shoulder beside the peak", 10.0, 300, 30.0, 1, 29.0, true},
  };
  for (const PeakCase &c : cases) {
    Workspace ws;
    ASSERT_TRUE(ws.ok());
    ws.flat_levels(c.floor_db);
    ws->level_spectrum[c.bin] = c.peak_db;
    if (c.neighbour_offset != 0) ws->level_spectrum[c.bin + c.neighbour_offset] = c.neighbour_db;
    ASSERT_EQ(pq::find_narrow_components(ws.get(), nullptr, 0), PQ_OK) << c.what;
    ASSERT_EQ(ws->components.count, c.narrow ? 1 : 0) << c.what;
    if (!c.narrow) continue;
    EXPECT_EQ(ws->components.peak_bin[0], c.bin) << c.what;
    EXPECT_EQ(ws->components.frequency_hz[0], 4.0 * c.bin) << c.what;
    EXPECT_EQ(ws->components.level_db[0], c.peak_db) << c.what;
    EXPECT_EQ(ws->components.analysis_width_hz[0], 5.72) << c.what;
  }
}

// A single-bin peak h dB above its floor crosses h - 3 dB at a fraction
// 3 / h of a bin from the peak on either side: the bandwidth is
// 2 * 4 Hz * 3 / h.
TEST(AuresNarrowComponents, BandwidthInterpolatesTheThreeDbCrossings) {
  Workspace ws;
  ASSERT_TRUE(ws.ok());
  ws.flat_levels(0.5);
  ws->level_spectrum[500] = 24.5;
  ASSERT_EQ(pq::find_narrow_components(ws.get(), nullptr, 0), PQ_OK);
  ASSERT_EQ(ws->components.count, 1);
  EXPECT_DOUBLE_EQ(ws->components.bandwidth_hz[0], 8.0 * 3.0 / 24.0);
}

// Two equal bins side by side: only the first is a maximum.
TEST(AuresNarrowComponents, FlatTopGivesOnePeak) {
  Workspace ws;
  ASSERT_TRUE(ws.ok());
  ws.flat_levels(10.0);
  ws->level_spectrum[400] = 30.0;
  ws->level_spectrum[401] = 30.0;
  ASSERT_EQ(pq::find_narrow_components(ws.get(), nullptr, 0), PQ_OK);
  ASSERT_EQ(ws->components.count, 1);
  EXPECT_EQ(ws->components.peak_bin[0], 400);
}

// A steady tone is found by the wide search, and its peak bin lies in the
// accepted range, so it is not listed again as a narrow component.
TEST(AuresNarrowComponents, SteadyToneIsListedOnceAsWide) {
  Workspace ws;
  ASSERT_TRUE(ws.ok());
  ASSERT_NO_FATAL_FAILURE(ws.analyse_steady_tone());
  pq::wide_component wide[pq::kAuresMaxPeakSearches];
  std::size_t wide_count = 0;
  ASSERT_EQ(pq::find_wide_components(ws.get(), wide, &wide_count), PQ_OK);
  ASSERT_EQ(wide_count, 1);
  ASSERT_EQ(pq::find_narrow_components(ws.get(), wide, wide_count), PQ_OK);
  EXPECT_EQ(ws->components.count, 0);
  // Without the wide range the same peak would qualify.
  ASSERT_EQ(pq::find_narrow_components(ws.get(), nullptr, 0), PQ_OK);
  ASSERT_EQ(ws->components.count, 1);
  EXPECT_EQ(ws->components.peak_bin[0], 250);

  ASSERT_EQ(pq::find_narrow_components(ws.get(), wide, wide_count), PQ_OK);
  ASSERT_EQ(pq::complete_component_list(ws.get(), wide, wide_count), PQ_OK);
  ASSERT_EQ(ws->components.count, 1);
  EXPECT_EQ(ws->components.analysis_width_hz[0], pq::kAuresWideAnalysisWidthHz);
  EXPECT_EQ(ws->components.peak_bin[0], -1);
  EXPECT_EQ(ws->components.grid_index[0], -1);  // sqrt(992 * 1008) is off the grid
}

// A spike 20 dB above a 10 dB floor is searched and rejected by the wide
// search (not prominent over its half Bark); its consumed range does not
// keep it from being a narrow component.
TEST(AuresNarrowComponents, PeakInARejectedWideRangeCanBeNarrow) {
  Workspace ws;
  ASSERT_TRUE(ws.ok());
  ws.flat_levels(10.0);
  ws->level_spectrum[300] = 30.0;
  ws.build_bins();
  pq::wide_component wide[pq::kAuresMaxPeakSearches];
  std::size_t wide_count = -1;
  ASSERT_EQ(pq::find_wide_components(ws.get(), wide, &wide_count), PQ_OK);
  ASSERT_EQ(wide_count, 0);
  ASSERT_EQ(ws->bin_used[300], 1);
  ASSERT_EQ(pq::find_narrow_components(ws.get(), wide, wide_count), PQ_OK);
  ASSERT_EQ(ws->components.count, 1);
  EXPECT_EQ(ws->components.peak_bin[0], 300);
}

pq::wide_component wide_at(double centre_hz, double level_db) {
  return {0, 0, centre_hz, 30.0, level_db, 0.0, 0.0};
}

TEST(AuresComponentList, NarrowThenWideSortedByFrequencyOnTheGrid) {
  Workspace ws;
  ASSERT_TRUE(ws.ok());
  ws.flat_levels(10.0);
  ws->level_spectrum[300] = 30.0;  // 1200 Hz
  ws->level_spectrum[500] = 40.0;  // 2000 Hz
  ASSERT_EQ(pq::find_narrow_components(ws.get(), nullptr, 0), PQ_OK);
  ASSERT_EQ(ws->components.count, 2);
  const pq::wide_component wide[] = {wide_at(1600.0, 50.0), wide_at(1200.0, 51.0),
                                     wide_at(1000.5, 52.0)};
  ASSERT_EQ(pq::complete_component_list(ws.get(), wide, 3), PQ_OK);
  const pq::tonal_component_list &list = ws->components;
  ASSERT_EQ(list.count, 5);
  const double correction_db = 10.0 * std::log10(ws->noise_bandwidth_bins);
  struct Expected {
    double frequency_hz;
    double level_db;
    int peak_bin;
    int grid_index;
  } expected[] = {
      {1000.5, 52.0 - correction_db, -1, -1},
      {1200.0, 30.0, 300, 295},  // equal frequencies keep their order: narrow first
      {1200.0, 51.0 - correction_db, -1, 295},
      {1600.0, 50.0 - correction_db, -1, 395},
      {2000.0, 40.0, 500, 495},
  };
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(list.frequency_hz[i], expected[i].frequency_hz) << i;
    EXPECT_EQ(list.level_db[i], expected[i].level_db) << i;
    EXPECT_EQ(list.peak_bin[i], expected[i].peak_bin) << i;
    EXPECT_EQ(list.grid_index[i], expected[i].grid_index) << i;
    EXPECT_EQ(list.analysis_width_hz[i], expected[i].peak_bin >= 0 ? pq::kAuresNarrowAnalysisWidthHz
                                                                   : pq::kAuresWideAnalysisWidthHz)
        << i;
  }
}

TEST(AuresComponentList, WideComponentAboveTheGridHasNoPosition) {
  Workspace ws;
  ASSERT_TRUE(ws.ok());
  ws.flat_levels(-20.0);
  ASSERT_EQ(pq::find_narrow_components(ws.get(), nullptr, 0), PQ_OK);
  const pq::wide_component wide[] = {wide_at(5004.0, 50.0), wide_at(16.0, 50.0)};
  ASSERT_EQ(pq::complete_component_list(ws.get(), wide, 2), PQ_OK);
  ASSERT_EQ(ws->components.count, 2);
  EXPECT_EQ(ws->components.frequency_hz[0], 16.0);
  EXPECT_EQ(ws->components.grid_index[0], -1);
  EXPECT_EQ(ws->components.grid_index[1], -1);
}

}  // namespace
