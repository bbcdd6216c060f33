/*
 * Pins down which sound fields and doubles the input checks accept, which status a signal gets,
 * and when a size product is refused. A signal that breaks several rules must report the first one
 * in the order pointer, length, sample rate, samples. The tests are independent of each other and
 * share only the two non-finite constants.
 */
#include "core/checks.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(Checks, SoundField) {
  EXPECT_TRUE(pq::is_valid_sound_field(PQ_FIELD_FREE));
  EXPECT_TRUE(pq::is_valid_sound_field(PQ_FIELD_DIFFUSE));
  for (int v : {-1, 2, INT32_MIN, INT32_MAX}) EXPECT_FALSE(pq::is_valid_sound_field(v)) << v;
}

TEST(Checks, FiniteDouble) {
  for (double x : {0.0, -0.0, DBL_MAX, -DBL_MAX, DBL_TRUE_MIN, -DBL_MIN, 1.0})
    EXPECT_TRUE(pq::is_finite_double(x)) << x;
  for (double x : {kNan, -kNan, kInf, -kInf}) EXPECT_FALSE(pq::is_finite_double(x)) << x;
}

TEST(Checks, SignalTestsInOrder) {
  std::vector<double> ten(10, 0.0);
  // The NaN sits at index 4, so a count of 10 includes it and a count of 4 stops just before it.
  ten[4] = kNan;
  struct Case {
    const double *signal;
    std::size_t count;
    int rate;
    pq_status expected;
  };
  const Case cases[] = {
      {nullptr, 0, 44100, PQ_ERR_NULL_POINTER},             // pointer first
      {ten.data(), 0, 44100, PQ_ERR_INPUT_TOO_SHORT},       // length before rate
      {ten.data(), 10, 44100, PQ_ERR_INVALID_SAMPLE_RATE},  // rate before samples
      {ten.data(), 10, 48000, PQ_ERR_NON_FINITE_INPUT},
      {ten.data(), 4, 48000, PQ_OK},  // never reads past count
  };
  for (const Case &c : cases) {
    EXPECT_EQ(pq::check_signal(c.signal, c.count, c.rate), c.expected) << c.count;
  }
}

TEST(Checks, TooLongSignalIsRefusedWithoutReading) {
  // A one-sample buffer with a huge count: reading any sample past the first
  // would fault under the sanitizers; the count alone must decide.
  const double one = 0.0;
  EXPECT_EQ(pq::check_signal(&one, PQ_MAX_SAMPLES + 1, 48000), PQ_ERR_SIZE_OVERFLOW);
}

TEST(Checks, FirstNonFiniteSampleEndsTheScan) {
  std::vector<double> x(100, 1.0);
  // First the bad sample comes last, so a scan that stops early would miss it; then it comes
  // first, with only finite values at the end.
  x.back() = kNan;
  EXPECT_EQ(pq::check_signal(x.data(), x.size(), 48000), PQ_ERR_NON_FINITE_INPUT);
  x.back() = 1.0;
  x[0] = kNan;
  x[1] = kInf;
  EXPECT_EQ(pq::check_signal(x.data(), x.size(), 48000), PQ_ERR_NON_FINITE_INPUT);
  x[0] = -kInf;
  EXPECT_EQ(pq::check_signal(x.data(), x.size(), 48000), PQ_ERR_NON_FINITE_INPUT);
}

TEST(Checks, SizeMultiplication) {
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  std::size_t out = 12345;
  EXPECT_TRUE(pq::checked_size_mul(kMax, 0, &out));
  EXPECT_EQ(out, 0u);
  EXPECT_TRUE(pq::checked_size_mul(0, kMax, &out));
  EXPECT_EQ(out, 0u);
  EXPECT_TRUE(pq::checked_size_mul(kMax, 1, &out));
  EXPECT_EQ(out, kMax);
  out = 777;
  EXPECT_FALSE(pq::checked_size_mul(std::size_t{1} << 32, std::size_t{1} << 32, &out));
  EXPECT_EQ(out, 777u);  // not written on failure
  // With a 64-bit size_t this is 2^63 * 2 = 2^64, one more than the maximum. One less in the first
  // factor gives 2^64 - 2, which fits.
  EXPECT_FALSE(pq::checked_size_mul(kMax / 2 + 1, 2, &out));
  EXPECT_TRUE(pq::checked_size_mul(kMax / 2, 2, &out));
  EXPECT_EQ(out, kMax - 1);
  EXPECT_FALSE(pq::checked_size_mul(1, 1, nullptr));
}

}  // namespace
