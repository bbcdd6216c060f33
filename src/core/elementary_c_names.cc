// The C library's names of the elementary functions, defined inside
// libpsyquant with hidden visibility (the project's default, and the linker
// script keeps them local). Every call in the library, the pocketfft
// header's twiddle factors among them, binds to these at link time instead
// of to libm, whose results differ in the last bit between its variants for
// different processors. The compiler's own rewrites (sin and cos of one
// argument into sincos, |z| of a complex into cabs) land here as well.
//
// The file is compiled with -fno-builtin: the compiler otherwise declares
// most of these names itself, with default visibility, which would win over
// the default. Hidden, they are not exported from a program that links
// psyquant_elementary statically (the command, the tests) either, where they
// would take the place of libm's in the shared libraries it loads (libsoxr's
// filter design, for one).
//
// <cmath> is not included: these definitions stand for its declarations.
#include "core/elementary.h"

// Hidden explicitly: the compiler gives its built-in functions default
// visibility whatever -fvisibility says. Hidden, these names never leave the
// library or the program that links them, so they cannot interpose on the
// calls of other shared libraries (libsoxr in the command keeps libm's).
#define PQ_LOCAL_NAME __attribute__((visibility("hidden")))

extern "C" {

PQ_LOCAL_NAME double exp(double x) noexcept { return pq::cr_exp(x); }
PQ_LOCAL_NAME double expm1(double x) noexcept { return pq::cr_expm1(x); }
PQ_LOCAL_NAME double log(double x) noexcept { return pq::cr_log(x); }
PQ_LOCAL_NAME double log2(double x) noexcept { return pq::cr_log2(x); }
PQ_LOCAL_NAME double log10(double x) noexcept { return pq::cr_log10(x); }
PQ_LOCAL_NAME double pow(double x, double y) noexcept { return pq::cr_pow(x, y); }
PQ_LOCAL_NAME double sin(double x) noexcept { return pq::cr_sin(x); }
PQ_LOCAL_NAME double cos(double x) noexcept { return pq::cr_cos(x); }
PQ_LOCAL_NAME void sincos(double x, double *sine, double *cosine) noexcept {
  pq::cr_sincos(x, sine, cosine);
}
PQ_LOCAL_NAME double atan(double x) noexcept { return pq::cr_atan(x); }
PQ_LOCAL_NAME double atan2(double y, double x) noexcept { return pq::cr_atan2(y, x); }
PQ_LOCAL_NAME double hypot(double x, double y) noexcept { return pq::cr_hypot(x, y); }
PQ_LOCAL_NAME double sinh(double x) noexcept { return pq::cr_sinh(x); }
PQ_LOCAL_NAME double tanh(double x) noexcept { return pq::cr_tanh(x); }

}  // extern "C"

// |z| of a complex double, which the compiler calls for std::abs of a
// std::complex<double>.
extern "C" PQ_LOCAL_NAME double cabs(_Complex double z) noexcept {
  return pq::cr_hypot(__real__ z, __imag__ z);
}
