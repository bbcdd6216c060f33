// Shapes of the Daniel-Weber roughness tables that hold for physical
// reasons. The values themselves are pinned through the outputs
// (tests/pinned).
#include "roughness_dw/dw_tables.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

// Index of the first largest y of a curve.
std::size_t peak_index(const pq::dw_point *points, std::size_t count) {
  std::size_t peak = 0;
  for (std::size_t i = 1; i < count; ++i) {
    if (points[i].y > points[peak].y) peak = i;
  }
  return peak;
}

// y rises (not strictly) up to `peak` and falls (not strictly) after it.
void expect_single_peak(const pq::dw_point *points, std::size_t count, std::size_t peak,
                        const char *what) {
  for (std::size_t i = 1; i < count; ++i) {
    if (i <= peak) {
      EXPECT_GE(points[i].y, points[i - 1].y) << what << " point " << i;
    } else {
      EXPECT_LE(points[i].y, points[i - 1].y) << what << " point " << i;
    }
  }
}

// Each band's weighting of modulation frequency is a band-pass: 0 for an
// unmodulated envelope, rising to exactly 1 at the most rough modulation
// frequency, falling back to 0; weights lie in [0, 1]. Higher channels
// follow each other: the curves serve consecutive channel ranges.
TEST(DwTables, ModulationWeightingsAreBandPassesPeakingAtOne) {
  std::size_t least_first_channel = 0;  // each curve starts above the one before
  for (std::size_t c = 0; c < pq::kDwModulationCurveCount; ++c) {
    const pq::dw_modulation_curve &curve = pq::kDwModulationCurves[c];
    EXPECT_GE(curve.first_channel, least_first_channel);
    least_first_channel = curve.first_channel + 1;
    EXPECT_EQ(curve.points[0].x, 0.0) << c;
    EXPECT_EQ(curve.points[0].y, 0.0) << c;
    for (std::size_t i = 0; i < curve.point_count; ++i) {
      EXPECT_GE(curve.points[i].y, 0.0) << c << " " << i;
      EXPECT_LE(curve.points[i].y, 1.0) << c << " " << i;
      if (i > 0) {
        EXPECT_GT(curve.points[i].x, curve.points[i - 1].x) << c << " " << i;
      }
    }
    const std::size_t peak = peak_index(curve.points, curve.point_count);
    EXPECT_EQ(curve.points[peak].y, 1.0) << c;
    // Roughness is greatest for modulation between some 30 and 80 Hz.
    EXPECT_GE(curve.points[peak].x, 30.0) << c;
    EXPECT_LE(curve.points[peak].x, 80.0) << c;
    expect_single_peak(curve.points, curve.point_count, peak, "modulation curve");
  }
  EXPECT_EQ(pq::kDwModulationCurves[0].first_channel, 0);
}

// Band z has its edge at z Bark and its centre half a Bark higher, the
// centre frequency lying between the band's edges.
TEST(DwTables, BarkTableCentresLieBetweenTheEdges) {
  for (std::size_t row = 0; row < pq::kDwBarkRows; ++row) {
    const pq::dw_bark_row &r = pq::kDwBarkTable[row];
    EXPECT_EQ(r.z, row);
    EXPECT_EQ(r.centre_z, r.z + 0.5);
    EXPECT_GT(r.centre_hz, r.edge_hz) << row;
    if (row + 1 < pq::kDwBarkRows) {
      EXPECT_LT(r.centre_hz, pq::kDwBarkTable[row + 1].edge_hz) << row;
      // Critical bands widen with frequency.
      const double width = pq::kDwBarkTable[row + 1].edge_hz - r.edge_hz;
      if (row > 0) {
        EXPECT_GE(width, r.edge_hz - pq::kDwBarkTable[row - 1].edge_hz) << row;
      }
    }
  }
}

// The threshold of hearing is a valley: highest at the ends of the hearing
// range (closed at 130 dB), deepest where the ear canal resonates, some
// 3 to 4 kHz (15 to 17 Bark).
TEST(DwTables, ThresholdIsAValleyDeepestAtTheEarCanalResonance) {
  const pq::dw_point *t = pq::kDwThresholdTable;
  const std::size_t n = pq::kDwThresholdPoints;
  std::size_t lowest = 0;
  for (std::size_t i = 1; i < n; ++i) {
    if (t[i].y < t[lowest].y) lowest = i;
  }
  EXPECT_GE(t[lowest].x, 15.0);
  EXPECT_LE(t[lowest].x, 17.0);
  for (std::size_t i = 1; i < n; ++i) {
    if (i <= lowest) {
      EXPECT_LT(t[i].y, t[i - 1].y) << "point " << i;
    } else {
      EXPECT_GT(t[i].y, t[i - 1].y) << "point " << i;
    }
  }
  EXPECT_EQ(t[0].y, pq::kDwThresholdOutsideDb);
  EXPECT_EQ(t[n - 1].y, pq::kDwThresholdOutsideDb);
  EXPECT_EQ(t[n - 1].x, pq::kDwThresholdUpperBark);
}

// The outer ear passes low frequencies unchanged, gains most at its
// resonance (16.5 Bark, some 3 kHz) and falls off above it.
TEST(DwTables, OuterEarGainPeaksOnceAtItsResonance) {
  const pq::dw_point *e = pq::kDwOuterEarTable;
  const std::size_t n = pq::kDwOuterEarPoints;
  for (std::size_t i = 0; i < n && e[i].x <= 10.0; ++i) EXPECT_EQ(e[i].y, 0.0) << i;
  const std::size_t peak = peak_index(e, n);
  EXPECT_EQ(e[peak].x, 16.5);
  for (std::size_t i = 1; i < n; ++i) {
    if (e[i - 1].x < 10.0) continue;
    if (i <= peak) {
      EXPECT_GT(e[i].y, e[i - 1].y) << "point " << i;
    } else {
      EXPECT_LT(e[i].y, e[i - 1].y) << "point " << i;
    }
  }
  EXPECT_EQ(e[n - 1].x, pq::kDwOuterEarUpperBark);
  EXPECT_EQ(e[n - 1].y / 20.0, pq::kDwOuterEarUpperExponent);
}

// Roughness is most sensitive around 1 kHz (9 to 10 Bark): the channel
// weight rises to its largest value there, falls above it, and is flat
// from 20 Bark on, matching the value used above 24 Bark.
TEST(DwTables, ChannelWeightPeaksAroundOneKilohertz) {
  const pq::dw_point *g = pq::kDwChannelWeightTable;
  const std::size_t n = pq::kDwChannelWeightPoints;
  const std::size_t peak = peak_index(g, n);
  EXPECT_GE(g[peak].x, 8.5);
  EXPECT_LE(g[peak].x, 10.5);
  expect_single_peak(g, n, peak, "channel weight");
  for (std::size_t i = 0; i < n; ++i) {
    EXPECT_GT(g[i].y, 0.0);
    EXPECT_LE(g[i].y, 1.0);
    EXPECT_EQ(g[i].x, i);
    if (g[i].x >= 20.0) {
      EXPECT_EQ(g[i].y, 0.3) << i;
    }
  }
  EXPECT_EQ(g[0].y, 0.15);  // the value used below 0 Bark
}

}  // namespace
