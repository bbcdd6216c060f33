// Heap accounting for the benchmarks: malloc, calloc, realloc and free of the
// whole process are counted, so that a benchmark can report the peak memory
// that one call of an export needs.
#pragma once

#include <cstddef>

namespace pq_bench {

// Starts a new measurement: the peak becomes the bytes live right now.
void reset_peak_memory();
// Highest number of live heap bytes since the last reset, minus the bytes
// that were live at the reset.
std::size_t peak_memory_bytes();

}  // namespace pq_bench
