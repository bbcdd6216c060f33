/*
 * Checks the constants and tables that the library's C interface hands out: version, status
 * messages, third-octave centres, the Bark axis and the array sizes. Tables are compared with the
 * formulas behind them as well as with fixed entries, so a slip in the middle is caught too. The
 * last test ties the sizes reported at run time to the header's macros and then uses them to index
 * the tables.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>

#include "psyquant.h"

namespace {

TEST(LibraryInfo, VersionAndAbi) {
  EXPECT_EQ(pq_abi_version(), 1);
  EXPECT_STREQ(pq_version_string(), "0.2.1");
}

TEST(LibraryInfo, EveryStatusHasItsMessage) {
  struct Case {
    int status;
    const char *message;
  };
  // The last four rows lie outside the known codes on both sides, up to the limits of int, so a
  // lookup has to bound the status from below as well as above.
  const Case cases[] = {
      {PQ_OK, "success"},
      {PQ_ERR_NULL_POINTER, "null pointer"},
      {PQ_ERR_INVALID_ARGUMENT, "invalid argument"},
      {PQ_ERR_INVALID_SAMPLE_RATE, "invalid sample rate"},
      {PQ_ERR_INVALID_SOUND_FIELD, "invalid sound field"},
      {PQ_ERR_NON_FINITE_INPUT, "input contains NaN or infinity"},
      {PQ_ERR_INPUT_TOO_SHORT, "input is too short"},
      {PQ_ERR_OUTPUT_TOO_SMALL, "output buffer is too small"},
      {PQ_ERR_SIZE_OVERFLOW, "size calculation overflow"},
      {PQ_ERR_NO_MEMORY, "memory allocation failed"},
      {PQ_ERR_NUMERICAL, "numerical calculation failed"},
      {11, "unknown status"},
      {-1, "unknown status"},
      {INT_MIN, "unknown status"},
      {INT_MAX, "unknown status"},
  };
  for (const Case &c : cases) {
    const char *message = pq_status_string(c.status);
    ASSERT_NE(message, nullptr) << c.status;
    EXPECT_STREQ(message, c.message) << c.status;
  }
}

TEST(LibraryInfo, ThirdOctaveCentres) {
  const double *centres = pq_third_octave_centres_hz();
  ASSERT_NE(centres, nullptr);
  EXPECT_EQ(centres[0], 25.0);
  EXPECT_EQ(centres[16], 1000.0);
  EXPECT_EQ(centres[27], 12500.0);
  // Third-octave steps: neighbouring nominal centres lie about 2^(1/3) apart,
  // each the rounded mid-band frequency 1 kHz * 10^((b - 16) / 10).
  for (int b = 1; b < PQ_THIRD_OCTAVE_BANDS; ++b) {
    // Nominal centres are rounded, so the ratio wanders around 1.26: 1250 to 1600 Hz gives 1.28,
    // which is 0.020 off and still inside the tolerance.
    EXPECT_NEAR(centres[b] / centres[b - 1], std::cbrt(2.0), 0.025) << b;
  }
  for (int b = 0; b < PQ_THIRD_OCTAVE_BANDS; ++b) {
    // Band 0 gives 25.12 Hz against the nominal 25, and band 27 gives 12589 Hz against 12500, both
    // within 1 percent.
    const double exact_hz = 1000.0 * std::pow(10.0, (b - 16) / 10.0);
    EXPECT_NEAR(centres[b] / exact_hz, 1.0, 0.01) << b;
  }
}

TEST(LibraryInfo, BarkAxisIsTheRoundedQuotient) {
  const double *bark = pq_bark_axis();
  ASSERT_NE(bark, nullptr);
  int differs_from_product = 0;
  for (int i = 0; i < PQ_BARK_POINTS; ++i) {
    volatile double numerator = i + 1;  // keep the division at run time
    // Exact comparison is right here, because an IEEE division is correctly rounded and has just
    // one possible result.
    EXPECT_EQ(bark[i], numerator / 10.0) << i;
    if (bark[i] != (i + 1) * 0.1) ++differs_from_product;
  }
  // 3 / 10 rounds to the same double as the literal 0.3, while 3 * 0.1 gives 0.30000000000000004.
  EXPECT_EQ(bark[2], 0.3);
  EXPECT_NE(bark[2], 3 * 0.1);
  EXPECT_EQ(bark[239], 24.0);
  // The product (i + 1) * 0.1 misses the rounded quotient often enough
  // for the check above to tell them apart.
  EXPECT_GT(differs_from_product, 0);
}

}  // namespace

TEST(LibraryInfo, ArraySizesAreTheHeadersCounts) {
  std::size_t bands = 0, points = 0, ecma_bands = 0, planes = 0;
  // The sizes index the tables below, so a failure must end the test: left at 0, points - 1 would
  // wrap around.
  ASSERT_EQ(pq_array_sizes(&bands, &points, &ecma_bands, &planes), PQ_OK);
  EXPECT_EQ(bands, static_cast<std::size_t>(PQ_THIRD_OCTAVE_BANDS));
  EXPECT_EQ(points, static_cast<std::size_t>(PQ_BARK_POINTS));
  EXPECT_EQ(ecma_bands, static_cast<std::size_t>(PQ_ECMA_BANDS));
  EXPECT_EQ(planes, static_cast<std::size_t>(PQ_ECMA_TONAL_PLANES));
  // The last Bark point and the last centre are those of the tables' ends.
  EXPECT_EQ(pq_bark_axis()[points - 1], 24.0);
  EXPECT_EQ(pq_third_octave_centres_hz()[bands - 1], 12500.0);
  EXPECT_EQ(pq_array_sizes(&bands, nullptr, &ecma_bands, &planes), PQ_ERR_NULL_POINTER);
}
