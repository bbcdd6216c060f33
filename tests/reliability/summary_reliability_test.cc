// The single-value exports under refused allocations: those that sort
// (percentiles, the representative ECMA-418-2 roughness, the ECMA-418-2
// loudness single values) give
// PQ_ERR_NO_MEMORY, leak nothing and write nothing; the others never
// allocate.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "allocation_failure_driver.h"
#include "psyquant.h"
#include "test_signals.h"

namespace {

using namespace pq_reliability;

// Runs each sorting export through the allocation failure driver, which returns the number of
// allocations it met. The expected 1 is the copy that gets sorted, so a second allocation in any
// of these calls fails the test even if it is handled properly.
TEST(SummaryReliability, RefusedSortingCopyGivesNoMemoryAndWritesNothing) {
  // The fixed seed gives the same series on every run.
  pq_test::Random random(3);
  std::vector<double> series(500);
  for (double &x : series) x = random.uniform();
  const double percents[] = {5.0, 10.0, 90.0};
  GuardedBuffer results(3);
  // The lambdas ignore the frame count pointer they are handed, since these exports report no
  // frames; kFramesUnwritten matches that.
  const FailureRules rules{PQ_ERR_NO_MEMORY, kFramesUnwritten, false};
  EXPECT_EQ(exercise_allocation_failures(
                "pq_percentiles", {&results},
                [&](std::size_t *) {
                  return pq_percentiles(series.data(), series.size(), percents, 3, results.data());
                },
                rules),
            1u);
  EXPECT_EQ(exercise_allocation_failures(
                "pq_exceeded_values", {&results},
                [&](std::size_t *) {
                  return pq_exceeded_values(series.data(), series.size(), percents, 3,
                                            results.data());
                },
                rules),
            1u);
  EXPECT_EQ(exercise_allocation_failures(
                "pq_ecma_roughness_representative", {&results},
                [&](std::size_t *) {
                  return pq_ecma_roughness_representative(series.data(), series.size(),
                                                          results.data());
                },
                rules),
            1u);
  // The driver watches buffers of doubles, so the result struct is given as many doubles as fit
  // its size, and the call below writes through a cast pointer.
  GuardedBuffer values(sizeof(pq_ecma_loudness_values) / sizeof(double));
  EXPECT_EQ(exercise_allocation_failures(
                "pq_ecma_loudness_single_values", {&values},
                [&](std::size_t *) {
                  return pq_ecma_loudness_single_values(
                      series.data(), series.size(),
                      reinterpret_cast<pq_ecma_loudness_values *>(values.data()));
                },
                rules),
            1u);
}

TEST(SummaryReliability, OtherSingleValuesAllocateNothing) {
  // 53 bands by 100 frames, 5300 values. All vectors are made before probe_begin so that their own
  // allocations are not counted.
  std::vector<double> planes(53 * 100, 0.5);
  std::vector<double> out(100), frequency(100), binaural(53 * 100);
  double value = 0;
  std::size_t samples = 0;
  probe_begin(0);
  // One plane serves as both tonality and frequency, since only the status and the allocations
  // matter here.
  EXPECT_EQ(pq_ecma_tonality_per_frame(planes.data(), planes.data(), 53, 100, out.data(),
                                       frequency.data(), out.size()),
            PQ_OK);
  // Reads the per-frame values the call above left in out; the next calls overwrite them.
  EXPECT_EQ(pq_ecma_tonality_representative(out.data(), out.size(), &value), PQ_OK);
  EXPECT_EQ(pq_ecma_roughness_per_frame(planes.data(), 100, out.data(), out.size()), PQ_OK);
  EXPECT_EQ(pq_ecma_loudness_per_frame(planes.data(), 53, 100, out.data(), out.size()), PQ_OK);
  EXPECT_EQ(pq_ecma_binaural_specific(planes.data(), planes.data(), 53, 100, binaural.data(),
                                      binaural.size()),
            PQ_OK);
  EXPECT_EQ(pq_loudness_level_phon(2.0, &value), PQ_OK);
  EXPECT_EQ(pq_metric_shortest_signal(PQ_METRIC_ECMA_TONALITY, &samples), PQ_OK);
  EXPECT_NE(pq_ecma_band_centres_hz(), nullptr);
  // Refused before the sorting copy: no allocation either.
  EXPECT_EQ(pq_percentiles(planes.data(), 0, planes.data(), 1, out.data()), PQ_ERR_INPUT_TOO_SHORT);
  // Covers everything since probe_begin, so a call added in between must not allocate, nor may its
  // arguments.
  EXPECT_EQ(probe_end().allocations, 0u);
}

}  // namespace
