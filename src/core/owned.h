// Working memory owned by one small type, the same way in every metric.
// Arrays come from malloc or calloc (never operator new), so that a refused
// allocation is a null pointer and becomes PQ_ERR_NO_MEMORY, and they are
// released with free when their owner goes out of scope.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "core/lanes.h"

namespace pq {

struct free_deleter {
  void operator()(void *p) const noexcept { std::free(p); }
};

// An array of trivially copyable elements from malloc/calloc.
template <class T>
using owned_array = std::unique_ptr<T[], free_deleter>;

// `count` elements, not initialised; null on a refused allocation or when
// count * sizeof(T) overflows. A count of 0 still allocates one element, so
// that null always means failure.
template <class T>
owned_array<T> allocate_array(std::size_t count) {
  static_assert(std::is_trivially_copyable_v<T>);
  if (count == 0) count = 1;
  if (count > SIZE_MAX / sizeof(T)) return owned_array<T>();
  return owned_array<T>(static_cast<T *>(std::malloc(count * sizeof(T))));
}

// `count` elements set to all-zero bytes (0.0 for doubles); null on failure.
template <class T>
owned_array<T> allocate_zeroed(std::size_t count) {
  static_assert(std::is_trivially_copyable_v<T>);
  if (count == 0) count = 1;
  return owned_array<T>(static_cast<T *>(std::calloc(count, sizeof(T))));
}

// Each of `arrays` with `count` elements, not initialised, in argument
// order; false when one is refused (those after it are not tried).
template <class... T>
bool allocate_arrays(std::size_t count, owned_array<T> &...arrays) {
  return (static_cast<bool>(arrays = allocate_array<T>(count)) && ...);
}

// Each of `arrays` with `count` elements set to all-zero bytes; false as
// allocate_arrays.
template <class... T>
bool allocate_zeroed_arrays(std::size_t count, owned_array<T> &...arrays) {
  return (static_cast<bool>(arrays = allocate_zeroed<T>(count)) && ...);
}

// The bytes that allocate_lanes_array asks for: aligned_alloc wants a whole
// number of alignments. 0 when they cannot be counted in a size_t.
inline std::size_t lanes_array_bytes(std::size_t count) {
  constexpr std::size_t kAlignment = kLanesAlignment;
  if (count == 0) count = 1;
  if (count > (SIZE_MAX - kAlignment) / sizeof(double)) return 0;
  return (count * sizeof(double) + kAlignment - 1) / kAlignment * kAlignment;
}

// `count` doubles aligned to kLanesAlignment bytes for the lane transforms
// (core/fft.h), not initialised; null on failure.
inline owned_array<double> allocate_lanes_array(std::size_t count) {
  const std::size_t bytes = lanes_array_bytes(count);
  if (bytes == 0) return owned_array<double>();
  return owned_array<double>(static_cast<double *>(std::aligned_alloc(kLanesAlignment, bytes)));
}

// An object with a constructor, from malloc and placement new; destroyed
// and freed by its owner. Null on a refused allocation.
template <class T>
struct object_deleter {
  void operator()(T *p) const noexcept {
    if (p == nullptr) return;
    p->~T();
    std::free(p);
  }
};
template <class T>
using owned_object = std::unique_ptr<T, object_deleter<T>>;

template <class T, class... Args>
owned_object<T> allocate_object(Args &&...args) {
  void *memory = std::malloc(sizeof(T));
  if (memory == nullptr) return owned_object<T>();
  return owned_object<T>(new (memory) T(std::forward<Args>(args)...));
}

}  // namespace pq
