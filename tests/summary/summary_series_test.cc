// Percentiles and the ECMA-418-2 single values: physical and mathematical
// anchors, and the same bits as the rules the reports used before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

#include "frozen_report_rules.h"
#include "psyquant.h"
#include "test_signals.h"

namespace {

// Tests the functions that reduce a series to single values: percentiles, tonality and roughness
// per frame, and their representative values over time. Random series go through the library and
// through the rules in the frozen namespace, and the results must agree bit for bit. Small series
// with answers known by hand pin the ranks, the skipped opening frames and the tonality floor. In
// the ECMA tests the data flows from 53 band values per frame to one value per frame and then to
// one value per signal. The random generators have fixed seeds, so a failure can be repeated.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Comparing bytes tells -0 from +0, which == treats as equal, and lets a NaN match a NaN of the
// same bits.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

double percentile_of(const std::vector<double> &v, double p) {
  // Starts as NaN, which equals nothing, so a call that wrote no result cannot pass a later
  // EXPECT_EQ.
  double r = kNaN;
  EXPECT_EQ(pq_percentiles(v.data(), v.size(), &p, 1, &r), PQ_OK);
  return r;
}

// Series with few distinct values (ties), a wide spread, and signed zeros.
std::vector<double> random_series(pq_test::Random &random, std::size_t n, bool with_ties) {
  std::vector<double> v(n);
  for (double &x : v) {
    // With ties there are eight possible values, 0 to 1.75 in steps of 0.25, so a series longer
    // than eight must repeat some. Without ties the values spread from -5 to 35.
    x = with_ties ? std::floor(8.0 * random.uniform()) * 0.25 : 40.0 * random.uniform() - 5.0;
  }
  return v;
}

TEST(Percentiles, OfARampAreExact) {
  // 0, 1, ..., 100: the p-th percentile is p; between ranks it interpolates.
  std::vector<double> ramp(101);
  // Filled in descending order, so the function has to order the values itself.
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<double>(100 - i);
  for (const double p : {0.0, 5.0, 10.0, 50.0, 90.0, 95.0, 100.0}) {
    EXPECT_EQ(percentile_of(ramp, p), p);
  }
  // The rank is p / 100 times (n - 1): 0.25 * 1 = 0.25, a quarter of the way from 0 to 10. A
  // single value has rank 0 for every p.
  EXPECT_EQ(percentile_of({0.0, 10.0}, 25.0), 2.5);
  EXPECT_EQ(percentile_of({3.0}, 90.0), 3.0);
  // N5 is exceeded 5 % of the time: the 95th percentile.
  const double percents[] = {5.0, 10.0, 50.0};
  double exceeded[3] = {};
  ASSERT_EQ(pq_exceeded_values(ramp.data(), ramp.size(), percents, 3, exceeded), PQ_OK);
  EXPECT_EQ(exceeded[0], 95.0);
  EXPECT_EQ(exceeded[1], 90.0);
  EXPECT_EQ(exceeded[2], 50.0);
}

TEST(Percentiles, GiveTheBitsOfTheReportRules) {
  pq_test::Random random(11);
  const double percents[] = {0.0, 5.0, 10.0, 33.3, 50.0, 90.0, 95.0, 99.9, 100.0};
  constexpr std::size_t kPercents = sizeof percents / sizeof percents[0];
  // The lengths start at the shortest legal series. With 17 values, 33.3 % falls at rank 0.333 *
  // 16 = 5.328, so the interpolation has to round alike too.
  for (const std::size_t n : {1u, 2u, 3u, 17u, 1000u, 4097u}) {
    for (const bool ties : {false, true}) {
      const std::vector<double> v = random_series(random, n, ties);
      double got[kPercents], exceeded[kPercents];
      ASSERT_EQ(pq_percentiles(v.data(), n, percents, kPercents, got), PQ_OK);
      ASSERT_EQ(pq_exceeded_values(v.data(), n, percents, kPercents, exceeded), PQ_OK);
      for (std::size_t i = 0; i < kPercents; ++i) {
        // One library call answers all nine percents, while the frozen rule is asked for one at a
        // time; sharing the work between percents must not change a bit.
        EXPECT_TRUE(same_bits(got[i], frozen::percentile(v, percents[i])))
            << n << " values, p " << percents[i];
        EXPECT_TRUE(same_bits(exceeded[i], frozen::exceeded_percent_of_time(v, percents[i])))
            << n << " values, p " << percents[i];
      }
    }
  }
}

// -0 and +0 compare equal, so only the tie rule decides which one a
// percentile of zeros reads: tied values keep the series' order, whatever
// the length (a long series is not sorted by insertion).
TEST(Percentiles, TiedZerosKeepTheOrderOfTheSeries) {
  for (const std::size_t half : {std::size_t{3}, std::size_t{40}}) {
    std::vector<double> series(half, -0.0);
    series.insert(series.end(), half, 0.0);
    const double percents[] = {0.0, 100.0};
    // Preset to a positive non-zero number, so the sign bit seen for the first result must have
    // been written by the call.
    double results[2] = {1.0, 1.0};
    ASSERT_EQ(pq_percentiles(series.data(), series.size(), percents, 2, results), PQ_OK);
    EXPECT_TRUE(std::signbit(results[0])) << half;
    EXPECT_FALSE(std::signbit(results[1])) << half;
    // Sorting by sign would also have passed the checks above. Reversed, the series starts with +0
    // and ends with -0, and percents 0 and 100 must follow it.
    std::reverse(series.begin(), series.end());
    ASSERT_EQ(pq_percentiles(series.data(), series.size(), percents, 2, results), PQ_OK);
    EXPECT_FALSE(std::signbit(results[0])) << half;
    EXPECT_TRUE(std::signbit(results[1])) << half;
  }
}

TEST(Percentiles, RefuseBadInput) {
  const std::vector<double> v = {1.0, 2.0, 3.0};
  std::vector<double> with_nan = v;
  with_nan[1] = kNaN;
  const double good[] = {50.0};
  const double negative[] = {-0.5}, above[] = {100.5}, nan[] = {kNaN};
  struct Case {
    const char *name;
    const double *values;
    std::size_t count;
    const double *percents;
    // False passes a null output pointer.
    bool results;
    pq_status expected;
  };
  const Case cases[] = {
      {"null values", nullptr, 3, good, true, PQ_ERR_NULL_POINTER},
      {"null percents", v.data(), 3, nullptr, true, PQ_ERR_NULL_POINTER},
      {"null results", v.data(), 3, good, false, PQ_ERR_NULL_POINTER},
      {"empty series", v.data(), 0, good, true, PQ_ERR_INPUT_TOO_SHORT},
      {"percent below 0", v.data(), 3, negative, true, PQ_ERR_INVALID_ARGUMENT},
      {"percent above 100", v.data(), 3, above, true, PQ_ERR_INVALID_ARGUMENT},
      {"percent NaN", v.data(), 3, nan, true, PQ_ERR_INVALID_ARGUMENT},
      {"NaN value", with_nan.data(), 3, good, true, PQ_ERR_NON_FINITE_INPUT},
  };
  for (const Case &c : cases) {
    // Both functions must give the same status for the same bad input. A percent outside 0 to 100
    // stays outside when mirrored: 100 - 100.5 = -0.5.
    for (const bool exceeded : {false, true}) {
      double result = 123.0;
      double *out = c.results ? &result : nullptr;
      const pq_status s = exceeded ? pq_exceeded_values(c.values, c.count, c.percents, 1, out)
                                   : pq_percentiles(c.values, c.count, c.percents, 1, out);
      EXPECT_EQ(s, c.expected) << c.name;
      // A refused call leaves the output as it was; in the null-output case this holds trivially.
      EXPECT_EQ(result, 123.0) << c.name;
    }
  }
}

// Planes of `frames` ECMA-418-2 tonality frames: specific tonality with
// ties and frequencies that tell the bands apart.
struct TonalPlanes {
  // Both are stored frame by frame: band k of frame f is at 53 * f + k.
  std::vector<double> specific, frequency;
};
TonalPlanes tonal_planes(pq_test::Random &random, std::size_t frames) {
  TonalPlanes p{std::vector<double>(53 * frames), std::vector<double>(53 * frames)};
  for (std::size_t i = 0; i < p.specific.size(); ++i) {
    // Six levels, 0 to 0.05, over 53 bands: every frame has tied bands, so the choice among equals
    // is tested too.
    p.specific[i] = std::floor(6.0 * random.uniform()) * 0.01;
    // Band k gets a frequency between 100 k and 100 k + 1, so a reported frequency reveals which
    // band it was taken from.
    p.frequency[i] = 100.0 * static_cast<double>(i % 53) + random.uniform();
  }
  return p;
}

TEST(EcmaTonality, PerFrameAndRepresentativeGiveTheBitsOfTheReportRules) {
  pq_test::Random random(5);
  const std::size_t frames = 240;
  const TonalPlanes p = tonal_planes(random, frames);
  std::vector<double> tonality(frames), frequency(frames);
  // The 53 is the distance in doubles from one frame to the next, here with no gap; the final
  // argument is the room in the outputs.
  ASSERT_EQ(pq_ecma_tonality_per_frame(p.specific.data(), p.frequency.data(), 53, frames,
                                       tonality.data(), frequency.data(), frames),
            PQ_OK);
  std::vector<double> expected_tonality(frames);
  for (std::size_t f = 0; f < frames; ++f) {
    const frozen::FrameTonality e =
        frozen::frame_tonality(&p.specific[53 * f], &p.frequency[53 * f]);
    EXPECT_TRUE(same_bits(tonality[f], e.tonality_tu)) << f;
    EXPECT_TRUE(same_bits(frequency[f], e.frequency_hz)) << f;
    expected_tonality[f] = e.tonality_tu;
  }
  double representative = kNaN;
  ASSERT_EQ(pq_ecma_tonality_representative(tonality.data(), frames, &representative), PQ_OK);
  // The per-frame values have just been matched bit for bit, so a difference here comes from the
  // reduction over time.
  EXPECT_TRUE(same_bits(representative, frozen::ecma_representative_tonality(expected_tonality)));

  // The records of the analyser: the same frames, 265 doubles apart.
  std::vector<double> records(265 * frames);
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::size_t k = 0; k < 53; ++k) {
      // A record is five planes of 53 values, 5 * 53 = 265. The planes not filled here stay 0.
      records[265 * f + 53 * PQ_ECMA_SPECIFIC_TONALITY + k] = p.specific[53 * f + k];
      records[265 * f + 53 * PQ_ECMA_TONAL_FREQUENCY + k] = p.frequency[53 * f + k];
    }
  }
  std::vector<double> from_records(frames);
  // The pointers start at the wanted plane of the first record, and the stride of 265 steps over
  // the other planes. The frequency output is optional and may be null.
  ASSERT_EQ(pq_ecma_tonality_per_frame(&records[53 * PQ_ECMA_SPECIFIC_TONALITY],
                                       &records[53 * PQ_ECMA_TONAL_FREQUENCY], 265, frames,
                                       from_records.data(), nullptr, frames),
            PQ_OK);
  EXPECT_EQ(from_records, tonality);
}

