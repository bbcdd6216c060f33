#include "summary/percentile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/owned.h"

namespace pq::summary {

double percentile_of_sorted(const double *sorted, std::size_t count, double p) {
  const double position = p / 100.0 * static_cast<double>(count - 1);
  const double lower_rank = std::floor(position);
  const std::size_t lower = static_cast<std::size_t>(lower_rank);
  if (lower + 1 >= count) return sorted[count - 1];
  const double fraction = position - lower_rank;
  if (fraction == 0.0) return sorted[lower];
  return sorted[lower] + fraction * (sorted[lower + 1] - sorted[lower]);
}

pq_status sorted_copy(const double *values, std::size_t count, double **sorted) {
  owned_array<double> copy = allocate_array<double>(count);
  if (!copy) return PQ_ERR_NO_MEMORY;
  std::memcpy(copy.get(), values, count * sizeof(double));
  // std::sort rather than the library's qsort (core/sorting.h): among finite
  // values only -0 and +0 tie, and the order std::sort leaves them in is the
  // one the reports have always used, so the sign of a zero result stays.
  std::sort(copy.get(), copy.get() + count);
  *sorted = copy.release();
  return PQ_OK;
}

}  // namespace pq::summary
