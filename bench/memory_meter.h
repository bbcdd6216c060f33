// Heap accounting for the benchmarks: malloc, calloc, realloc and free of the
// whole process are counted, so that a benchmark can report the peak memory
// that one call of an export needs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pq_bench {

// Starts a new measurement: the peak becomes the bytes live right now.
void reset_peak_memory();
// Highest number of live heap bytes since the last reset, minus the bytes
// that were live at the reset.
std::size_t peak_memory_bytes();

// Allocation watch, for the share of a call spent in the scratch that
// pocketfft allocates and frees inside every transform: while a watch runs,
// every allocation is counted, and the allocations of the watched sizes
// (at most kWatchedSizes of them) and their frees are timed with the
// processor's time-stamp counter. Meant for calls on one thread.
constexpr std::size_t kWatchedSizes = 64;
struct allocation_watch {
  std::uint64_t allocations = 0;          // every malloc, calloc, realloc
  std::uint64_t watched_allocations = 0;  // of a watched size
  std::uint64_t watched_bytes = 0;
  std::uint64_t watched_cycles = 0;  // inside those allocations and their frees
};
// Starts a watch of the given sizes (bytes asked of malloc), counts zeroed.
void start_allocation_watch(const std::size_t *sizes, std::size_t count);
// Ends the watch and gives its counts.
allocation_watch stop_allocation_watch();
// The time-stamp counter.
std::uint64_t cycle_count();

}  // namespace pq_bench
