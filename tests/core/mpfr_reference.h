// MPFR as the reference for the library's elementary functions: the exact
// function rounded once to a double (to nearest, ties to even, subnormals
// included), and the place of a value between two doubles, for the search
// of hard cases.
#pragma once

#include <mpfr.h>

namespace pq_test {

using mpfr_unary = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);
using mpfr_binary = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_srcptr, mpfr_rnd_t);

// f(x) and f(x, y) correctly rounded to a double.
double mpfr_rounded(mpfr_unary f, double x);
double mpfr_rounded(mpfr_binary f, double x, double y);

// Distance of f(x), or f(x, y), from the nearest midpoint between two
// doubles, in ulps of the double nearest to it (0 at a midpoint, 1/2 at a
// double), computed with 256 bits. Only for finite, normal results.
double midpoint_distance_ulps(mpfr_unary f, double x);
double midpoint_distance_ulps(mpfr_binary f, double x, double y);

// |sqrt(x^2 + y^2) - (hi + lo)| / sqrt(x^2 + y^2), computed with 256 bits.
double relative_error_of_hypot(double x, double y, double hi, double lo);

// Equal results: the same bits, or both NaN (C leaves a NaN's sign and
// payload open).
bool same_result(double a, double b);

}  // namespace pq_test
