#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ecma418/front_end.h"
#include "test_signals.h"

namespace {

// Gain of the band filter from its pole radius d, as the filter design has it.
double gain_from_radius(double d) {
  return std::pow(1.0 - d, 5.0) /
         ((((11.0 * d) * d) * d + ((11.0 * d) * d + d)) + ((d * d) * d) * d);
}

TEST(EcmaFilterBank, CentreFrequencies) {
  EXPECT_EQ(pq::ecma_band_centre_hz(0), 41.00914871505695);
  EXPECT_EQ(pq::ecma_band_centre_hz(10), 512.4833288269105);
  EXPECT_EQ(pq::ecma_band_centre_hz(52), 18427.69883261062);
  for (std::size_t k = 1; k < pq::ECMA_BANDS; ++k) {
    EXPECT_GT(pq::ecma_band_centre_hz(k), pq::ecma_band_centre_hz(k - 1));
  }
}

TEST(EcmaFilterBank, ImpulseResponseStartsWithThePole) {
  // Pole radii of bands 0 and 52; the first two output samples of a unit
  // impulse are 0 and 2 g d cos(omega).
  struct radius_case {
    std::size_t band;
    double radius;
  };
  for (const radius_case c :
       {radius_case{0, 0.9875528347225131}, radius_case{52, 0.6347584195909015}}) {
    std::vector<double> impulse(64, 0.0), out(64, -1.0);
    impulse[0] = 1.0;
    ASSERT_EQ(pq::ecma_auditory_filter(impulse.data(), impulse.size(), c.band, out.data()), PQ_OK);
    const double omega = pq::ecma_band_centre_hz(c.band) * 2.0 * pq_test::kPi / 48000.0;
    EXPECT_EQ(out[0], 0.0);
    EXPECT_NEAR(out[1], 2.0 * gain_from_radius(c.radius) * c.radius * std::cos(omega),
                1e-14 * gain_from_radius(c.radius))
        << c.band;
  }
  // The pole radius follows from the band's bandwidth on the Bark_HMS
  // scale: d = exp(-bandwidth * 512 / (70 * 48000)).
  EXPECT_NEAR(std::exp(-pq::ecma_band_bandwidth_hz(0) * 512.0 / 3360000.0), 0.9875528347225131,
              1e-15);
}

TEST(EcmaFilterBank, UnitGainAtTheCentreFrequency) {
  for (std::size_t band : {10u, 20u, 30u, 40u, 52u}) {
    const double fc = pq::ecma_band_centre_hz(band);
    const std::size_t count = 9600;
    std::vector<double> x(count), y(count);
    for (std::size_t i = 0; i < count; ++i) {
      x[i] = std::cos(2.0 * pq_test::kPi * fc * static_cast<double>(i) / 48000.0);
    }
    ASSERT_EQ(pq::ecma_auditory_filter(x.data(), count, band, y.data()), PQ_OK);
    double peak = 0.0;
    for (std::size_t i = count / 2; i < count; ++i) peak = std::fmax(peak, std::fabs(y[i]));
    EXPECT_NEAR(peak, 1.0, 0.02) << band;
  }
}

TEST(EcmaFilterBank, BandsSeparateTones) {
  // A tone at band 20's centre is strongly attenuated in band 40.
  const double fc = pq::ecma_band_centre_hz(20);
  const std::size_t count = 9600;
  std::vector<double> x(count), y(count);
  for (std::size_t i = 0; i < count; ++i) {
    x[i] = std::cos(2.0 * pq_test::kPi * fc * static_cast<double>(i) / 48000.0);
  }
  ASSERT_EQ(pq::ecma_auditory_filter(x.data(), count, 40, y.data()), PQ_OK);
  double peak = 0.0;
  for (std::size_t i = count / 2; i < count; ++i) peak = std::fmax(peak, std::fabs(y[i]));
  EXPECT_LT(peak, 1e-3);
}

TEST(EcmaFilterBank, Arguments) {
  double in[4] = {1.0, 0.0, 0.0, 0.0};
  double out[4] = {7.0, 7.0, 7.0, 7.0};
  EXPECT_EQ(pq::ecma_auditory_filter(nullptr, 4, 0, out), PQ_ERR_NULL_POINTER);
  EXPECT_EQ(pq::ecma_auditory_filter(in, 4, 0, nullptr), PQ_ERR_NULL_POINTER);
  EXPECT_EQ(pq::ecma_auditory_filter(in, 0, 53, out), PQ_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(pq::ecma_auditory_filter(in, 0, 0, out), PQ_OK);
  EXPECT_EQ(out[0], 7.0);
  // A tone near the largest double overflows the filter state.
  const double fc = pq::ecma_band_centre_hz(20);
  std::vector<double> huge(2000), huge_out(2000);
  for (std::size_t i = 0; i < huge.size(); ++i) {
    huge[i] = 1.7e308 * std::cos(2.0 * pq_test::kPi * fc * static_cast<double>(i) / 48000.0);
  }
  EXPECT_EQ(pq::ecma_auditory_filter(huge.data(), huge.size(), 20, huge_out.data()),
            PQ_ERR_NUMERICAL);
}

}  // namespace
