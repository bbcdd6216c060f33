// The pruned real forward transform against pocketfft's full transform of
// the zero-padded signal: every output bit for bit, signed zeros included,
// on the scalar path and both lane paths, at the lengths and paddings the
// ECMA-418-2 tonality uses (16384-point lag-window spectra with windows of
// up to about 2350 lags, and block autocorrelations of 2w points with w
// given), plus small lengths where every pass is pruned. What lies past
// the given samples is NaN, so a read of it shows in every output.
#include "core/fft_pruned_real.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "core/fft.h"
#include "core/owned.h"
#include "test_signals.h"

namespace {

struct Case {
  std::size_t length;
  std::size_t nonzero;  // samples given; lanes use this many or fewer
  double scale;
};

enum class Path { scalar, lanes_avx2, lanes_baseline };

std::string path_name(Path path) {
  if (path == Path::scalar) return "scalar";
  return path == Path::lanes_avx2 ? "avx2" : "baseline";
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

constexpr double kUnread = std::numeric_limits<double>::quiet_NaN();

// The four lanes' signals, all of `n` samples, +0 from each lane's own
// length on: the full given length of noise with exact zeros of both signs
// in it; half of it; a single impulse; and nothing but +0 (a silent band,
// whose spectrum holds the signed zeros of the padding alone).
std::vector<std::vector<double>> lane_signals(const Case &c) {
  pq_test::Random rng(c.length * 31 + c.nonzero);
  std::vector<std::vector<double>> s(pq::kLanes, std::vector<double>(c.length, 0.0));
  for (std::size_t j = 0; j < c.nonzero; ++j) s[0][j] = rng.uniform() - 0.5;
  for (std::size_t j = 0; j < c.nonzero; j += 7) s[0][j] = (j % 2 == 0) ? -0.0 : 0.0;
  for (std::size_t j = 0; j < c.nonzero / 2; ++j) s[1][j] = 3.0 * (rng.uniform() - 0.5);
  if (c.nonzero > 0) s[2][c.nonzero - 1] = 1.0;
  return s;
}

// The four signals of `values` (each of n values, the first `given` of
// them copied, the rest kUnread) in the real lane layout, and back.
pq::owned_array<double> to_lanes(const std::vector<std::vector<double>> &values,
                                 std::size_t given) {
  const std::size_t n = values[0].size();
  pq::owned_array<double> lanes = pq::allocate_lanes_array(pq::kLanes * n);
  EXPECT_NE(lanes, nullptr);
  for (std::size_t j = 0; j < n; ++j) {
    for (std::size_t l = 0; l < pq::kLanes; ++l) {
      lanes[pq::kLanes * j + l] = j < given ? values[l][j] : kUnread;
    }
  }
  return lanes;
}
void from_lanes(const double *lanes, std::vector<std::vector<double>> &values) {
  for (std::size_t j = 0; j < values[0].size(); ++j) {
    for (std::size_t l = 0; l < pq::kLanes; ++l) values[l][j] = lanes[pq::kLanes * j + l];
  }
}

// How many of the outputs differ from the expected ones in any bit.
std::size_t differing_bits(const std::vector<double> &got, const std::vector<double> &expected) {
  std::size_t differing = 0;
  for (std::size_t j = 0; j < got.size(); ++j) differing += !same_bits(got[j], expected[j]);
  return differing;
}

std::vector<double> full_transform(std::vector<double> signal, double scale) {
  pq::owned_rfft_plan plan(pq::make_rfft_plan(signal.size()));
  EXPECT_NE(plan, nullptr);
  EXPECT_EQ(pq::rfft_forward(plan.get(), signal.data(), scale), PQ_OK);
  return signal;
}

class FftPrunedReal : public ::testing::TestWithParam<std::tuple<Case, Path>> {};

TEST_P(FftPrunedReal, EveryOutputEqualsTheFullTransform) {
  const auto [c, path] = GetParam();
  if (path == Path::lanes_avx2 && !pq::fft_lanes_use_avx2()) {
    GTEST_SKIP() << "no AVX2 on this processor";
  }
  const std::size_t n = c.length;
  const std::vector<std::vector<double>> signals = lane_signals(c);
  std::vector<std::vector<double>> pruned(pq::kLanes, std::vector<double>(n, kUnread));

  if (path == Path::scalar) {
    pq::owned_rfft_pruned_plan plan(pq::make_rfft_pruned_plan(n));
    ASSERT_NE(plan, nullptr);
    for (std::size_t l = 0; l < pq::kLanes; ++l) {
      std::copy(signals[l].begin(), signals[l].begin() + c.nonzero, pruned[l].begin());
      ASSERT_EQ(pq::rfft_forward_pruned(plan.get(), pruned[l].data(), c.nonzero, c.scale), PQ_OK);
    }
  } else {
    pq::owned_rfft_pruned_lanes_plan plan(
        pq::make_rfft_pruned_lanes_plan(n, path == Path::lanes_avx2));
    ASSERT_NE(plan, nullptr);
    pq::owned_array<double> lanes = to_lanes(signals, c.nonzero);
    ASSERT_NE(lanes, nullptr);
    ASSERT_EQ(pq::rfft_forward_pruned_lanes(plan.get(), lanes.get(), c.nonzero, c.scale), PQ_OK);
    from_lanes(lanes.get(), pruned);
  }

  for (std::size_t l = 0; l < pq::kLanes; ++l) {
    EXPECT_EQ(differing_bits(pruned[l], full_transform(signals[l], c.scale)), 0u) << "lane " << l;
  }
}

INSTANTIATE_TEST_SUITE_P(
    TonalityPaddings, FftPrunedReal,
    ::testing::Combine(::testing::Values(
                           // Lag-window spectra: windows from a few lags to the longest.
                           Case{16384, 0, 1.0}, Case{16384, 1, 1.0}, Case{16384, 3, 1.0},
                           Case{16384, 144, 1.0}, Case{16384, 1024, 1.0}, Case{16384, 1025, 1.0},
                           Case{16384, 2343, 1.0}, Case{16384, 4097, 1.0}, Case{16384, 16384, 1.0},
                           // Block autocorrelations: w samples of 2w.
                           Case{2048, 1024, 1.0}, Case{4096, 2048, 1.0}, Case{8192, 4096, 1.0},
                           Case{16384, 8192, 1.0},
                           // Four and five passes, the first two fused, and three.
                           Case{128, 100, 1.0}, Case{256, 37, 1.0}, Case{256, 256, 1.0},
                           Case{512, 3, 1.0}, Case{512, 300, 1.0}, Case{64, 20, 1.0},
                           // Every pass pruned, one pass alone, and a scale.
                           Case{2, 1, 1.0}, Case{4, 1, 1.0}, Case{8, 1, 1.0}, Case{32, 5, 1.0},
                           Case{8192, 100, 0.25}, Case{16384, 100, 1.0 / 16384.0}),
                       ::testing::Values(Path::scalar, Path::lanes_avx2, Path::lanes_baseline)),
    [](const auto &info) {
      const Case c = std::get<0>(info.param);
      const Path path = std::get<1>(info.param);
      return std::to_string(c.length) + "_given" + std::to_string(c.nonzero) +
             (c.scale == 1.0 ? "" : "_scaled") + "_" + path_name(path);
    });

// The backward transform on the same plans against rfft_backward: four
// lanes of spectra, one of noise with signed zeros in it, one a power
// spectrum (zeros at the imaginary slots, as the autocorrelations invert),
// one a single bin and one nothing but signed zeros, at every length whose
// pass count is odd (where the first pass runs in place) or even.
struct BackwardCase {
  std::size_t length;
  double scale;
};

std::vector<std::vector<double>> lane_spectra(std::size_t n) {
  pq_test::Random rng(n * 17 + 3);
  std::vector<std::vector<double>> s(pq::kLanes, std::vector<double>(n, 0.0));
  for (std::size_t j = 0; j < n; ++j) s[0][j] = rng.uniform() - 0.5;
  for (std::size_t j = 0; j < n; j += 5) s[0][j] = (j % 2 == 0) ? -0.0 : 0.0;
  for (std::size_t j = 0; j < n; ++j) {
    const double v = 2.0 * rng.uniform();
    s[1][j] = (j % 2 == 1 || j == 0) ? v * v : 0.0;
  }
  s[2][n > 2 ? 3 : 0] = 1.0;
  for (std::size_t j = 0; j < n; ++j) s[3][j] = (j % 3 == 0) ? -0.0 : 0.0;
  return s;
}

class FftRealBackward : public ::testing::TestWithParam<std::tuple<BackwardCase, Path>> {};

TEST_P(FftRealBackward, EveryOutputEqualsPocketfftsBackwardTransform) {
  const auto [c, path] = GetParam();
  if (path == Path::lanes_avx2 && !pq::fft_lanes_use_avx2()) {
    GTEST_SKIP() << "no AVX2 on this processor";
  }
  const std::size_t n = c.length;
  std::vector<std::vector<double>> got = lane_spectra(n);
  std::vector<std::vector<double>> expected = got;
  pq::owned_rfft_plan full(pq::make_rfft_plan(n));
  ASSERT_NE(full, nullptr);
  for (std::vector<double> &e : expected) {
    ASSERT_EQ(pq::rfft_backward(full.get(), e.data(), c.scale), PQ_OK);
  }

  if (path == Path::scalar) {
    pq::owned_rfft_pruned_plan plan(pq::make_rfft_pruned_plan(n));
    ASSERT_NE(plan, nullptr);
    for (std::vector<double> &g : got) {
      ASSERT_EQ(pq::rfft_backward_pruned(plan.get(), g.data(), c.scale), PQ_OK);
    }
  } else {
    pq::owned_rfft_pruned_lanes_plan plan(
        pq::make_rfft_pruned_lanes_plan(n, path == Path::lanes_avx2));
    ASSERT_NE(plan, nullptr);
    pq::owned_array<double> lanes = to_lanes(got, n);
    ASSERT_NE(lanes, nullptr);
    ASSERT_EQ(pq::rfft_backward_pruned_lanes(plan.get(), lanes.get(), c.scale), PQ_OK);
    from_lanes(lanes.get(), got);
  }

  for (std::size_t l = 0; l < pq::kLanes; ++l) {
    EXPECT_EQ(differing_bits(got[l], expected[l]), 0u) << "lane " << l;
  }
}

INSTANTIATE_TEST_SUITE_P(
    AutocorrelationLengths, FftRealBackward,
    ::testing::Combine(
        ::testing::Values(BackwardCase{2, 1.0}, BackwardCase{4, 1.0}, BackwardCase{8, 1.0},
                          BackwardCase{16, 1.0}, BackwardCase{32, 1.0}, BackwardCase{64, 1.0},
                          BackwardCase{2048, 1.0 / 2048.0}, BackwardCase{4096, 1.0 / 4096.0},
                          BackwardCase{8192, 1.0 / 8192.0}, BackwardCase{16384, 1.0 / 16384.0},
                          BackwardCase{16384, 1.0}, BackwardCase{8192, 0.3}),
        ::testing::Values(Path::scalar, Path::lanes_avx2, Path::lanes_baseline)),
    [](const auto &info) {
      const BackwardCase c = std::get<0>(info.param);
      const bool over_n = c.scale * static_cast<double>(c.length) == 1.0;
      return std::to_string(c.length) +
             (c.scale == 1.0 ? ""
              : over_n       ? "_over_n"
                             : "_scaled") +
             "_" + path_name(std::get<1>(info.param));
    });

TEST(FftPrunedRealPlans, OnlyPowersOfTwoAndStatusesOfTheLayer) {
  for (std::size_t n : {0u, 1u, 3u, 12u, 9600u, 12000u}) {
    EXPECT_EQ(pq::owned_rfft_pruned_plan(pq::make_rfft_pruned_plan(n)), nullptr) << n;
    EXPECT_EQ(pq::owned_rfft_pruned_lanes_plan(pq::make_rfft_pruned_lanes_plan(n)), nullptr) << n;
  }
  pq::owned_rfft_pruned_lanes_plan plan(pq::make_rfft_pruned_lanes_plan(64));
  ASSERT_NE(plan, nullptr);
  pq::owned_array<double> data = pq::allocate_lanes_array(pq::kLanes * 64 + 1);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(pq::rfft_forward_pruned_lanes(plan.get(), data.get() + 1, 1, 1.0),
            PQ_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(pq::rfft_forward_pruned_lanes(plan.get(), nullptr, 1, 1.0), PQ_ERR_NULL_POINTER);
  EXPECT_EQ(pq::rfft_forward_pruned(nullptr, data.get(), 1, 1.0), PQ_ERR_NULL_POINTER);
  EXPECT_EQ(pq::rfft_backward_pruned_lanes(plan.get(), data.get() + 1, 1.0),
            PQ_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(pq::rfft_backward_pruned_lanes(plan.get(), nullptr, 1.0), PQ_ERR_NULL_POINTER);
  EXPECT_EQ(pq::rfft_backward_pruned(nullptr, data.get(), 1.0), PQ_ERR_NULL_POINTER);
}

}  // namespace
