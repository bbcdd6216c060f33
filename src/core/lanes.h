// The library's one vector technique: GCC vector types, whose lanes run the
// same arithmetic as scalar code, one independent signal (band, block,
// channel, frame) per lane. No operation mixes lanes except where a loop says
// so, and no fused multiply-add is ever formed, so every lane's bits equal
// the scalar computation's.
//
// PQ_VECTOR_CLONES compiles a hot function twice, for AVX2 and for the
// x86-64 baseline (SSE2), and the loader picks one at run time; both give
// the same bits. ThreadSanitizer instruments the loader's resolver, which
// runs before its runtime has started, so a thread-sanitized build keeps a
// single version.
#pragma once

#include <cstddef>
#include <cstring>

namespace pq {

constexpr std::size_t kLanes = 4;  // also read by the C++14 FFT layer
// Alignment of lane data in memory: one vector of kLanes doubles.
constexpr std::size_t kLanesAlignment = kLanes * sizeof(double);
typedef double lanes4 __attribute__((vector_size(4 * sizeof(double))));
typedef long long lanes4_mask __attribute__((vector_size(4 * sizeof(long long))));
// The bits of four doubles, for arithmetic on their representations
// (unsigned, so that a sum that wraps is defined).
typedef unsigned long long lanes4_bits __attribute__((vector_size(4 * sizeof(long long))));
typedef double lanes2 __attribute__((vector_size(2 * sizeof(double))));

// Lanes from and to plain arrays of any alignment.
__attribute__((always_inline)) inline void load_lanes(lanes4 &value, const double *point) {
  std::memcpy(&value, point, sizeof value);
}

__attribute__((always_inline)) inline void store_lanes(double *point, const lanes4 &value) {
  std::memcpy(point, &value, sizeof value);
}

// Lanes 2 half and 2 half + 1 of `count` vectors of kLanes doubles, copied
// to and from `count` pairs: the baseline path runs four lanes as two such
// pairs.
inline void take_lane_pair(const double *lanes, std::size_t count, std::size_t half, double *pair) {
  for (std::size_t g = 0; g < count; ++g) {
    pair[2 * g] = lanes[kLanes * g + 2 * half];
    pair[2 * g + 1] = lanes[kLanes * g + 2 * half + 1];
  }
}
inline void put_lane_pair(const double *pair, std::size_t count, std::size_t half, double *lanes) {
  for (std::size_t g = 0; g < count; ++g) {
    lanes[kLanes * g + 2 * half] = pair[2 * g];
    lanes[kLanes * g + 2 * half + 1] = pair[2 * g + 1];
  }
}

}  // namespace pq

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PQ_NO_VECTOR_CLONES 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || !defined(__x86_64__)
#define PQ_NO_VECTOR_CLONES 1
#endif

#ifdef PQ_NO_VECTOR_CLONES
#define PQ_VECTOR_CLONES
#else
#define PQ_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#endif
