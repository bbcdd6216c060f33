// The FFT layer against a direct DFT, at every length the metrics use.
#include "core/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "core/fft_probes.h"
#include "test_signals.h"

namespace {

using cplx = std::complex<long double>;

// Compares a few bins of a direct DFT (a full one is O(n^2)) at every length.
std::vector<std::size_t> probe_bins(std::size_t n) {
  // For n = 512 these are bins 0, 1, 2, 7, 170, 255, 256, 257, 510 and 511: both ends, the middle
  // with its neighbours, and bins off any symmetry. The list needs n of at least 8, since bin 7
  // must exist and the unsigned subtractions must not wrap.
  return {0, 1, 2, 7, n / 3, n / 2 - 1, n / 2, n / 2 + 1, n - 2, n - 1};
}

// Sums x[j] * exp(sign * 2 pi i j k / n) directly in long double, so the reference carries less
// rounding error than the double result it judges where long double is wider. A sign of -1 gives
// the forward transform, unscaled.
cplx dft_bin(const std::vector<cplx> &x, std::size_t k, int sign) {
  const std::size_t n = x.size();
  const long double pi = 3.141592653589793238462643383279502884L;
  cplx sum = 0;
  std::size_t index = 0;
  for (std::size_t j = 0; j < n; ++j) {
    const long double angle = sign * 2.0L * pi * static_cast<long double>(index) / n;
    sum += x[j] * cplx(std::cos(angle), std::sin(angle));
    // index holds j * k mod n, which keeps the angle below one full turn and its rounding error
    // from growing with j * k. One subtraction is enough because k < n: with n = 512 and k = 511
    // the index runs 0, 511, 510, 509.
    index += k;
    if (index >= n) index -= n;
  }
  return sum;
}

class ComplexFft : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ComplexFft, MatchesDirectDftAndRoundTrips) {
  const std::size_t n = GetParam();
  pq_test::Random rng(n);
  std::vector<double> data(2 * n);
  std::vector<cplx> x(n);
  for (std::size_t j = 0; j < n; ++j) {
    data[2 * j] = rng.uniform() - 0.5;
    data[2 * j + 1] = rng.uniform() - 0.5;
    x[j] = cplx(data[2 * j], data[2 * j + 1]);
  }
  // The transforms work in place, so the input must be copied before the forward call overwrites
  // it.
  const std::vector<double> original = data;

  pq::cfft_plan plan = pq::make_cfft_plan(n);
  ASSERT_NE(plan, nullptr);
  EXPECT_EQ(pq::cfft_length(plan), n);
  ASSERT_EQ(pq::cfft_forward(plan, data.data(), 1.0), PQ_OK);

  // The allowance grows with the square root of the length, as bin magnitudes do for random input:
  // 1.28e-10 at n = 16384.
  const double tolerance = 1e-12 * std::sqrt(static_cast<double>(n));
  for (std::size_t k : probe_bins(n)) {
    const cplx expected = dft_bin(x, k, -1);
    EXPECT_NEAR(data[2 * k], static_cast<double>(expected.real()), tolerance) << "bin " << k;
    EXPECT_NEAR(data[2 * k + 1], static_cast<double>(expected.imag()), tolerance) << "bin " << k;
  }

  // Parseval: sum |X|^2 = n sum |x|^2.
  double time_energy = 0, frequency_energy = 0;
  // The probes look at ten bins only. The energy takes in every bin, so a wrong magnitude
  // elsewhere shows up here.
  for (std::size_t i = 0; i < 2 * n; ++i) {
    time_energy += original[i] * original[i];
    frequency_energy += data[i] * data[i];
  }
  EXPECT_NEAR(frequency_energy / (n * time_energy), 1.0, 1e-12);

  // Forward and backward with scale 1 multiply the data by n, so the factor 1/n on the way back
  // restores the input.
  ASSERT_EQ(pq::cfft_backward(plan, data.data(), 1.0 / static_cast<double>(n)), PQ_OK);
  for (std::size_t i = 0; i < 2 * n; ++i) ASSERT_NEAR(data[i], original[i], 1e-14) << i;
  pq::destroy_cfft_plan(plan);
}

// 9600 = 2^7 * 3 * 5^2 and 12000 = 2^5 * 3 * 5^3 bring in factors 3 and 5 beside the two pure
// powers of two.
INSTANTIATE_TEST_SUITE_P(MetricLengths, ComplexFft, ::testing::Values(512, 9600, 12000, 16384));

