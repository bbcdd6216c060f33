// The one way the library sorts: std::sort under a strict total order, one
// in which two items compare equal only when they are the same bits. Such an
// order leaves one sorted sequence possible, so the comparator alone fixes
// the result: neither the algorithm, nor the standard library's version, nor
// the order the items came in changes a bit of it. Keys that can tie are made
// total by breaking the tie on the item's index (ranked_value, sort_ranked),
// which keeps tied items in the order they came in.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace pq {

// Sorts `count` items by `less`, which must be a strict total order on them.
template <class T, class Less>
void sort_total(T *items, std::size_t count, Less less) {
  std::sort(items, items + count, less);
}

template <class T, bool (*Less)(const T &, const T &)>
void sort_by(T *items, std::size_t count) {
  sort_total(items, count, Less);
}

// Finite doubles in ascending order. Among finite doubles only -0 and +0
// compare equal without being the same bits; -0 comes first.
inline bool ascending_total(const double &a, const double &b) {
  if (a != b) return a < b;
  return std::signbit(a) && !std::signbit(b);
}

// Sorts finite doubles into ascending order.
inline void sort_ascending(double *values, std::size_t count) {
  sort_total(values, count, ascending_total);
}

// The value of rank `rank` (0 for the smallest) of `count` finite doubles,
// which are reordered around it.
inline double select_ascending(double *values, std::size_t count, std::size_t rank) {
  std::nth_element(values, values + rank, values + count, ascending_total);
  return values[rank];
}

// A key with the index of its item, for orders whose ties keep the items'
// order: by key, then by index.
struct ranked_value {
  double key;
  std::size_t index;
};

inline bool ranked_less(const ranked_value &a, const ranked_value &b) {
  if (a.key < b.key) return true;
  if (b.key < a.key) return false;
  return a.index < b.index;
}

// Sorts keys (no NaN) by key; keys that compare equal (-0 and +0 included)
// keep the order of their indices.
inline void sort_ranked(ranked_value *items, std::size_t count) {
  sort_total(items, count, ranked_less);
}

}  // namespace pq
