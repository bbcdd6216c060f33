// The accurate phase of the elementary functions: MPFR evaluates the
// function and rounds once, to nearest with ties to even, in the exponent
// range of a double with its subnormals, so the result is the correctly
// rounded double whatever the argument. It is slow (about a microsecond) and
// taken only when a fast path's rounding test fails, or for arguments that
// the fast path does not cover.
//
// MPFR keeps its exponent range per thread; each call sets the range of a
// double and restores the caller's. The numbers live on the stack, and the
// constants MPFR caches for the thread (pi, log 2) are freed before a call
// returns, so no memory is held between calls.
#pragma once

#include <cstdint>

namespace pq {

// How many calls the calling thread has sent to the accurate phase, for the
// tests and benchmarks that measure how rarely the fast paths fail.
std::uint64_t accurate_phase_calls();

double accurate_exp(double x);
double accurate_expm1(double x);
double accurate_log(double x);
double accurate_log2(double x);
double accurate_log10(double x);
double accurate_pow(double x, double y);
double accurate_sin(double x);
double accurate_cos(double x);
double accurate_atan(double x);
double accurate_atan2(double y, double x);
double accurate_hypot(double x, double y);
double accurate_sinh(double x);
double accurate_tanh(double x);

}  // namespace pq
