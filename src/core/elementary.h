// The library's elementary functions, correctly rounded (to nearest, ties to
// even) for every double argument, so that every result of the library has
// the same bits on every processor and with every C library.
//
// Each function runs a fast path in double-double arithmetic with a proven
// error bound, then the rounding test of core/correct_rounding.h; the rare
// call that the test cannot decide, and arguments outside the fast path's
// range, go to the accurate phase (core/elementary_accurate.h). Special
// values follow C's Annex F: NaN in gives NaN out, infinities and signed
// zeros as C99 says, overflow to infinity, underflow to the correctly
// rounded subnormal or zero.
//
// The C names (exp, pow, sin, ...) are defined inside the library with
// hidden visibility and forward here (core/elementary_c_names.cc), so every
// call in the library and in the pocketfft header binds to these at link
// time. Code of the library may call either spelling.
//
// The lane forms take 4 arguments and give, lane by lane, exactly the
// scalar function's result.
#pragma once

#include "core/lanes.h"

namespace pq {

double cr_exp(double x);
double cr_expm1(double x);
double cr_log(double x);
double cr_log2(double x);
double cr_log10(double x);
double cr_pow(double x, double y);
double cr_sin(double x);
double cr_cos(double x);
void cr_sincos(double x, double *sine, double *cosine);
double cr_atan(double x);
double cr_atan2(double y, double x);
double cr_hypot(double x, double y);
double cr_sinh(double x);
double cr_tanh(double x);

// Lane forms for the hot loops: out[i] = f(x[i]) for i < kLanes. out may be
// x (or y) itself.
void cr_exp_lanes(const double *x, double *out);
void cr_log10_lanes(const double *x, double *out);
void cr_pow_lanes(const double *x, const double *y, double *out);
// cr_pow_lanes over count (a multiple of kLanes) values in a row, without a
// call per four.
void cr_pow_lanes_array(const double *x, const double *y, std::size_t count, double *out);
void cr_hypot_lanes(const double *x, const double *y, double *out);

}  // namespace pq
