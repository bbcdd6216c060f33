#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ecma418/front_end.h"
#include "ecma418/front_end_whole.h"
#include "test_signals.h"

namespace {

// Bark_HMS number of a frequency: the critical-band rate is the integral of
// df over the critical bandwidth sqrt(81.9289^2 + (0.1618 f)^2) Hz, which is
// asinh(0.1618 f / 81.9289) / 0.1618.
double bark_hms(double frequency_hz) {
  return std::asinh(0.1618 * frequency_hz / 81.9289) / 0.1618;
}

// The bands lie 0.5 Bark_HMS apart from 0.5 Bark_HMS on: inverting the scale
// at each centre gives the band's place. Near 0 Hz the bandwidth is about
// 82 Hz and the centres some 41 Hz apart; at high frequencies the
// bandwidth approaches 16 % of the centre.
TEST(EcmaFilterBank, CentresLieHalfABarkHmsApart) {
  for (std::size_t k = 0; k < pq::kEcmaBands; ++k) {
    EXPECT_NEAR(bark_hms(pq::ecma_band_centre_hz(k)), 0.5 * static_cast<double>(k + 1), 1e-12) << k;
    if (k > 0) {
      EXPECT_GT(pq::ecma_band_centre_hz(k), pq::ecma_band_centre_hz(k - 1));
    }
  }
  EXPECT_NEAR(pq::ecma_band_centre_hz(1) - pq::ecma_band_centre_hz(0), 41.0, 0.5);
  EXPECT_NEAR(pq::ecma_band_bandwidth_hz(0), 82.0, 0.5);
  const std::size_t top = pq::kEcmaBands - 1;
  EXPECT_NEAR(pq::ecma_band_bandwidth_hz(top) / pq::ecma_band_centre_hz(top), 0.1618, 1e-4);
}

// One Bark_HMS is one critical bandwidth: the centres two bands apart
// (1 Bark_HMS) are separated by the bandwidth of the band between them,
// to the curvature of the scale (the central difference errs by some
// 0.1 %).
TEST(EcmaFilterBank, OneBarkHmsSpansOneBandwidth) {
  for (std::size_t k = 1; k + 1 < pq::kEcmaBands; ++k) {
    const double span_hz = pq::ecma_band_centre_hz(k + 1) - pq::ecma_band_centre_hz(k - 1);
    EXPECT_NEAR(span_hz / pq::ecma_band_bandwidth_hz(k), 1.0, 2e-3) << k;
  }
}

// Each band is a band-pass of unit gain at its centre whose equivalent
// rectangular bandwidth is the band's bandwidth on the Bark_HMS scale: by
// Parseval, the energy of the impulse response times fs / 2 is the one-sided
// noise bandwidth. Near 0 Hz and near the Nyquist frequency the response's
// image folds back onto the band, so only the bands between are checked.
TEST(EcmaFilterBank, NoiseBandwidthIsTheBandBandwidth) {
  for (std::size_t band : {5u, 10u, 20u, 30u, 40u, 45u}) {
    std::vector<double> impulse(9600, 0.0), out(9600, -1.0);
    impulse[0] = 1.0;
    ASSERT_EQ(pq::ecma_auditory_filter(impulse.data(), impulse.size(), band, out.data()), PQ_OK);
    double energy = 0.0;
    for (double v : out) energy += v * v;
    const double noise_bandwidth_hz = energy * 48000.0 / 2.0;
    EXPECT_NEAR(noise_bandwidth_hz / pq::ecma_band_bandwidth_hz(band), 1.0, 1e-3) << band;
  }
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
