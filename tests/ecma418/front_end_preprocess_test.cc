/*
 * Checks the one-shot pre-processor: output length, refusal statuses, fade-in, ear filter and
 * overflow. Most tests call run, which passes a signal to pq::ecma_preprocess and keeps the
 * status, buffer and count in a preprocessed struct that frees the buffer when it goes out of
 * scope. The status test calls the function directly, because it needs output variables holding
 * junk beforehand and null output pointers. Samples are read only after the status has been
 * asserted, as a failed call leaves the buffer null.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "ecma418/front_end.h"
#include "ecma418/front_end_whole.h"
#include "test_signals.h"

namespace {

constexpr std::size_t kSizeMax = std::numeric_limits<std::size_t>::max();

// Owns the buffer that ecma_preprocess hands to its caller. Use each instance for one run and do
// not copy it: a copy would share data and both destructors would free it. After a failure data is
// null, which std::free accepts.
struct preprocessed {
  pq_status status = -1;
  double *data = nullptr;
  std::size_t count = 0;
  ~preprocessed() { std::free(data); }
};

void run(preprocessed &p, const double *signal, std::size_t count, std::size_t lead,
         std::size_t hop, int pad, int field) {
  p.status = pq::ecma_preprocess(signal, count, lead, hop, pad, field, &p.data, &p.count);
}

// With pad set, count + lead is rounded up to whole hops and the lead is added again: 240 + 8192 =
// 8432 takes 5 hops of 2048, so the total is 8192 + 10240 = 18432. Without pad the total is just
// count + lead.
TEST(EcmaPreprocess, LengthsOfTheTwoCallers) {
  struct length_case {
    std::size_t count, lead, hop;
    int pad;
    std::size_t total;
  };
  const length_case cases[] = {
      {14592, 8192, 2048, 1, 32768},  // 8192 + 2048 * 12
      {14591, 8192, 2048, 1, 32768},
      {14337, 8192, 2048, 1, 32768},  // 22529 rounds up to 12 hops
      {14336, 8192, 2048, 1, 30720},  // 22528 = 11 hops exactly
      {240, 8192, 2048, 1, 8192 + 2048 * 5},
      {15360, 16384, 4096, 0, 15360 + 16384},
      {20000, 16384, 4096, 0, 20000 + 16384},
  };
  for (const length_case &c : cases) {
    const std::vector<double> x(c.count, 0.0);
    preprocessed p;
    run(p, x.data(), c.count, c.lead, c.hop, c.pad, PQ_FIELD_FREE);
    EXPECT_EQ(p.status, PQ_OK) << c.count;
    EXPECT_EQ(p.count, c.total) << c.count;
    // The zero tail is never shorter than the lead.
    if (c.pad != 0) {
      EXPECT_GE(p.count - c.count, 2 * c.lead);
    }
  }
}

// Rows with two faults pin the order: a null signal that is also short or overflowing reports the
// length problem, so the lengths are judged before the pointer and the pointer before the samples.
TEST(EcmaPreprocess, StatusesInTheOrderOfTheirChecks) {
  const std::vector<double> x(300, 0.01);
  std::vector<double> bad = x;
  bad[299] = std::numeric_limits<double>::quiet_NaN();
  struct status_case {
    const char *what;
    const double *signal;
    std::size_t count, lead, hop;
    int pad, field;
    pq_status status;
  };
  // The 2^60 row claims far more samples than x holds, so it must be refused before any are read.
  // Its total is exactly 2^60, one above the limit, without wrapping. In the row before it, count
  // + lead rounds up to 2^64 - 4096 and only adding the second lead wraps.
  const status_case cases[] = {
      {"field 2", x.data(), 300, 8192, 2048, 1, 2, PQ_ERR_INVALID_ARGUMENT},
      {"field -1 before lead", x.data(), 300, 1, 1, 1, -1, PQ_ERR_INVALID_ARGUMENT},
      {"lead 1, hop 1", x.data(), 300, 1, 1, 0, 0, PQ_ERR_INVALID_ARGUMENT},
      {"hop 0", x.data(), 300, 8192, 0, 0, 0, PQ_ERR_INVALID_ARGUMENT},
      {"lead below hop", x.data(), 300, 2048, 4096, 0, 0, PQ_ERR_INVALID_ARGUMENT},
      {"239 samples", x.data(), 239, 8192, 2048, 1, 0, PQ_ERR_INPUT_TOO_SHORT},
      {"null and short", nullptr, 239, 8192, 2048, 1, 0, PQ_ERR_INPUT_TOO_SHORT},
      {"count + lead wraps", nullptr, kSizeMax - 10, 8192, 2048, 0, 0, PQ_ERR_SIZE_OVERFLOW},
      {"padding wraps", nullptr, kSizeMax - 9000, 8192, 2048, 1, 0, PQ_ERR_SIZE_OVERFLOW},
      {"lead + padded wraps", nullptr, kSizeMax - 8192 - 4096, 8192, 2048, 1, 0,
       PQ_ERR_SIZE_OVERFLOW},
      {"total above 2^60 - 1", x.data(), (std::size_t{1} << 60) - 16384, 16384, 4096, 0, 0,
       PQ_ERR_SIZE_OVERFLOW},
      {"null signal", nullptr, 300, 8192, 2048, 1, 0, PQ_ERR_NULL_POINTER},
      {"NaN sample", bad.data(), 300, 8192, 2048, 1, 1, PQ_ERR_NON_FINITE_INPUT},
  };
  for (const status_case &c : cases) {
    // Both outputs start with junk, so the checks below prove that a refused call resets them.
    double sentinel = 0.0;
    double *out = &sentinel;
    std::size_t out_count = 77;
    EXPECT_EQ(
        pq::ecma_preprocess(c.signal, c.count, c.lead, c.hop, c.pad, c.field, &out, &out_count),
        c.status)
        << c.what;
    EXPECT_EQ(out, nullptr) << c.what;
    EXPECT_EQ(out_count, 0u) << c.what;
  }
  std::size_t out_count = 0;
  double *out = nullptr;
  EXPECT_EQ(pq::ecma_preprocess(x.data(), 300, 8192, 2048, 1, 0, nullptr, &out_count),
            PQ_ERR_NULL_POINTER);
  EXPECT_EQ(pq::ecma_preprocess(x.data(), 300, 8192, 2048, 1, 0, &out, nullptr),
            PQ_ERR_NULL_POINTER);
}

TEST(EcmaPreprocess, LeadStaysZeroAndFirstFilteredSampleIsZero) {
  const std::vector<double> x = pq_test::white_noise(80.0, 4000, 3);
  for (int field : {PQ_FIELD_FREE, PQ_FIELD_DIFFUSE}) {
    preprocessed p;
    run(p, x.data(), x.size(), 8192, 2048, 1, field);
    ASSERT_EQ(p.status, PQ_OK);
    // The bound includes index 8192, the first signal sample, because its fade weight is 0.
    for (std::size_t i = 0; i <= 8192; ++i) ASSERT_EQ(p.data[i], 0.0) << field << " " << i;
    EXPECT_NE(p.data[8193], 0.0);
    // The filter rings on into the zero tail.
    EXPECT_NE(p.data[8192 + x.size()], 0.0);
  }
}

TEST(EcmaPreprocess, ZerosGiveZeros) {
  const std::vector<double> x(5000, 0.0);
  preprocessed p;
  run(p, x.data(), x.size(), 16384, 4096, 0, PQ_FIELD_DIFFUSE);
  ASSERT_EQ(p.status, PQ_OK);
  for (std::size_t i = 0; i < p.count; ++i) ASSERT_EQ(p.data[i], 0.0) << i;
}

TEST(EcmaPreprocess, FadeInRaisesTheFirstFiveMilliseconds) {
  // A signal that is zero except for one impulse: before the fade ends the
  // filtered impulse is scaled by the fade weight, after it by 1.
  const std::size_t count = 2000;
  // The fade lasts 240 samples (5 ms at 48 kHz), so the impulse at 1000 is past it and the one at
  // 120 is halfway through.
  const std::size_t lead = 4096;
  std::vector<double> late(count, 0.0), early(count, 0.0);
  late[1000] = 1.0;
  early[120] = 1.0;  // weight 0.5 - 0.5 cos(pi / 2) = 0.5
  preprocessed a, b;
  run(a, late.data(), count, lead, 2048, 0, PQ_FIELD_FREE);
  run(b, early.data(), count, lead, 2048, 0, PQ_FIELD_FREE);
  ASSERT_EQ(a.status, PQ_OK);
  ASSERT_EQ(b.status, PQ_OK);
  double peak = 0.0;
  for (std::size_t n = 0; n < 500; ++n) peak = std::fmax(peak, std::fabs(a.data[lead + 1000 + n]));
  for (std::size_t n = 0; n < 500; ++n) {
    // The tolerance is scaled by the peak of the response, so samples near a zero crossing need no
    // relative accuracy of their own.
    EXPECT_NEAR(b.data[lead + 120 + n], 0.5 * a.data[lead + 1000 + n], 1e-12 * peak) << n;
  }
  // Sample 0 is always faded to nothing.
  std::vector<double> first(count, 0.0);
  first[0] = 1.0;
  preprocessed c;
  run(c, first.data(), count, lead, 2048, 0, PQ_FIELD_FREE);
  ASSERT_EQ(c.status, PQ_OK);
  for (std::size_t i = 0; i < c.count; ++i) ASSERT_EQ(c.data[i], 0.0);
}

TEST(EcmaPreprocess, EarFilterIsLinearAndTheFieldsDiffer) {
  const std::vector<double> x = pq_test::pink_noise(70.0, 3000, 5);
  std::vector<double> x4(x.size());
  // A power of two changes only the exponent, so each rounding in the filter falls the same way
  // and equality can be exact; a factor such as 3 would need a tolerance.
  for (std::size_t i = 0; i < x.size(); ++i) x4[i] = 4.0 * x[i];
  preprocessed p, p4, d;
  run(p, x.data(), x.size(), 2048, 2048, 0, PQ_FIELD_FREE);
  run(p4, x4.data(), x.size(), 2048, 2048, 0, PQ_FIELD_FREE);
  run(d, x.data(), x.size(), 2048, 2048, 0, PQ_FIELD_DIFFUSE);
  ASSERT_EQ(p.status, PQ_OK);
  ASSERT_EQ(p4.status, PQ_OK);
  ASSERT_EQ(d.status, PQ_OK);
  bool differ = false;
  for (std::size_t i = 0; i < p.count; ++i) {
    ASSERT_EQ(p4.data[i], 4.0 * p.data[i]) << i;  // scaling by 4 is exact
    // One differing sample is enough, since the fields agree at least through the zero lead.
    differ = differ || d.data[i] != p.data[i];
  }
  EXPECT_TRUE(differ);
}

TEST(EcmaPreprocess, OverflowingFilterReportsNumericalFailure) {
  // The largest double is still finite, so the input passes the non-finite check and the failure
  // arises in the filter.
  std::vector<double> x(1000, std::numeric_limits<double>::max());
  preprocessed p;
  run(p, x.data(), x.size(), 2048, 2048, 0, PQ_FIELD_FREE);
  EXPECT_EQ(p.status, PQ_ERR_NUMERICAL);
  EXPECT_EQ(p.data, nullptr);
  EXPECT_EQ(p.count, 0u);
}

}  // namespace
