// Double-double arithmetic: a value held as the unevaluated sum hi + lo of
// two doubles with |lo| <= ulp(hi) / 2, about 106 bits. The elementary
// functions evaluate their fast paths in it.
//
// Every step is built from error-free transforms made of plain additions and
// multiplications (Knuth's two-sum, Dekker's fast two-sum, Veltkamp's split
// and Dekker's product), never from a fused multiply-add, so the bits are the
// same on every x86-64 processor and in every lane of a vector. The templates
// take double or a GCC vector of doubles (core/lanes.h): the lanes then run
// the scalar arithmetic.
//
// Ranges: the split multiplies by 2^27 + 1, so a product operand must stay
// below 2^995 in magnitude; callers scale larger values first.
#pragma once

namespace pq {

template <typename T>
struct dd_value {
  T hi;
  T lo;
};

using dd = dd_value<double>;

// s + e = a + b exactly, for any a and b (no overflow).
template <typename T>
__attribute__((always_inline)) inline dd_value<T> two_sum(const T &a, const T &b) {
  const T s = a + b;
  const T bb = s - a;
  const T e = (a - (s - bb)) + (b - bb);
  return {s, e};
}

// s + e = a + b exactly, provided |a| >= |b| or a is 0 (exponent of a at
// least that of b).
template <typename T>
__attribute__((always_inline)) inline dd_value<T> fast_two_sum(const T &a, const T &b) {
  const T s = a + b;
  const T e = b - (s - a);
  return {s, e};
}

// hi + lo = a exactly, each half with at most 26 significant bits.
template <typename T>
__attribute__((always_inline)) inline dd_value<T> veltkamp_split(const T &a) {
  const T c = a * 134217729.0;  // 2^27 + 1
  const T hi = c - (c - a);
  return {hi, a - hi};
}

// p + e = a * b exactly, unless the product underflows (|a * b| < 2^-969)
// or an operand exceeds 2^995.
template <typename T>
__attribute__((always_inline)) inline dd_value<T> two_product(const T &a, const T &b) {
  const T p = a * b;
  const dd_value<T> as = veltkamp_split(a);
  const dd_value<T> bs = veltkamp_split(b);
  const T e = ((as.hi * bs.hi - p) + as.hi * bs.lo + as.lo * bs.hi) + as.lo * bs.lo;
  return {p, e};
}

// a^2 exactly, with the same limits as two_product.
template <typename T>
__attribute__((always_inline)) inline dd_value<T> two_square(const T &a) {
  const T p = a * a;
  const dd_value<T> as = veltkamp_split(a);
  const T cross = as.hi * as.lo;
  const T e = ((as.hi * as.hi - p) + (cross + cross)) + as.lo * as.lo;
  return {p, e};
}

// The sums and products below carry relative errors of a few u^2, with
// u = 2^-53 (the figures quoted are the published bounds of these forms,
// Joldes, Muller and Popescu 2017, for results that do not cancel); each
// function's error budget is built from them.

// a + b; relative error <= 3 u^2 of |a + b| when the
// signs agree.
template <typename T>
__attribute__((always_inline)) inline dd_value<T> dd_add(const dd_value<T> &a,
                                                         const dd_value<T> &b) {
  const dd_value<T> s = two_sum(a.hi, b.hi);
  const dd_value<T> t = two_sum(a.lo, b.lo);
  dd_value<T> r = fast_two_sum(s.hi, s.lo + t.hi);
  return fast_two_sum(r.hi, r.lo + t.lo);
}

// a + b with a double b; relative error <= 2 u^2 of |a + b| when the signs
// agree.
template <typename T>
__attribute__((always_inline)) inline dd_value<T> dd_add(const dd_value<T> &a, const T &b) {
  const dd_value<T> s = two_sum(a.hi, b);
  return fast_two_sum(s.hi, s.lo + a.lo);
}

// a + b where |a| >= |b| is known (exponents ordered); cheaper than dd_add.
template <typename T>
__attribute__((always_inline)) inline dd_value<T> dd_add_ordered(const dd_value<T> &a,
                                                                 const dd_value<T> &b) {
  const dd_value<T> s = fast_two_sum(a.hi, b.hi);
  return fast_two_sum(s.hi, (s.lo + b.lo) + a.lo);
}

// a * b; relative error <= 7 u^2.
template <typename T>
__attribute__((always_inline)) inline dd_value<T> dd_mul(const dd_value<T> &a,
                                                         const dd_value<T> &b) {
  const dd_value<T> p = two_product(a.hi, b.hi);
  return fast_two_sum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

// a * b with a double b; relative error <= 3 u^2.
template <typename T>
__attribute__((always_inline)) inline dd_value<T> dd_mul(const dd_value<T> &a, const T &b) {
  const dd_value<T> p = two_product(a.hi, b);
  return fast_two_sum(p.hi, p.lo + a.lo * b);
}

// a / b by three quotient steps; relative error below 16 u^2. b != 0.
template <typename T>
__attribute__((always_inline)) inline dd_value<T> dd_div(const dd_value<T> &a,
                                                         const dd_value<T> &b) {
  const T q1 = a.hi / b.hi;
  const dd_value<T> r = dd_add(a, dd_mul(b, -q1));
  const T q2 = r.hi / b.hi;
  const dd_value<T> r2 = dd_add(r, dd_mul(b, -q2));
  const T q3 = r2.hi / b.hi;
  const dd_value<T> q = fast_two_sum(q1, q2);
  return dd_add(q, q3);
}

}  // namespace pq
