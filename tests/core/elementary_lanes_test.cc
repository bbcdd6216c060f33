// The lane forms of the elementary functions give, lane by lane, the scalar
// function's bits, for random vectors over the library's ranges and the
// whole double range, special values included.
#include <gtest/gtest.h>

#include <random>

#include "core/elementary.h"
#include "elementary_table.h"

namespace {

using pq_test::arguments;
using pq_test::elementary_row;
using pq_test::same_result;

const elementary_row &row_named(const char *name) {
  for (const elementary_row &row : pq_test::elementary_rows()) {
    if (std::string(row.name) == name) return row;
  }
  throw std::runtime_error(name);
}

// Four arguments from the row's ranges (library, whole, special), a range
// per lane, so that a vector mixes scales as the hot loops can.
void draw_lanes(const elementary_row &row, std::mt19937_64 &rng, double *x, double *y) {
  const auto &specials = pq_test::special_values();
  for (std::size_t lane = 0; lane < pq::kLanes; ++lane) {
    const std::size_t pick = rng() % (row.library_ranges.size() + row.whole_ranges.size() + 1);
    arguments a;
    if (pick < row.library_ranges.size()) {
      a = row.library_ranges[pick].draw(rng);
    } else if (pick < row.library_ranges.size() + row.whole_ranges.size()) {
      a = row.whole_ranges[pick - row.library_ranges.size()].draw(rng);
    } else {
      a = {specials[rng() % specials.size()], specials[rng() % specials.size()]};
    }
    x[lane] = a.x;
    y[lane] = a.y;
  }
}

constexpr int kVectors = 20000;

TEST(ElementaryLanes, ExpLanesEqualScalar) {
  std::mt19937_64 rng(1);
  double x[pq::kLanes], y[pq::kLanes], out[pq::kLanes];
  for (int i = 0; i < kVectors; ++i) {
    draw_lanes(row_named("exp"), rng, x, y);
    pq::cr_exp_lanes(x, out);
    for (std::size_t l = 0; l < pq::kLanes; ++l) {
      ASSERT_TRUE(same_result(out[l], pq::cr_exp(x[l]))) << std::hexfloat << x[l];
    }
  }
}

TEST(ElementaryLanes, Log10LanesEqualScalar) {
  std::mt19937_64 rng(2);
  double x[pq::kLanes], y[pq::kLanes], out[pq::kLanes];
  for (int i = 0; i < kVectors; ++i) {
    draw_lanes(row_named("log10"), rng, x, y);
    pq::cr_log10_lanes(x, out);
    for (std::size_t l = 0; l < pq::kLanes; ++l) {
      ASSERT_TRUE(same_result(out[l], pq::cr_log10(x[l]))) << std::hexfloat << x[l];
    }
  }
}

TEST(ElementaryLanes, PowLanesEqualScalar) {
  std::mt19937_64 rng(3);
  double x[pq::kLanes], y[pq::kLanes], out[pq::kLanes];
  for (int i = 0; i < kVectors; ++i) {
    draw_lanes(row_named("pow"), rng, x, y);
    pq::cr_pow_lanes(x, y, out);
    for (std::size_t l = 0; l < pq::kLanes; ++l) {
      ASSERT_TRUE(same_result(out[l], pq::cr_pow(x[l], y[l])))
          << std::hexfloat << x[l] << " " << y[l];
    }
  }
}

}  // namespace

TEST(ElementaryLanes, HypotLanesEqualScalar) {
  std::mt19937_64 rng(4);
  double x[pq::kLanes], y[pq::kLanes], out[pq::kLanes];
  for (int i = 0; i < kVectors; ++i) {
    draw_lanes(row_named("hypot"), rng, x, y);
    pq::cr_hypot_lanes(x, y, out);
    for (std::size_t l = 0; l < pq::kLanes; ++l) {
      ASSERT_TRUE(same_result(out[l], pq::cr_hypot(x[l], y[l])))
          << std::hexfloat << x[l] << " " << y[l];
    }
  }
  // The result may overwrite an operand.
  double a[pq::kLanes] = {3.0, 0.0, 1e300, -5.0};
  const double b[pq::kLanes] = {4.0, -0.0, 1e300, 12.0};
  pq::cr_hypot_lanes(a, b, a);
  EXPECT_EQ(a[0], 5.0);
  EXPECT_EQ(a[3], 13.0);
  EXPECT_TRUE(same_result(a[2], pq::cr_hypot(1e300, 1e300)));
  EXPECT_TRUE(same_result(a[1], 0.0));
}
