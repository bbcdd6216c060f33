// Level excess, weightings and the tonality value on small constructed
// component lists.
#include "tonality_aures/tonality_weighting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "aures_test_support.h"
#include "tonality_aures/bark_scale.h"

namespace {

using aures_test::Workspace;

constexpr double kSilentDb = -896.0;

struct Entry {
  double frequency_hz;
  double bandwidth_hz;
  double level_db;
  double analysis_width_hz;
  int grid_index;
};

// Lays out a list and a residual spectrum of silence.
void set_list(Workspace &ws, const std::vector<Entry> &entries) {
  pq::tonal_component_list &list = ws->components;
  list.count = static_cast<int>(entries.size());
  for (std::size_t i = 0; i < list.count; ++i) {
    list.frequency_hz[i] = entries[i].frequency_hz;
    list.bandwidth_hz[i] = entries[i].bandwidth_hz;
    list.level_db[i] = entries[i].level_db;
    list.analysis_width_hz[i] = entries[i].analysis_width_hz;
    list.grid_index[i] = entries[i].grid_index;
    list.level_excess_db[i] = 0.0;
  }
}

double excess_of_first(Workspace &ws, const std::vector<Entry> &entries) {
  set_list(ws, entries);
  EXPECT_EQ(pq::compute_level_excess(ws.get()), PQ_OK);
  return ws->components.level_excess_db[0];
}

// Alone in silence a component's excess is its level above the threshold in
// quiet: it follows the level dB for dB, and the threshold it reveals has the
// shape of normal hearing: near 3 dB at 1 kHz, far higher at 100 Hz, and
// below 0 dB around 3.5 kHz, where the ear is most sensitive.
TEST(AuresLevelExcess, AloneInSilenceItIsTheLevelAboveTheThreshold) {
  Workspace ws;
  ASSERT_TRUE(ws.ok());
  ws.flat_levels(kSilentDb);
  auto threshold_db = [&](double frequency_hz) {
    const double excess = excess_of_first(ws, {{frequency_hz, 5.0, 40.0, 5.72, -1}});
    const double louder = excess_of_first(ws, {{frequency_hz, 5.0, 50.0, 5.72, -1}});
    EXPECT_NEAR(louder - excess, 10.0, 1e-9) << frequency_hz;
    return 40.0 - excess;
  };
  const double at_1k = threshold_db(1000.0);
  EXPECT_GT(at_1k, 2.0);
  EXPECT_LT(at_1k, 5.0);
  EXPECT_GT(threshold_db(100.0), 20.0);
  EXPECT_LT(threshold_db(3500.0), 0.0);
  // Below the threshold there is no excess.
  EXPECT_EQ(excess_of_first(ws, {{100.0, 5.0, 20.0, 5.72, -1}}), 0.0);
}

// Masking spreads further upwards than downwards: a loud component masks
// one a Bark above it more than one a Bark below it.
TEST(AuresLevelExcess, LoudComponentMasksUpwardsMore) {
  Workspace ws;
  ASSERT_TRUE(ws.ok());
  ws.flat_levels(kSilentDb);
  const Entry probe{1000.0, 5.0, 60.0, 5.72, -1};
  const double alone = excess_of_first(ws, {probe});
  const Entry below{840.0, 5.0, 65.0, 5.72, -1};   // about 1 Bark lower
  const Entry above{1170.0, 5.0, 65.0, 5.72, -1};  // about 1 Bark higher
  set_list(ws, {below, probe});
  ASSERT_EQ(pq::compute_level_excess(ws.get()), PQ_OK);
  const double masked_from_below = ws->components.level_excess_db[1];
  const double masked_from_above = excess_of_first(ws, {probe, above});
  EXPECT_LT(masked_from_above, alone - 1.0);
  EXPECT_GT(masked_from_below, 0.0);
  EXPECT_LT(masked_from_below, masked_from_above - 10.0);
}

// The noise of a component on the grid leaves out its own grid bin and the
// two either side; off the grid they count.
TEST(AuresLevelExcess, NoiseLeavesOutTheComponentsOwnGridBins) {
  Workspace ws;
  ASSERT_TRUE(ws.ok());
  ws.flat_levels(kSilentDb);
  const double quiet = excess_of_first(ws, {{1000.0, 5.0, 70.0, 5.72, 245}});
  for (int k = 248; k <= 252; ++k) ws->level_spectrum[k] = 60.0;
  EXPECT_EQ(excess_of_first(ws, {{1000.0, 5.0, 70.0, 5.72, 245}}), quiet);
  // Off the grid (a wide component) the five bins are noise.
  EXPECT_NEAR(excess_of_first(ws, {{1000.0, 5.0, 70.0, 10.668, -1}}), 70.0 - 10.0 * std::log10(5e6),
              0.01);
  ws->level_spectrum[253] = 60.0;
  EXPECT_NEAR(excess_of_first(ws, {{1000.0, 5.0, 70.0, 5.72, 245}}), 10.0, 0.01);
}

// Only the grid from 20 Hz to 5000 Hz carries noise.
TEST(AuresLevelExcess, NoiseStaysWithinTheGrid) {
  Workspace ws;
  ASSERT_TRUE(ws.ok());
  ws.flat_levels(kSilentDb);
  const double top = excess_of_first(ws, {{5000.0, 5.0, 70.0, 5.72, 1245}});
  const double bottom = excess_of_first(ws, {{20.0, 5.0, 90.0, 5.72, 0}});
  for (int k = 0; k < 5; ++k) ws->level_spectrum[k] = 80.0;
  for (int k = 1251; k < 1400; ++k) ws->level_spectrum[k] = 80.0;
  EXPECT_EQ(excess_of_first(ws, {{5000.0, 5.0, 70.0, 5.72, 1245}}), top);
  EXPECT_EQ(excess_of_first(ws, {{20.0, 5.0, 90.0, 5.72, 0}}), bottom);
  // Just inside the grid the same noise counts.
  ws->level_spectrum[1240] = 80.0;
  EXPECT_LT(excess_of_first(ws, {{5000.0, 5.0, 70.0, 5.72, 1245}}), top - 5.0);
}

void set_weighted(Workspace &ws, const std::vector<Entry> &entries,
                  const std::vector<double> &excess_db) {
  set_list(ws, entries);
  for (std::size_t i = 0; i < excess_db.size(); ++i) {
    ws->components.level_excess_db[i] = excess_db[i];
  }
}

double weight_of(Workspace &ws, const std::vector<Entry> &entries,
                 const std::vector<double> &excess_db) {
  set_weighted(ws, entries, excess_db);
  double weight = -1.0;
  EXPECT_EQ(pq::compute_tonal_weight(ws->components, &weight), PQ_OK);
  return weight;
}

TEST(AuresTonalWeight, EntriesWithoutLevelExcessContributeNothing) {
  Workspace ws;
  ASSERT_TRUE(ws.ok());
  const Entry a{1000.0, 5.0, 60.0, 5.72, 245};
  const Entry b{2000.0, 30.0, 50.0, 10.668, -1};
  const double single = weight_of(ws, {a}, {30.0});
  EXPECT_GT(single, 0.0);
  EXPECT_EQ(weight_of(ws, {a, b}, {30.0, 0.0}), single);
  EXPECT_EQ(weight_of(ws, {b, a}, {0.0, 30.0}), single);
  EXPECT_EQ(weight_of(ws, {a, b}, {0.0, 0.0}), 0.0);
  double tonality = -1.0;
  ASSERT_EQ(pq::tonality_value(0.0, 1.0, &tonality), PQ_OK);
  EXPECT_EQ(tonality, 0.0);
}

// No tonal share of the loudness gives no tonality; otherwise the tonality
// grows with the tonal weight and with the loudness ratio, each acting as
// its own factor: T(w, r) T(1, 1) = T(w, 1) T(1, r).
TEST(AuresTonalWeight, LoudnessRatioOfZeroGivesZero) {
  auto tonality_of = [](double weight, double ratio) {
    double tonality = -1.0;
    EXPECT_EQ(pq::tonality_value(weight, ratio, &tonality), PQ_OK);
    return tonality;
  };
  EXPECT_EQ(tonality_of(0.8, 0.0), 0.0);
  EXPECT_GT(tonality_of(0.8, 1.0), tonality_of(0.5, 1.0));
  EXPECT_GT(tonality_of(0.8, 1.0), tonality_of(0.8, 0.5));
  EXPECT_GT(tonality_of(0.5, 0.5), 0.0);
  EXPECT_NEAR(tonality_of(0.8, 0.5) * tonality_of(1.0, 1.0),
              tonality_of(0.8, 1.0) * tonality_of(1.0, 0.5), 1e-15);
}

// A bandwidth no wider than the analysis width has effective bandwidth 0
// and the full bandwidth weighting; a wider one is weighted down.
TEST(AuresTonalWeight, BandwidthWithinTheAnalysisWidthIsFullyTonal) {
  Workspace ws;
  ASSERT_TRUE(ws.ok());
  const double sharp = weight_of(ws, {{1000.0, 1.0, 60.0, 5.72, 245}}, {40.0});
  EXPECT_EQ(weight_of(ws, {{1000.0, 5.72, 60.0, 5.72, 245}}, {40.0}), sharp);
  EXPECT_LT(weight_of(ws, {{1000.0, 50.0, 60.0, 5.72, 245}}, {40.0}), 0.8 * sharp);
}

// The frequency weighting depends on 700 / f + f / 700: an octave below
// and an octave above 700 Hz weigh the same, and less than 700 Hz.
TEST(AuresTonalWeight, FrequencyWeightingIsSymmetricAbout700Hz) {
  Workspace ws;
  ASSERT_TRUE(ws.ok());
  const double low = weight_of(ws, {{350.0, 1.0, 60.0, 5.72, -1}}, {40.0});
  const double high = weight_of(ws, {{1400.0, 1.0, 60.0, 5.72, -1}}, {40.0});
  const double middle = weight_of(ws, {{700.0, 1.0, 60.0, 5.72, -1}}, {40.0});
  EXPECT_EQ(low, high);
  EXPECT_GT(middle, low);
}

TEST(AuresTonalWeight, InvalidEntriesAreNumericalFailures) {
  Workspace ws;
  ASSERT_TRUE(ws.ok());
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Entry> bad[] = {
      {{1000.0, 5.0, 60.0, -1.0, -1}},
      {{1000.0, nan, 60.0, 5.72, -1}},
      {{1000.0, 5.0, 60.0, std::numeric_limits<double>::infinity(), -1}},
  };
  for (const std::vector<Entry> &entries : bad) {
    set_weighted(ws, entries, {40.0});
    double weight = -1.0;
    EXPECT_EQ(pq::compute_tonal_weight(ws->components, &weight), PQ_ERR_NUMERICAL);
    EXPECT_EQ(weight, -1.0);
  }
}

}  // namespace
