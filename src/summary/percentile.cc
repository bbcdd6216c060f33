#include "summary/percentile.h"

#include <cmath>
#include <cstring>

#include "core/owned.h"
#include "core/sorting.h"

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
  // One block, ranked values first; the sorted values then move to its front.
  owned_array<ranked_value> ranked = allocate_array<ranked_value>(count);
  if (!ranked) return PQ_ERR_NO_MEMORY;
  // Among finite values only -0 and +0 tie, and a zero result can be either:
  // ranked by index, tied zeros keep the order they came in, so the sign of
  // a zero percentile follows the series.
  for (std::size_t i = 0; i < count; ++i) ranked[i] = {values[i], i};
  sort_ranked(ranked.get(), count);
  // Value i lands on bytes 8 i .. 8 i + 7, which belong to a ranked value
  // already read (i / 2 <= i).
  auto *bytes = reinterpret_cast<unsigned char *>(ranked.get());
  for (std::size_t i = 0; i < count; ++i) {
    const double key = ranked[i].key;
    std::memcpy(bytes + i * sizeof(double), &key, sizeof key);
  }
  *sorted = reinterpret_cast<double *>(ranked.release());
  return PQ_OK;
}

}  // namespace pq::summary
