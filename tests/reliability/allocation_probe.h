// Counts, tracks and fails the heap allocations made on the calling thread
// while a probe is armed.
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

}  // namespace pq_reliability
