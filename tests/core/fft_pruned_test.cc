// Pruned complex transforms against the full ones: every kept output must
// have the bits of the full transform's (memcmp of the doubles), forward and
// backward with their scales, on the scalar path and on both lane paths,
// for the prunings the metrics run and for lengths whose passes cover every
// radix the pruned passes implement.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "core/fft.h"
#include "core/fft_pruned_complex.h"
#include "core/owned.h"
#include "test_signals.h"

namespace {

using slot_rule = std::function<bool(std::size_t)>;

struct Case {
  const char *name;
  std::size_t length;
  slot_rule kept;     // outputs wanted
  slot_rule nonzero;  // inputs that may be nonzero
};

bool all(std::size_t) { return true; }

// What the metrics prune: the roughness envelope reads every 32nd point of
// the analytic signal, whose negative frequencies are zero; the modulation
// spectrum of Daniel-Weber needs bins 2 to 128, and its weighted inverse has
// only those as inputs.
const Case kCases[] = {
    {"EnvelopeOfAnalyticSignal", 16384, [](std::size_t s) { return s % 32 == 0; }, all},
    {"EnvelopeOfOneSidedSignal", 16384, [](std::size_t s) { return s % 32 == 0; },
     [](std::size_t s) { return s <= 8192; }},
    {"ModulationBins", 9600, [](std::size_t s) { return s >= 2 && s <= 128; }, all},
    {"WeightedModulation", 9600, all, [](std::size_t s) { return s >= 2 && s <= 128; }},
    // Radices 4, 3, 5 with an odd pass count and a scattered pruning.
    {"Radices435", 60, [](std::size_t s) { return s % 7 == 3; },
     [](std::size_t s) { return s % 5 != 1; }},
    {"Radices235", 30, [](std::size_t s) { return s < 4; }, [](std::size_t s) { return s > 20; }},
    {"Radices888", 512, [](std::size_t s) { return s % 3 == 0; },
     [](std::size_t s) { return s < 40; }},
    {"OnePoint", 1, all, all},
    // An upper half of zeros into the first pass of every radix (2; 4; 3;
    // 5; 8 with one butterfly reading a nonzero upper input), which the
    // pruned passes take as the constant +0.
    {"UpperZeroRadix2", 30, all, [](std::size_t s) { return s < 15; }},
    {"UpperZeroRadix4", 60, [](std::size_t s) { return s % 7 == 3; },
     [](std::size_t s) { return s < 30; }},
    {"UpperZeroRadix3", 45, all, [](std::size_t s) { return s < 15; }},
    {"UpperZeroRadix5", 25, all, [](std::size_t s) { return s < 10 || s == 13; }},
    {"UpperZeroRadix8", 512, all, [](std::size_t s) { return s <= 256; }},
    // The roughness blocks' forward transform: nothing pruned, five passes.
    {"Unpruned", 16384, all, all},
};

// The filled paths run the forward transforms through
// cfft_pruned_forward_lanes_filled, which starts from the array it fills.
enum class Path { scalar, avx2_lanes, baseline_lanes, avx2_filled, baseline_filled };

bool on_avx2(Path path) { return path == Path::avx2_lanes || path == Path::avx2_filled; }

// The lane layout of four signals: a fill for the filled transforms.
struct lane_points {
  const std::vector<std::vector<double>> *signals;
  std::size_t length;
};
void fill_lanes(const void *context, double *lanes) {
  const lane_points &p = *static_cast<const lane_points *>(context);
  for (std::size_t l = 0; l < pq::kLanes; ++l) {
    for (std::size_t j = 0; j < p.length; ++j) {
      lanes[8 * j + l] = (*p.signals)[l][2 * j];
      lanes[8 * j + 4 + l] = (*p.signals)[l][2 * j + 1];
    }
  }
}

// Inputs of lane l: random values, real ones with exact zeros of both signs
// (as the analytic signal and the envelopes give), an impulse, and zeros of
// both signs only, whose transform is all zeros with signs that both the
// skipped and the kept butterflies decide; +0 outside the nonzero set, as
// the full transform reads it (the pruned one gets garbage there, unread).
std::vector<double> signal(const Case &c, std::size_t kind, std::size_t seed) {
  pq_test::Random rng(seed);
  std::vector<double> x(2 * c.length, 0.0);
  for (std::size_t s = 0; s < c.length; ++s) {
    if (!c.nonzero(s)) continue;
    const double re = rng.uniform() - 0.5;
    const double im = rng.uniform() - 0.5;
    if (kind == 0) {
      x[2 * s] = re;
      x[2 * s + 1] = im;
    } else if (kind == 1) {
      x[2 * s] = s % 11 == 0 ? (s % 2 == 0 ? 0.0 : -0.0) : re;
      x[2 * s + 1] = s % 13 == 0 ? -0.0 : 0.0;
    } else if (kind == 3) {
      x[2 * s] = re < 0.0 ? -0.0 : 0.0;
      x[2 * s + 1] = im < 0.0 ? -0.0 : 0.0;
    }
  }
  if (kind == 2) {
    for (std::size_t s = c.length; s-- > 0;) {
      if (c.nonzero(s)) {
        x[2 * s] = 1.0;
        break;
      }
    }
  }
  return x;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class FftPruned : public ::testing::TestWithParam<std::tuple<std::size_t, Path>> {};

TEST_P(FftPruned, KeptOutputsHaveTheBitsOfTheFullTransform) {
  const Case &c = kCases[std::get<0>(GetParam())];
  const Path path = std::get<1>(GetParam());
  if (on_avx2(path) && !pq::fft_lanes_use_avx2()) GTEST_SKIP() << "no AVX2";
  const std::size_t n = c.length;
  bool kept[16384];
  bool nonzero[16384];
  for (std::size_t s = 0; s < n; ++s) {
    kept[s] = c.kept(s);
    nonzero[s] = c.nonzero(s);
  }
  pq::owned_cfft_plan full(pq::make_cfft_plan(n));
  ASSERT_TRUE(full);
  pq::owned_array<double> lanes_memory = pq::allocate_lanes_array(8 * n);
  ASSERT_NE(lanes_memory, nullptr);
  double *lanes = lanes_memory.get();

  // Every kind of plan: the plain one; the one whose first pass takes an
  // upper half of inputs outside the nonzero set as the constant +0; and
  // the one for real inputs, whose imaginary parts it takes as +0.
  for (const auto make_plan : {pq::make_cfft_pruned_plan, pq::make_cfft_pruned_plan_upper_zero,
                               pq::make_cfft_pruned_plan_real_input})
    for (const bool forward : {true, false}) {
      const bool real = make_plan == pq::make_cfft_pruned_plan_real_input;
      pq::owned_cfft_pruned_plan pruned(make_plan(n, kept, nonzero, on_avx2(path)));
      ASSERT_TRUE(pruned);
      const double scale = forward ? 1.0 : 1.0 / static_cast<double>(n);
      // Four signals, one per lane; the scalar path runs them one by one.
      std::vector<std::vector<double>> expected, got;
      for (std::size_t l = 0; l < pq::kLanes; ++l) {
        expected.push_back(signal(c, l, n + l + 7 * forward));
        // A real signal: +0 in every imaginary part, garbage in the
        // pruned plan's (which a plan of one point copies).
        for (std::size_t s = 0; real && s < n; ++s) expected[l][2 * s + 1] = 0.0;
        got.push_back(expected.back());
        for (std::size_t s = 0; real && n > 1 && s < n; ++s) got[l][2 * s + 1] = -54321.0;
        // Inputs outside the nonzero set are never read: garbage there.
        for (std::size_t s = 0; s < n; ++s) {
          if (!nonzero[s]) got[l][2 * s] = got[l][2 * s + 1] = -12345.0;
        }
        ASSERT_EQ(
            (forward ? pq::cfft_forward : pq::cfft_backward)(full.get(), expected[l].data(), scale),
            PQ_OK);
      }
      if (path == Path::scalar) {
        for (std::vector<double> &x : got) {
          ASSERT_EQ((forward ? pq::cfft_pruned_forward : pq::cfft_pruned_backward)(pruned.get(),
                                                                                   x.data(), scale),
                    PQ_OK);
        }
      } else {
        const lane_points points{&got, n};
        if (forward && (path == Path::avx2_filled || path == Path::baseline_filled)) {
          // Garbage where the results go: the transform starts elsewhere.
          std::fill(lanes, lanes + 8 * n, -12345.0);
          ASSERT_EQ(
              pq::cfft_pruned_forward_lanes_filled(pruned.get(), fill_lanes, &points, lanes, scale),
              PQ_OK);
        } else {
          fill_lanes(&points, lanes);
          ASSERT_EQ((forward ? pq::cfft_pruned_forward_lanes : pq::cfft_pruned_backward_lanes)(
                        pruned.get(), lanes, scale),
                    PQ_OK);
        }
        for (std::size_t l = 0; l < pq::kLanes; ++l) {
          for (std::size_t j = 0; j < n; ++j) {
            got[l][2 * j] = lanes[8 * j + l];
            got[l][2 * j + 1] = lanes[8 * j + 4 + l];
          }
        }
      }
      std::size_t differing = 0;
      std::size_t compared = 0;
      for (std::size_t l = 0; l < pq::kLanes; ++l) {
        for (std::size_t s = 0; s < n; ++s) {
          if (!kept[s]) continue;
          differing += !same_bits(got[l][2 * s], expected[l][2 * s]);
          differing += !same_bits(got[l][2 * s + 1], expected[l][2 * s + 1]);
          compared += 2;
        }
      }
      EXPECT_GT(compared, 0u);
      EXPECT_EQ(differing, 0u) << c.name << (forward ? " forward" : " backward")
                               << (make_plan == pq::make_cfft_pruned_plan_upper_zero ? " upper zero"
                                   : real                                            ? " real"
                                                                                     : "");
    }
}

std::string path_name(Path path) {
  switch (path) {
    case Path::scalar:
      return "scalar";
    case Path::avx2_lanes:
      return "avx2";
    case Path::baseline_lanes:
      return "baseline";
    case Path::avx2_filled:
      return "avx2_filled";
    default:
      return "baseline_filled";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Prunings, FftPruned,
    ::testing::Combine(::testing::Range<std::size_t>(0, sizeof kCases / sizeof kCases[0]),
                       ::testing::Values(Path::scalar, Path::avx2_lanes, Path::baseline_lanes,
                                         Path::avx2_filled, Path::baseline_filled)),
    [](const auto &info) {
      return std::string(kCases[std::get<0>(info.param)].name) + "_" +
             path_name(std::get<1>(info.param));
    });

// Pruning skips work: the envelope needs a small share of the butterflies,
// an unpruned plan runs all of them.
TEST(FftPruned, RunsOnlyTheButterfliesThatMatter) {
  bool kept[16384];
  for (std::size_t s = 0; s < 16384; ++s) kept[s] = s % 32 == 0;
  pq::owned_cfft_pruned_plan envelope(pq::make_cfft_pruned_plan(16384, kept, nullptr));
  pq::owned_cfft_pruned_plan unpruned(pq::make_cfft_pruned_plan(16384, nullptr, nullptr));
  ASSERT_TRUE(envelope && unpruned);
  // 16384 = 8^4 4: four radix-8 passes of 2048 butterflies, one radix-4 of 4096.
  EXPECT_EQ(pq::cfft_pruned_full_butterflies(envelope.get()), 4 * 2048u + 4096u);
  EXPECT_EQ(pq::cfft_pruned_butterflies(unpruned.get()), 4 * 2048u + 4096u);
  EXPECT_LT(pq::cfft_pruned_butterflies(envelope.get()), 4 * 2048u + 4096u);
}

TEST(FftPruned, RefusesWhatItCannotRun) {
  EXPECT_EQ(pq::make_cfft_pruned_plan(0, nullptr, nullptr), nullptr);
  EXPECT_EQ(pq::make_cfft_pruned_plan(7 * 64, nullptr, nullptr), nullptr);  // radix 7
  std::vector<double> data(16);
  EXPECT_EQ(pq::cfft_pruned_forward(nullptr, data.data(), 1.0), PQ_ERR_NULL_POINTER);
  EXPECT_EQ(pq::cfft_pruned_backward_lanes(nullptr, data.data(), 1.0), PQ_ERR_NULL_POINTER);
  pq::owned_cfft_pruned_plan plan(pq::make_cfft_pruned_plan(2, nullptr, nullptr));
  ASSERT_NE(plan, nullptr);
  pq::owned_array<double> aligned = pq::allocate_lanes_array(24);
  EXPECT_EQ(pq::cfft_pruned_forward_lanes(plan.get(), aligned.get() + 1, 1.0),
            PQ_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(pq::cfft_pruned_forward(nullptr, nullptr, 1.0), PQ_ERR_NULL_POINTER);
  EXPECT_EQ(pq::cfft_pruned_forward_lanes_filled(plan.get(), nullptr, nullptr, aligned.get(), 1.0),
            PQ_ERR_NULL_POINTER);
  EXPECT_EQ(pq::cfft_pruned_forward_lanes_filled(
                plan.get(), [](const void *, double *) {}, nullptr, aligned.get() + 1, 1.0),
            PQ_ERR_INVALID_ARGUMENT);
}

}  // namespace
