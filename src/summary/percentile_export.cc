// Percentiles of a series and the values exceeded during a percentage of
// the time (N5, N10 of a loudness series).
#include <cstddef>

#include "core/checks.h"
#include "core/owned.h"
#include "psyquant.h"
#include "summary/percentile.h"

namespace {

pq_status check_series(const double *values, std::size_t count, const double *percents,
                       std::size_t percent_count, const double *results) {
  if (values == nullptr || percents == nullptr || results == nullptr) return PQ_ERR_NULL_POINTER;
  if (count == 0) return PQ_ERR_INPUT_TOO_SHORT;
  for (std::size_t i = 0; i < percent_count; ++i) {
    // Written so that NaN fails too.
    if (!(percents[i] >= 0.0 && percents[i] <= 100.0)) return PQ_ERR_INVALID_ARGUMENT;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (!pq::is_finite_double(values[i])) return PQ_ERR_NON_FINITE_INPUT;
  }
  return PQ_OK;
}

// The percentile read for a requested p: p itself, or 100 - p for the value
// exceeded during p % of the time.
template <bool kExceeded>
pq_status percentiles(const double *values, std::size_t count, const double *percents,
                      std::size_t percent_count, double *results) {
  const pq_status checked = check_series(values, count, percents, percent_count, results);
  if (checked != PQ_OK || percent_count == 0) return checked;
  double *sorted_values = nullptr;
  const pq_status copied = pq::summary::sorted_copy(values, count, &sorted_values);
  if (copied != PQ_OK) return copied;
  const pq::owned_array<double> sorted(sorted_values);
  for (std::size_t i = 0; i < percent_count; ++i) {
    const double p = kExceeded ? 100.0 - percents[i] : percents[i];
    results[i] = pq::summary::percentile_of_sorted(sorted.get(), count, p);
  }
  return PQ_OK;
}

}  // namespace

extern "C" {

PQ_API pq_status pq_percentiles(const double *values, size_t count, const double *percents,
                                size_t percent_count, double *results) {
  return percentiles<false>(values, count, percents, percent_count, results);
}

PQ_API pq_status pq_exceeded_values(const double *values, size_t count,
                                    const double *percents_of_time, size_t percent_count,
                                    double *results) {
  return percentiles<true>(values, count, percents_of_time, percent_count, results);
}

}  // extern "C"