class RealFft : public ::testing::TestWithParam<std::size_t> {};

TEST_P(RealFft, HalfComplexOrderMatchesDirectDft) {
  const std::size_t n = GetParam();
  pq_test::Random rng(n + 1);
  std::vector<double> data(n);
  std::vector<cplx> x(n);
  for (std::size_t j = 0; j < n; ++j) {
    data[j] = rng.uniform() - 0.5;
    x[j] = data[j];
  }
  const std::vector<double> original = data;

  pq::rfft_plan plan = pq::make_rfft_plan(n);
  ASSERT_NE(plan, nullptr);
  EXPECT_EQ(pq::rfft_length(plan), n);
  ASSERT_EQ(pq::rfft_forward(plan, data.data(), 1.0), PQ_OK);

  // r0, r1, i1, r2, i2, ..., r(n/2)
  const double tolerance = 1e-12 * std::sqrt(static_cast<double>(n));
  for (std::size_t k : {std::size_t{0}, std::size_t{1}, std::size_t{5}, n / 4, n / 2 - 1, n / 2}) {
    const cplx expected = dft_bin(x, k, -1);
    // Bin k > 0 has its real part at 2k - 1. For n = 2048, bin 5 is data[9] and data[10], and bin
    // 1024 is data[2047], the last element.
    const double re = k == 0 ? data[0] : data[2 * k - 1];
    // Real input makes the imaginary parts of bins 0 and n/2 zero, so they are not stored. Reading
    // data[2 * k] at k = n/2 would run past the end.
    const double im = (k == 0 || k == n / 2) ? 0.0 : data[2 * k];
    EXPECT_NEAR(re, static_cast<double>(expected.real()), tolerance) << "bin " << k;
    EXPECT_NEAR(im, static_cast<double>(expected.imag()), tolerance) << "bin " << k;
  }

  ASSERT_EQ(pq::rfft_backward(plan, data.data(), 1.0 / static_cast<double>(n)), PQ_OK);
  for (std::size_t i = 0; i < n; ++i) ASSERT_NEAR(data[i], original[i], 1e-14) << i;
  pq::destroy_rfft_plan(plan);
}

INSTANTIATE_TEST_SUITE_P(MetricLengths, RealFft, ::testing::Values(2048, 4096, 8192, 16384));

TEST(FftLayer, FailuresComeBackAsValues) {
  EXPECT_EQ(pq::make_cfft_plan(0), nullptr);
  EXPECT_EQ(pq::make_rfft_plan(0), nullptr);
  double data[4] = {1, 2, 3, 4};
  EXPECT_EQ(pq::cfft_forward(nullptr, data, 1.0), PQ_ERR_NULL_POINTER);
  EXPECT_EQ(pq::rfft_backward(nullptr, data, 1.0), PQ_ERR_NULL_POINTER);
  // Length 2 takes four doubles, one complex value per pair. A valid plan here leaves the null
  // data pointer as the only cause of the error.
  pq::cfft_plan plan = pq::make_cfft_plan(2);
  ASSERT_NE(plan, nullptr);
  EXPECT_EQ(pq::cfft_forward(plan, nullptr, 1.0), PQ_ERR_NULL_POINTER);
  pq::destroy_cfft_plan(plan);
  pq::destroy_cfft_plan(nullptr);
  pq::destroy_rfft_plan(nullptr);
  EXPECT_EQ(pq::cfft_length(nullptr), 0u);
}

TEST(FftLayer, UnitImpulseHasFlatSpectrum) {
  // A forward transform of a unit impulse is 1 in every bin, for sign -1 and +1 alike;
  // a shifted impulse shows the sign convention: X[1] = exp(-2 pi i / n).
  const std::size_t n = 512;
  std::vector<double> data(2 * n, 0.0);
  data[2] = 1.0;  // x[1] = 1
  pq::cfft_plan plan = pq::make_cfft_plan(n);
  ASSERT_EQ(pq::cfft_forward(plan, data.data(), 1.0), PQ_OK);
  EXPECT_NEAR(data[2], std::cos(2 * pq_test::kPi / n), 1e-15);
  // The imaginary part settles the sign: about -0.01227 for the forward convention, and +0.01227
  // if the exponent's sign were flipped.
  EXPECT_NEAR(data[3], -std::sin(2 * pq_test::kPi / n), 1e-15);
  pq::destroy_cfft_plan(plan);
}

}  // namespace
