// Counts, tracks and fails the heap allocations made on the calling thread
// while a probe is armed, and counts the bytes that every thread holds while
// a byte count runs.
//
// The test executable that links allocation_probe.cc is linked with
// --wrap=malloc,calloc,realloc,free,aligned_alloc,posix_memalign and with
// --wrap for the four FFT transforms of the library (see CMakeLists.txt), and
// it replaces the global operator new and delete. Every allocation that the
// library makes, directly or inside pocketfft, therefore passes through the
// probe. Allocations made by shared libraries (libstdc++, libc) on their own
// behalf are not seen.
#pragma once

#include <cstddef>
#include <vector>

namespace pq_reliability {

// What happened between probe_begin and probe_end.
struct ProbeReport {
  std::size_t allocations = 0;       // requests seen, including the failed one
  std::size_t live_blocks = 0;       // blocks allocated and not freed again
  bool failure_injected = false;     // the request numbered fail_at was refused
  bool failed_in_transform = false;  // ... while an FFT transform was running
  // For every request in order: whether it was made inside an FFT transform.
  std::vector<bool> in_transform;
};

// Arms the probe on the calling thread. Request number fail_at (1-based) is
// refused: malloc and friends return null, operator new throws bad_alloc.
// fail_at 0 refuses nothing and only counts.
void probe_begin(std::size_t fail_at);

// Disarms the probe and reports. Frees nothing: live blocks are leaks.
ProbeReport probe_end();

// Bytes requested and not yet freed, over every thread (the library's
// workers included), counted from bytes_begin on: a block allocated before
// it is not counted when it is freed. A request counts the bytes asked for
// (count * size for calloc), not what the allocator rounds them up to.
struct ByteCount {
  std::size_t live = 0;  // held now
  std::size_t peak = 0;  // the most held at once since bytes_begin or the last restart
};

void bytes_begin();
ByteCount bytes_now();
// Starts a new peak from the bytes held now.
void bytes_restart_peak();
void bytes_end();

}  // namespace pq_reliability
