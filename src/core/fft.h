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

namespace pq {

struct cfft_plan_s;
struct rfft_plan_s;
using cfft_plan = cfft_plan_s *;
using rfft_plan = rfft_plan_s *;

// Result of a transform.
constexpr int kFftOk = 0;
constexpr int kFftFailed = -1;

// A plan for complex transforms of `length` points; null on failure
// (length 0, or memory).
cfft_plan make_cfft_plan(std::size_t length);
void destroy_cfft_plan(cfft_plan plan);  // accepts null
std::size_t cfft_length(cfft_plan plan);

// Transforms `length` complex values (2 * length doubles) in place.
int cfft_forward(cfft_plan plan, double *data, double scale);
int cfft_backward(cfft_plan plan, double *data, double scale);

// A plan for real transforms of `length` points; null on failure.
rfft_plan make_rfft_plan(std::size_t length);
void destroy_rfft_plan(rfft_plan plan);  // accepts null
std::size_t rfft_length(rfft_plan plan);

// Real signal of `length` doubles to its half-complex spectrum, in place.
int rfft_forward(rfft_plan plan, double *data, double scale);
// Half-complex spectrum of `length` doubles back to a real signal, in place.
int rfft_backward(rfft_plan plan, double *data, double scale);

}  // namespace pq
