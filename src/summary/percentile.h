// The percentile rule of the reports, over values sorted in ascending order.
#pragma once

#include <cstddef>

#include "psyquant.h"

namespace pq::summary {

// Percentile p (0..100) of `count` >= 1 sorted values: the value at the
// position p / 100 * (count - 1), interpolated linearly between the two
// closest ranks.
double percentile_of_sorted(const double *sorted, std::size_t count, double p);

// A sorted copy of `count` finite values for percentile_of_sorted.
// PQ_OK; PQ_ERR_NO_MEMORY.
pq_status sorted_copy(const double *values, std::size_t count, double **sorted);

}  // namespace pq::summary