TEST(EcmaTonality, RepresentativeValueOfSimpleSeries) {
  // A constant tonality above the floor (a dyadic one, summed exactly) is its
  // own representative value; the frames before 0.3 s (0 to 56) and those at
  // or below 0.02 tu do not count.
  std::vector<double> series(200, 0.375);
  double r = 0;
  ASSERT_EQ(pq_ecma_tonality_representative(series.data(), series.size(), &r), PQ_OK);
  EXPECT_EQ(r, 0.375);
  for (std::size_t f = 0; f < 57; ++f) series[f] = 3.0;
  // Exactly 0.02 tests that the floor itself is excluded. Frames 57 to 99 and 150 to 199 remain,
  // 43 + 50 = 93 frames of 0.375, so counting any other frame would shift the result.
  for (std::size_t f = 100; f < 150; ++f) series[f] = 0.02;
  ASSERT_EQ(pq_ecma_tonality_representative(series.data(), series.size(), &r), PQ_OK);
  EXPECT_EQ(r, 0.375);
  // No frame qualifies: 0.
  const std::vector<double> faint(200, 0.01);
  ASSERT_EQ(pq_ecma_tonality_representative(faint.data(), faint.size(), &r), PQ_OK);
  EXPECT_EQ(r, 0.0);
  // A count of 57 offers just the frames 0 to 56, all too early to count. That is a valid call
  // with result 0, not a series that is too short.
  ASSERT_EQ(pq_ecma_tonality_representative(series.data(), 57, &r), PQ_OK);
  EXPECT_EQ(r, 0.0);
}

