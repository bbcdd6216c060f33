// The allocation functions, counting the blocks that are live.
#include <cstddef>

#include "refusal_wraps.h"

namespace pq_refusal {
// Signed, since freeing a block that none of the wrappers below handed out takes the count below
// zero.
long live_blocks = 0;
}  // namespace pq_refusal

extern "C" {
void *__real_malloc(std::size_t);
void *__real_calloc(std::size_t, std::size_t);
void *__real_aligned_alloc(std::size_t, std::size_t);
void __real_free(void *);

void *__wrap_malloc(std::size_t size) {
  void *block = __real_malloc(size);
  // A failed allocation returns null and will have no matching free, so it is not counted.
  if (block != nullptr) ++pq_refusal::live_blocks;
  return block;
}

void *__wrap_calloc(std::size_t count, std::size_t size) {
  void *block = __real_calloc(count, size);
  if (block != nullptr) ++pq_refusal::live_blocks;
  return block;
}

void *__wrap_aligned_alloc(std::size_t alignment, std::size_t size) {
  void *block = __real_aligned_alloc(alignment, size);
  if (block != nullptr) ++pq_refusal::live_blocks;
  return block;
}

void __wrap_free(void *block) {
  // Freeing null is a legal no-op; counting it would lower the total without any block being
  // released.
  if (block != nullptr) --pq_refusal::live_blocks;
  __real_free(block);
}
}
