// The critical-band rate of the Aures tonality: its shape, and agreement
// with the band table of the Daniel-Weber roughness, the same scale measured
// by the same school.
#include <gtest/gtest.h>

#include <cmath>

#include "roughness_dw/dw_tables.h"
#include "tonality_aures/bark_scale.h"

namespace {

// The rate grows with frequency from 0 at 0 Hz, steeply below 500 Hz (about
// 1 Bark per 100 Hz) and ever more slowly above, towards 24 Bark near the
// upper end of hearing.
TEST(AuresTables, CriticalBandRateRisesFromZeroAndFlattens) {
  EXPECT_EQ(pq::bark_from_khz(0.0), 0.0);
  double previous = 0.0;
  double previous_step = 1e9;
  for (int hz = 100; hz <= 24000; hz += 100) {
    const double z = pq::bark_from_khz(hz / 1000.0);
    const double step = z - previous;
    EXPECT_GT(step, 0.0) << hz;
    if (hz > 200) {
      EXPECT_LT(step, previous_step) << hz;
    }
    previous = z;
    previous_step = step;
  }
  EXPECT_NEAR(pq::bark_from_khz(0.1), 1.0, 0.05);
  EXPECT_NEAR(pq::bark_from_khz(15.5), 24.0, 0.2);
}

// Zwicker and Terhardt's formula fits the tabulated critical bands to within
// a few tenths of a Bark.
TEST(AuresTables, CriticalBandRateAgreesWithTheBandTable) {
  for (const pq::dw_bark_row &row : pq::kDwBarkTable) {
    if (row.edge_hz > 0.0) {
      EXPECT_NEAR(pq::bark_from_khz(row.edge_hz / 1000.0), row.z, 0.3) << row.edge_hz;
    }
    EXPECT_NEAR(pq::bark_from_khz(row.centre_hz / 1000.0), row.centre_z, 0.5) << row.centre_hz;
  }
}

}  // namespace