TEST(EcmaRoughness, PerFrameAndRepresentativeGiveTheBitsOfTheReportRules) {
  pq_test::Random random(9);
  // 16 frames is the shortest series accepted: 15 are skipped and one is left. 17 leaves two, the
  // first length at which interpolation matters.
  for (const std::size_t frames : {16u, 17u, 50u, 513u}) {
    std::vector<double> specific(53 * frames);
    for (double &x : specific) x = 0.01 * random.uniform();
    std::vector<double> roughness(frames);
    ASSERT_EQ(pq_ecma_roughness_per_frame(specific.data(), frames, roughness.data(), frames),
              PQ_OK);
    for (std::size_t s = 0; s < frames; ++s) {
      EXPECT_TRUE(same_bits(roughness[s], frozen::frame_roughness(&specific[53 * s]))) << s;
    }
    double r = kNaN;
    ASSERT_EQ(pq_ecma_roughness_representative(roughness.data(), frames, &r), PQ_OK);
    EXPECT_TRUE(same_bits(r, frozen::ecma_representative_roughness(roughness))) << frames;
  }
}

TEST(EcmaRoughness, RepresentativeValueOfSimpleSeries) {
  // Constant specific roughness c over 53 bands: roughness 26.5 c per frame,
  // and the 90th percentile of a constant series is the constant. Frames
  // 0 to 14 (before 0.3 s) do not count.
  const std::size_t frames = 60;
  std::vector<double> specific(53 * frames, 0.25);
  std::vector<double> roughness(frames);
  ASSERT_EQ(pq_ecma_roughness_per_frame(specific.data(), frames, roughness.data(), frames), PQ_OK);
  // The sum is weighted by the band spacing of 0.5 Bark: 53 * 0.25 * 0.5 = 6.625, exact in binary,
  // hence the exact comparison.
  for (const double r : roughness) EXPECT_EQ(r, 26.5 * 0.25);
  // Large enough to pull the percentile up if one of these early frames were counted.
  for (std::size_t s = 0; s < 15; ++s) roughness[s] = 100.0;
  double r = 0;
  ASSERT_EQ(pq_ecma_roughness_representative(roughness.data(), frames, &r), PQ_OK);
  EXPECT_EQ(r, 26.5 * 0.25);
  // A ramp over the settled frames 15..25: the 90th percentile is rank 9.
  std::vector<double> ramp(26);
  for (std::size_t s = 0; s < ramp.size(); ++s) ramp[s] = static_cast<double>(s);
  ASSERT_EQ(pq_ecma_roughness_representative(ramp.data(), ramp.size(), &r), PQ_OK);
  // Eleven frames settle, so the rank is 0.9 * 10 = 9 and the value 15 + 9 = 24. Using all 26
  // frames would give 0.9 * 25 = 22.5 instead.
  EXPECT_EQ(r, 24.0);
}

