/*
 * Takes the place of the C allocator and forwards to glibc's own __libc_ entry points, keeping a
 * running count of live heap bytes and its peak. A caller resets the peak, runs its work, then
 * reads how far the peak rose above the level at the reset. While a watch is on, the hooks also
 * count allocations and time those of chosen sizes.
 */
#include "memory_meter.h"

#include <malloc.h>
#include <x86intrin.h>

#include <atomic>
#include <cerrno>
#include <cstring>

extern "C" {
// The hooks must call these names, since a call to malloc from inside them would come back to the
// hook without end.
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
  // Counts the usable size, not the requested one, because free gets only a pointer and must
  // subtract the same amount.
  const std::size_t now =
      live_bytes.fetch_add(malloc_usable_size(pointer)) + malloc_usable_size(pointer);
  std::size_t peak = peak_bytes.load();
  // A failed exchange reloads peak, so the loop ends once this thread stores its value or another
  // has stored one at least as high.
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
}

void note_freed(void *pointer) {
  if (pointer != nullptr) live_bytes.fetch_sub(malloc_usable_size(pointer));
}

// The allocation watch (memory_meter.h). Its counts are plain: a watch runs
// on one thread.
std::atomic<bool> watching{false};
std::size_t watched_sizes[pq_bench::kWatchedSizes];
std::size_t watched_size_count = 0;
pq_bench::allocation_watch watch_counts;
// Blocks of a watched size not yet freed (pocketfft frees its scratch
// before the next transform; a few slots are plenty).
constexpr std::size_t kOpenSlots = 16;
void *open_blocks[kOpenSlots];

bool is_watched_size(std::size_t size) {
  for (std::size_t i = 0; i < watched_size_count; ++i) {
    if (watched_sizes[i] == size) return true;
  }
  return false;
}

void *watched_malloc(std::size_t size) {
  ++watch_counts.allocations;
  if (!is_watched_size(size)) return __libc_malloc(size);
  // Only the allocator call lies between the two counter readings; the search for a slot stays out
  // of the cycles.
  const std::uint64_t start = __rdtsc();
  void *pointer = __libc_malloc(size);
  watch_counts.watched_cycles += __rdtsc() - start;
  ++watch_counts.watched_allocations;
  watch_counts.watched_bytes += size;
  // If all slots are taken the block is not recorded, and its later free goes untimed.
  for (void *&slot : open_blocks) {
    if (slot == nullptr) {
      slot = pointer;
      break;
    }
  }
  return pointer;
}

void watched_free(void *pointer) {
  for (void *&slot : open_blocks) {
    if (slot == pointer && pointer != nullptr) {
      slot = nullptr;
      const std::uint64_t start = __rdtsc();
      __libc_free(pointer);
      watch_counts.watched_cycles += __rdtsc() - start;
      return;
    }
  }
  __libc_free(pointer);
}

}  // namespace

extern "C" {

void *malloc(std::size_t size) {
  void *pointer =
      watching.load(std::memory_order_relaxed) ? watched_malloc(size) : __libc_malloc(size);
  note_allocated(pointer);
  return pointer;
}

void *calloc(std::size_t count, std::size_t size) {
  if (watching.load(std::memory_order_relaxed)) ++watch_counts.allocations;
  void *pointer = __libc_calloc(count, size);
  note_allocated(pointer);
  return pointer;
}

void *realloc(void *pointer, std::size_t size) {
  if (watching.load(std::memory_order_relaxed)) ++watch_counts.allocations;
  // The size has to be read before the call, while the old block is still valid.
  note_freed(pointer);
  void *moved = __libc_realloc(pointer, size);
  // A failed realloc leaves the old block alive, so its bytes are added back. With size 0, glibc
  // frees the block and returns null, and nothing is added.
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
  // Reports failure through the return value and leaves the caller's pointer untouched.
  if (block == nullptr) return ENOMEM;
  note_allocated(block);
  *pointer = block;
  return 0;
}
void free(void *pointer) {
  // Must come before the release, as the usable size can't be read from a freed block.
  note_freed(pointer);
  if (watching.load(std::memory_order_relaxed)) {
    watched_free(pointer);
  } else {
    __libc_free(pointer);
  }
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
  // With 1000 bytes live at the reset and a peak of 1600, the result is 600.
  return peak > base ? peak - base : 0;
}

void start_allocation_watch(const std::size_t *sizes, std::size_t count) {
  watched_size_count = count < kWatchedSizes ? count : kWatchedSizes;
  for (std::size_t i = 0; i < watched_size_count; ++i) watched_sizes[i] = sizes[i];
  for (void *&slot : open_blocks) slot = nullptr;
  watch_counts = allocation_watch{};
  // Switched on last, so the hooks start from cleared slots and counts.
  watching.store(true);
}

allocation_watch stop_allocation_watch() {
  watching.store(false);
  return watch_counts;
}

std::uint64_t cycle_count() { return __rdtsc(); }

}  // namespace pq_bench
