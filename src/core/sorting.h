// The one way the library sorts: qsort with a comparator made from a
// "less than" predicate. qsort is not stable, and the metrics depend on the
// order it leaves equal keys in, so every family sorts through here rather
// than with std::sort.
#pragma once

#include <cstddef>
#include <cstdlib>

namespace pq {

template <class T, bool (*Less)(const T &, const T &)>
int qsort_compare(const void *a, const void *b) {
  const T &x = *static_cast<const T *>(a);
  const T &y = *static_cast<const T *>(b);
  if (Less(x, y)) return -1;
  if (Less(y, x)) return 1;
  return 0;
}

template <class T, bool (*Less)(const T &, const T &)>
void sort_by(T *items, std::size_t count) {
  std::qsort(items, count, sizeof(T), qsort_compare<T, Less>);
}

inline bool ascending(const double &a, const double &b) { return a < b; }

// Sorts doubles into ascending order (no NaN expected).
inline void sort_ascending(double *values, std::size_t count) {
  sort_by<double, ascending>(values, count);
}

}  // namespace pq