TEST(EcmaSingleValues, RefuseBadInput) {
  std::vector<double> planes(53 * 20, 0.1);
  std::vector<double> out(20, 7.0);
  // Points into planes, so the NaN stored there further down is seen through this pointer as well.
  const double *in = planes.data();
  double *o = out.data();
  EXPECT_EQ(pq_ecma_tonality_per_frame(nullptr, in, 53, 20, o, nullptr, 20), PQ_ERR_NULL_POINTER);
  EXPECT_EQ(pq_ecma_tonality_per_frame(in, nullptr, 53, 20, o, nullptr, 20), PQ_ERR_NULL_POINTER);
  EXPECT_EQ(pq_ecma_tonality_per_frame(in, in, 53, 20, nullptr, o, 20), PQ_ERR_NULL_POINTER);
  // A stride below 53 would make neighbouring frames overlap.
  EXPECT_EQ(pq_ecma_tonality_per_frame(in, in, 52, 20, o, nullptr, 20), PQ_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(pq_ecma_tonality_per_frame(in, in, 53, 20, o, nullptr, 19), PQ_ERR_OUTPUT_TOO_SMALL);
  // Three strides of SIZE_MAX / 2 exceed size_t. The product has to be checked before any sample
  // is read, as the buffer is far smaller.
  EXPECT_EQ(pq_ecma_tonality_per_frame(in, in, SIZE_MAX / 2, 3, o, nullptr, 20),
            PQ_ERR_SIZE_OVERFLOW);
  // The output room is given as SIZE_MAX so that the overflow of 53 * frames is what gets
  // reported, not a short output.
  EXPECT_EQ(pq_ecma_roughness_per_frame(in, SIZE_MAX / 8, o, SIZE_MAX), PQ_ERR_SIZE_OVERFLOW);
  EXPECT_EQ(pq_ecma_roughness_per_frame(nullptr, 20, o, 20), PQ_ERR_NULL_POINTER);
  EXPECT_EQ(pq_ecma_roughness_per_frame(in, 20, o, 19), PQ_ERR_OUTPUT_TOO_SMALL);
  // Index 53 * 19 + 52 = 1059, the last of the 1060 values.
  planes[53 * 19 + 52] = kNaN;  // the last value read
  EXPECT_EQ(pq_ecma_tonality_per_frame(in, planes.data(), 53, 20, o, nullptr, 20),
            PQ_ERR_NON_FINITE_INPUT);
  EXPECT_EQ(pq_ecma_roughness_per_frame(in, 20, o, 20), PQ_ERR_NON_FINITE_INPUT);
  // The bad value sits in the last frame, yet no earlier frame was written: the input is checked
  // in full before output starts.
  for (const double v : out) EXPECT_EQ(v, 7.0);
  // A NaN outside the frames read is not looked at.
  EXPECT_EQ(pq_ecma_roughness_per_frame(in, 19, o, 20), PQ_OK);

  double r = 5.0;
  std::vector<double> series(20, 0.5);
  EXPECT_EQ(pq_ecma_tonality_representative(series.data(), 0, &r), PQ_ERR_INPUT_TOO_SHORT);
  EXPECT_EQ(pq_ecma_tonality_representative(nullptr, 20, &r), PQ_ERR_NULL_POINTER);
  EXPECT_EQ(pq_ecma_tonality_representative(series.data(), 20, nullptr), PQ_ERR_NULL_POINTER);
  // Unlike tonality, roughness refuses a series with no settled frame: 15 frames are all skipped,
  // and a percentile needs at least one value.
  EXPECT_EQ(pq_ecma_roughness_representative(series.data(), 15, &r), PQ_ERR_INPUT_TOO_SHORT);
  EXPECT_EQ(pq_ecma_roughness_representative(nullptr, 20, &r), PQ_ERR_NULL_POINTER);
  // Frame 3 lies in the opening part that does not count, but the check for finite values covers
  // it all the same.
  series[3] = std::numeric_limits<double>::infinity();
  EXPECT_EQ(pq_ecma_tonality_representative(series.data(), 20, &r), PQ_ERR_NON_FINITE_INPUT);
  EXPECT_EQ(pq_ecma_roughness_representative(series.data(), 20, &r), PQ_ERR_NON_FINITE_INPUT);
  EXPECT_EQ(r, 5.0);
}

}  // namespace
