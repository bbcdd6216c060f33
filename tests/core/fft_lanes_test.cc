// Four transforms per call: every lane must equal the scalar transform of
// its own signal bit for bit, on both the AVX2 and the baseline path, at
// every length the metrics use, forward and backward with their scales.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "core/fft.h"
#include "core/owned.h"
#include "test_signals.h"

namespace {

// Sends the same four signals through two routes and counts the doubles whose bits differ. One
// route is a scalar plan called once per signal, the other a lane plan called once on an
// interleaved copy. Both transform in place, so the copy has to be made before the scalar calls
// replace the signals with the expected results. Each direction starts from fresh signals and
// fresh plans; the backward pass is not a round trip of the forward one. A separate test covers
// the status codes and null plans.
struct Case {
  bool complex;
  std::size_t length;
};

class FftLanes : public ::testing::TestWithParam<std::tuple<Case, bool>> {};

// Unlike ==, this tells +0 from -0 and accepts two NaNs with equal bits.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Lane l of every signal is scaled differently, so that a lane mix-up shows.
std::vector<std::vector<double>> lane_signals(std::size_t doubles, std::size_t seed) {
  pq_test::Random rng(seed);
  std::vector<std::vector<double>> signals(pq::kLanes, std::vector<double>(doubles));
  for (std::size_t l = 0; l < pq::kLanes; ++l) {
    for (double &x : signals[l]) x = (rng.uniform() - 0.5) * static_cast<double>(l + 1);
  }
  // One lane of exact zeros with a single impulse, as a silent band gives.
  std::fill(signals[2].begin(), signals[2].end(), 0.0);
  // The impulse sits in element 0, which is the real part of point 0 when the signal is read as
  // complex.
  signals[2][0] = 1.0;
  return signals;
}

TEST_P(FftLanes, EveryLaneEqualsTheScalarTransform) {
  const auto [c, allow_avx2] = GetParam();
  // Only the AVX2 parameter is skipped; the baseline one runs on every processor.
  if (allow_avx2 && !pq::fft_lanes_use_avx2()) GTEST_SKIP() << "no AVX2 on this processor";
  const std::size_t n = c.length;
  // Doubles per lane: a complex length of 512 takes 1024, a real one 512.
  const std::size_t doubles = c.complex ? 2 * n : n;
  for (bool forward : {true, false}) {
    const double scale = forward ? 1.0 : 1.0 / static_cast<double>(n);
    // The bool adds 1 to the seed, so length 512 uses seed 513 forward and 512 backward.
    std::vector<std::vector<double>> scalar = lane_signals(doubles, n + forward);

    // Interleave into lanes: complex point j as {re x4, im x4}, real sample j as {x x4}.
    pq::owned_array<double> lanes_memory = pq::allocate_lanes_array(pq::kLanes * doubles);
    ASSERT_NE(lanes_memory, nullptr);
    double *lanes = lanes_memory.get();
    for (std::size_t l = 0; l < pq::kLanes; ++l) {
      for (std::size_t j = 0; j < n; ++j) {
        if (c.complex) {
          // For point j = 3 in lane l = 2, the real part goes to index 26 and the imaginary part
          // to 30.
          lanes[8 * j + l] = scalar[l][2 * j];
          lanes[8 * j + 4 + l] = scalar[l][2 * j + 1];
        } else {
          // Real sample j = 3 of lane 2 goes to index 14.
          lanes[4 * j + l] = scalar[l][j];
        }
      }
    }

    if (c.complex) {
      pq::cfft_plan plan = pq::make_cfft_plan(n);
      pq::cfft_lanes_plan lanes_plan = pq::make_cfft_lanes_plan(n, allow_avx2);
      ASSERT_NE(plan, nullptr);
      ASSERT_NE(lanes_plan, nullptr);
      for (auto &signal : scalar) {
        // After this loop the signals hold the expected output.
        ASSERT_EQ((forward ? pq::cfft_forward : pq::cfft_backward)(plan, signal.data(), scale),
                  PQ_OK);
      }
      ASSERT_EQ(
          (forward ? pq::cfft_forward_lanes : pq::cfft_backward_lanes)(lanes_plan, lanes, scale),
          PQ_OK);
      // Plans are raw handles released by hand, while the lane buffer frees itself at the end of
      // each direction.
      pq::destroy_cfft_plan(plan);
      pq::destroy_cfft_lanes_plan(lanes_plan);
    } else {
      pq::rfft_plan plan = pq::make_rfft_plan(n);
      pq::rfft_lanes_plan lanes_plan = pq::make_rfft_lanes_plan(n, allow_avx2);
      ASSERT_NE(plan, nullptr);
      ASSERT_NE(lanes_plan, nullptr);
      for (auto &signal : scalar) {
        ASSERT_EQ((forward ? pq::rfft_forward : pq::rfft_backward)(plan, signal.data(), scale),
                  PQ_OK);
      }
      ASSERT_EQ(
          (forward ? pq::rfft_forward_lanes : pq::rfft_backward_lanes)(lanes_plan, lanes, scale),
          PQ_OK);
      pq::destroy_rfft_plan(plan);
      pq::destroy_rfft_lanes_plan(lanes_plan);
    }

    // Each mismatch adds 1, so a direction reports one total instead of a failure per double.
    std::size_t differing = 0;
    for (std::size_t l = 0; l < pq::kLanes; ++l) {
      for (std::size_t j = 0; j < n; ++j) {
        if (c.complex) {
          differing += !same_bits(lanes[8 * j + l], scalar[l][2 * j]);
          differing += !same_bits(lanes[8 * j + 4 + l], scalar[l][2 * j + 1]);
        } else {
          differing += !same_bits(lanes[4 * j + l], scalar[l][j]);
        }
      }
    }
    EXPECT_EQ(differing, 0u) << (c.complex ? "complex " : "real ") << n
                             << (forward ? " forward" : " backward");
  }
}

// Eight lengths times two paths give 16 tests.
INSTANTIATE_TEST_SUITE_P(
    MetricLengths, FftLanes,
    ::testing::Combine(::testing::Values(Case{true, 512}, Case{true, 9600}, Case{true, 12000},
                                         Case{true, 16384}, Case{false, 2048}, Case{false, 4096},
                                         Case{false, 8192}, Case{false, 16384}),
                       ::testing::Bool()),
    [](const auto &info) {
      // Builds names such as complex512_avx2, which must be unique within the suite.
      const Case c = std::get<0>(info.param);
      return std::string(c.complex ? "complex" : "real") + std::to_string(c.length) +
             (std::get<1>(info.param) ? "_avx2" : "_baseline");
    });

TEST(FftLanes, RefusesNullAndZeroLength) {
  EXPECT_EQ(pq::make_cfft_lanes_plan(0), nullptr);
  EXPECT_EQ(pq::make_rfft_lanes_plan(0), nullptr);
  std::vector<double> data(8);
  EXPECT_EQ(pq::cfft_forward_lanes(nullptr, data.data(), 1.0), PQ_ERR_NULL_POINTER);
  // A real length of 2 needs 8 doubles across the lanes, so the 16 allocated below leave room even
  // from an offset of one.
  pq::rfft_lanes_plan plan = pq::make_rfft_lanes_plan(2);
  EXPECT_EQ(pq::rfft_forward_lanes(plan, nullptr, 1.0), PQ_ERR_NULL_POINTER);
  pq::owned_array<double> aligned = pq::allocate_lanes_array(16);
  // Only the alignment is wrong here: the same plan and buffer succeed from the base pointer on
  // the next line.
  EXPECT_EQ(pq::rfft_forward_lanes(plan, aligned.get() + 1, 1.0), PQ_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(pq::rfft_forward_lanes(plan, aligned.get(), 1.0), PQ_OK);
  pq::destroy_rfft_lanes_plan(plan);
  // Destroying null has no result to check; the test passes if the calls return.
  pq::destroy_cfft_lanes_plan(nullptr);
  pq::destroy_rfft_lanes_plan(nullptr);
}

}  // namespace
