// The A and C weighting filters against the analytic weightings of
// IEC 61672-1 at the nominal third-octave frequencies, both as designed
// (the filters' frequency response) and as measured (sines through the
// meter).
#include "level/weighting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "level/level_engine.h"
#include "level/weighting_probes.h"
#include "psyquant.h"
#include "test_signals.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Nominal frequency, its exact base-ten third-octave frequency
// 1000 * 10^(k / 10) Hz at which the weightings are evaluated, the class 1
// acceptance limits of IEC 61672-1:2013 (dB, above and below the design
// goal), and the largest deviation this design is allowed from the analytic
// weighting (dB): the design's own deviation, rounded up.
struct Band {
  double nominal_hz;
  int exponent;  // k
  double upper_db, lower_db;
  double design_db;
};
constexpr Band kBands[] = {
    {10, -20, 3.5, -kInf, 0.01},   {12.5, -19, 3.0, -kInf, 0.01}, {16, -18, 2.5, -4.5, 0.01},
    {20, -17, 2.5, -2.5, 0.01},    {25, -16, 2.0, -2.0, 0.01},    {31.5, -15, 1.5, -1.5, 0.01},
    {40, -14, 1.0, -1.0, 0.01},    {50, -13, 1.0, -1.0, 0.01},    {63, -12, 1.0, -1.0, 0.01},
    {80, -11, 1.0, -1.0, 0.01},    {100, -10, 1.0, -1.0, 0.01},   {125, -9, 1.0, -1.0, 0.01},
    {160, -8, 1.0, -1.0, 0.01},    {200, -7, 1.0, -1.0, 0.01},    {250, -6, 1.0, -1.0, 0.01},
    {315, -5, 1.0, -1.0, 0.01},    {400, -4, 1.0, -1.0, 0.01},    {500, -3, 1.0, -1.0, 0.01},
    {630, -2, 1.0, -1.0, 0.01},    {800, -1, 1.0, -1.0, 0.01},    {1000, 0, 0.7, -0.7, 1e-12},
    {1250, 1, 1.0, -1.0, 0.01},    {1600, 2, 1.0, -1.0, 0.01},    {2000, 3, 1.0, -1.0, 0.01},
    {2500, 4, 1.0, -1.0, 0.02},    {3150, 5, 1.0, -1.0, 0.03},    {4000, 6, 1.0, -1.0, 0.04},
    {5000, 7, 1.5, -1.5, 0.06},    {6300, 8, 1.5, -2.0, 0.08},    {8000, 9, 1.5, -2.5, 0.10},
    {10000, 10, 2.0, -3.0, 0.09},  {12500, 11, 2.0, -5.0, 0.03},  {16000, 12, 2.5, -16.0, 0.34},
    {20000, 13, 3.0, -kInf, 0.83},
};

double exact_hz(const Band &b) { return 1000.0 * std::pow(10.0, b.exponent / 10.0); }

TEST(Weighting, PoleFrequenciesAreThoseOfTheStandard) {
  // The rounded values the standard prints beside its formulas.
  const pq::level::pole_frequencies p = pq::level::weighting_pole_frequencies();
  EXPECT_NEAR(p.f1_hz, 20.60, 0.005);
  EXPECT_NEAR(p.f2_hz, 107.7, 0.05);
  EXPECT_NEAR(p.f3_hz, 737.9, 0.05);
  EXPECT_NEAR(p.f4_hz, 12194.0, 0.5);
}

TEST(Weighting, AnalyticWeightingsMatchTheStandardsTable) {
  // The analytic weightings rounded to 0.1 dB, as the standard tabulates
  // them (A, C) at a few nominal frequencies.
  struct Row {
    int exponent;
    double a_db, c_db;
  };
  const Row rows[] = {{-20, -70.4, -14.3}, {-10, -19.1, -0.3}, {0, 0.0, 0.0},
                      {6, 1.0, -0.8},      {10, -2.5, -4.4},   {13, -9.3, -11.2}};
  for (const Row &r : rows) {
    const double hz = 1000.0 * std::pow(10.0, r.exponent / 10.0);
    EXPECT_NEAR(pq::level::analytic_a_weighting_db(hz), r.a_db, 0.05) << hz;
    EXPECT_NEAR(pq::level::analytic_c_weighting_db(hz), r.c_db, 0.05) << hz;
  }
}

TEST(Weighting, DesignMeetsClassOneAndStaysCloseToTheAnalyticWeighting) {
  const pq::level::weighting_filters filters = pq::level::design_weighting_filters();
  for (const Band &b : kBands) {
    const double hz = exact_hz(b);
    const double a_error = 20.0 * std::log10(pq::level::digital_a_magnitude(filters, hz)) -
                           pq::level::analytic_a_weighting_db(hz);
    const double c_error = 20.0 * std::log10(pq::level::digital_c_magnitude(filters, hz)) -
                           pq::level::analytic_c_weighting_db(hz);
    for (const double error : {a_error, c_error}) {
      EXPECT_LE(error, b.upper_db) << b.nominal_hz << " Hz";
      EXPECT_GE(error, b.lower_db) << b.nominal_hz << " Hz";
      EXPECT_LE(std::fabs(error), b.design_db) << b.nominal_hz << " Hz";
    }
  }
}

// Weighted over unweighted mean square of a sine of `hz` through the meter,
// in dB, over about 2 s of whole periods after 1 s of settling, so that the
// start transient of the high-passes stays out.
struct Measured {
  double a_db, c_db;
};
Measured weighted_sine(double hz) {
  const std::size_t settling = static_cast<std::size_t>(pq_test::kSampleRateHz);
  const double periods = std::ceil(2.0 * hz);
  const std::size_t measured =
      static_cast<std::size_t>(std::llround(periods * pq_test::kSampleRateHz / hz));
  const std::vector<double> x = pq_test::sine(hz, 80.0, settling + measured);
  pq::level::level_engine m;
  pq::level::level_engine_create(m, pq_stream_settings{});
  pq::level::level_engine_push(m, x.data(), settling);
  const pq::level::level_engine settled = m;
  pq::level::level_engine_push(m, x.data() + settling, measured);
  const double z = m.running.sum_z - settled.running.sum_z;
  return {10.0 * std::log10((m.running.sum_a - settled.running.sum_a) / z),
          10.0 * std::log10((m.running.sum_c - settled.running.sum_c) / z)};
}

TEST(Weighting, SinesThroughTheMeterShowTheDesignedResponse) {
  // The running filters give the designed magnitude.
  const pq::level::weighting_filters filters = pq::level::design_weighting_filters();
  for (const Band &b : kBands) {
    const double hz = exact_hz(b);
    const Measured m = weighted_sine(hz);
    EXPECT_NEAR(m.a_db, 20.0 * std::log10(pq::level::digital_a_magnitude(filters, hz)), 0.002)
        << b.nominal_hz << " Hz";
    EXPECT_NEAR(m.c_db, 20.0 * std::log10(pq::level::digital_c_magnitude(filters, hz)), 0.002)
        << b.nominal_hz << " Hz";
  }
}

}  // namespace
