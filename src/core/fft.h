// The library's one door to pocketfft: complex and real transform plans of
// any length, made and destroyed within a call. Every failure (allocation or
// any exception inside pocketfft) comes back as a value, never as a throw.
//
// Complex transforms work in place on interleaved (re, im) doubles. Real
// transforms work in place in the half-complex order r0, r1, i1, r2, i2, ...,
// ending with r(n/2) for even n. Forward transforms use the exponent sign -1,
// backward ones +1; neither normalises: the caller passes the scale factor
// (1.0 forward, 1/n backward, as a rule).
#pragma once

#include <cstddef>
#include <memory>

#include "core/lanes.h"
#include "psyquant.h"

namespace pq {

struct cfft_plan_s;
struct rfft_plan_s;
using cfft_plan = cfft_plan_s *;
using rfft_plan = rfft_plan_s *;

// Every transform returns PQ_OK; PQ_ERR_NULL_POINTER (plan or data null);
// PQ_ERR_INVALID_ARGUMENT (lane data not aligned to kLanesAlignment);
// PQ_ERR_NO_MEMORY (pocketfft's scratch memory refused); PQ_ERR_NUMERICAL
// (any other failure inside pocketfft).

// A plan for complex transforms of `length` points; null on failure
// (length 0, or memory).
cfft_plan make_cfft_plan(std::size_t length);
void destroy_cfft_plan(cfft_plan plan);  // accepts null

// Transforms `length` complex values (2 * length doubles) in place.
pq_status cfft_forward(cfft_plan plan, double *data, double scale);
pq_status cfft_backward(cfft_plan plan, double *data, double scale);

// A plan for real transforms of `length` points; null on failure.
rfft_plan make_rfft_plan(std::size_t length);
void destroy_rfft_plan(rfft_plan plan);  // accepts null

// Real signal of `length` doubles to its half-complex spectrum, in place.
pq_status rfft_forward(rfft_plan plan, double *data, double scale);
// Half-complex spectrum of `length` doubles back to a real signal, in place.
pq_status rfft_backward(rfft_plan plan, double *data, double scale);

// Four transforms of one length at once, one signal per lane of a vector of
// kLanes doubles (core/lanes.h). Each lane's result equals, bit for bit, the scalar transform
// of that lane's signal: the lanes run the scalar arithmetic side by side and
// never mix. AVX2 where the processor has it, otherwise the same arithmetic
// in SSE2 halves (also in builds without vector clones).
//
// Complex data: `length` points, point j as the 8 doubles
//   {re_0, re_1, re_2, re_3, im_0, im_1, im_2, im_3} (lane l = signal l).
// Real data: `length` samples, sample j as the 4 doubles {x_0, x_1, x_2, x_3},
// each lane in the half-complex order of the scalar real transform.
// Data must be aligned to kLanesAlignment bytes (allocate_lanes_array in
// core/owned.h); misaligned data fails.
struct cfft_lanes_plan_s;
struct rfft_lanes_plan_s;
using cfft_lanes_plan = cfft_lanes_plan_s *;
using rfft_lanes_plan = rfft_lanes_plan_s *;

// Null on failure. `allow_avx2` false takes the baseline path even where
// AVX2 is present (the tests compare both paths).
cfft_lanes_plan make_cfft_lanes_plan(std::size_t length, bool allow_avx2 = true);
void destroy_cfft_lanes_plan(cfft_lanes_plan plan);  // accepts null
pq_status cfft_forward_lanes(cfft_lanes_plan plan, double *data, double scale);
pq_status cfft_backward_lanes(cfft_lanes_plan plan, double *data, double scale);

rfft_lanes_plan make_rfft_lanes_plan(std::size_t length, bool allow_avx2 = true);
void destroy_rfft_lanes_plan(rfft_lanes_plan plan);  // accepts null
pq_status rfft_forward_lanes(rfft_lanes_plan plan, double *data, double scale);
pq_status rfft_backward_lanes(rfft_lanes_plan plan, double *data, double scale);

// True when lane transforms run on AVX2 in this process.
bool fft_lanes_use_avx2();

// The heap that one transform of `length` points holds while it runs, in
// bytes, for the memory figures of the analysers: pocketfft's scratch of
// one point per point (64 bytes more, which its portable aligned
// allocation adds), and on the baseline lane path the copy of a pair of
// lanes as well.
std::size_t fft_scratch_bytes(bool is_complex, std::size_t length);
std::size_t fft_lanes_scratch_bytes(bool is_complex, std::size_t length);

// Owners of plans: each destroys its plan with the layer's own function.
struct fft_plan_destroyer {
  void operator()(cfft_plan_s *plan) const noexcept { destroy_cfft_plan(plan); }
  void operator()(rfft_plan_s *plan) const noexcept { destroy_rfft_plan(plan); }
  void operator()(cfft_lanes_plan_s *plan) const noexcept { destroy_cfft_lanes_plan(plan); }
  void operator()(rfft_lanes_plan_s *plan) const noexcept { destroy_rfft_lanes_plan(plan); }
};
using owned_cfft_plan = std::unique_ptr<cfft_plan_s, fft_plan_destroyer>;
using owned_rfft_plan = std::unique_ptr<rfft_plan_s, fft_plan_destroyer>;
using owned_cfft_lanes_plan = std::unique_ptr<cfft_lanes_plan_s, fft_plan_destroyer>;
using owned_rfft_lanes_plan = std::unique_ptr<rfft_lanes_plan_s, fft_plan_destroyer>;

}  // namespace pq
