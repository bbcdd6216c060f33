#include "memory_meter.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstring>

extern "C" {
void *__libc_malloc(std::size_t size);
void *__libc_calloc(std::size_t count, std::size_t size);
void *__libc_realloc(void *pointer, std::size_t size);
void __libc_free(void *pointer);
void *__libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};
std::atomic<std::size_t> baseline_bytes{0};

void note_allocated(void *pointer) {
  if (pointer == nullptr) return;
  const std::size_t now =
      live_bytes.fetch_add(malloc_usable_size(pointer)) + malloc_usable_size(pointer);
  std::size_t peak = peak_bytes.load();
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
}

void note_freed(void *pointer) {
  if (pointer != nullptr) live_bytes.fetch_sub(malloc_usable_size(pointer));
}

}  // namespace

extern "C" {

void *malloc(std::size_t size) {
  void *pointer = __libc_malloc(size);
  note_allocated(pointer);
  return pointer;
}

void *calloc(std::size_t count, std::size_t size) {
  void *pointer = __libc_calloc(count, size);
  note_allocated(pointer);
  return pointer;
}

void *realloc(void *pointer, std::size_t size) {
  note_freed(pointer);
  void *moved = __libc_realloc(pointer, size);
  note_allocated(moved != nullptr ? moved : (size != 0 ? pointer : nullptr));
  return moved;
}

// The lane transforms' aligned arrays: counted like the rest, so that their
// free is not taken off bytes never added.
void *aligned_alloc(std::size_t alignment, std::size_t size) {
  void *pointer = __libc_memalign(alignment, size);
  note_allocated(pointer);
  return pointer;
}
int posix_memalign(void **pointer, std::size_t alignment, std::size_t size) {
  void *block = __libc_memalign(alignment, size);
  if (block == nullptr) return ENOMEM;
  note_allocated(block);
  *pointer = block;
  return 0;
}
void free(void *pointer) {
  note_freed(pointer);
  __libc_free(pointer);
}

}  // extern "C"

namespace pq_bench {

void reset_peak_memory() {
  baseline_bytes.store(live_bytes.load());
  peak_bytes.store(live_bytes.load());
}

std::size_t peak_memory_bytes() {
  const std::size_t peak = peak_bytes.load();
  const std::size_t base = baseline_bytes.load();
  return peak > base ? peak - base : 0;
}

}  // namespace pq_bench
