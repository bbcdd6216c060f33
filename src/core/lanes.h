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

// Four by four doubles transposed: out[q] lane l is in[l] lane q. Only
// moves, no arithmetic.
__attribute__((always_inline)) inline void transpose_lanes(const lanes4 &in0, const lanes4 &in1,
                                                           const lanes4 &in2, const lanes4 &in3,
                                                           lanes4 out[kLanes]) {
  const lanes4 low_01 = __builtin_shufflevector(in0, in1, 0, 4, 2, 6);
  const lanes4 high_01 = __builtin_shufflevector(in0, in1, 1, 5, 3, 7);
  const lanes4 low_23 = __builtin_shufflevector(in2, in3, 0, 4, 2, 6);
  const lanes4 high_23 = __builtin_shufflevector(in2, in3, 1, 5, 3, 7);
  out[0] = __builtin_shufflevector(low_01, low_23, 0, 1, 4, 5);
  out[1] = __builtin_shufflevector(high_01, high_23, 0, 1, 4, 5);
  out[2] = __builtin_shufflevector(low_01, low_23, 2, 3, 6, 7);
  out[3] = __builtin_shufflevector(high_01, high_23, 2, 3, 6, 7);
}

// Points j .. j + 3 of four rows as four vectors of lanes, lane l from
// row l.
__attribute__((always_inline)) inline void load_transposed(const double *const rows[kLanes],
                                                           std::size_t j, lanes4 out[kLanes]) {
  lanes4 row0, row1, row2, row3;
  load_lanes(row0, rows[0] + j);
  load_lanes(row1, rows[1] + j);
  load_lanes(row2, rows[2] + j);
  load_lanes(row3, rows[3] + j);
  transpose_lanes(row0, row1, row2, row3, out);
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
