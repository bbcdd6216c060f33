// The passes of pocketfft's real backward transform (rfftp with factors 4
// and 2: radb4, radb2), for fft_pruned_real.cc (baseline: doubles and pairs
// of lanes) and fft_pruned_real_avx2.cc (four lanes). Included inside the
// namespace of its instance, after fft_pruned_real_passes.h, whose pm and
// mulpm it shares.
//
// Every output is formed by pocketfft's own expression on the same
// operands: the products, sums and their grouping are copied from radb4 and
// radb2 term by term, with pocketfft's twiddles (the forward plan's, pass
// by pass in reverse). Only the order of independent butterflies and
// columns differs, and where the pass count is odd the first pass runs in
// place, so that the result ends in the caller's array without the copy
// that pocketfft makes.
//
// Butterfly k of a pass reads block k of factor * ido values, CC(a, j, k)
// in pocketfft's notation, and writes row k + l1 j of the output for each
// j, CH(a, k, j).

// pocketfft's sqrt(2), rounded from the same long double literal.
constexpr double kSqrt2 = static_cast<double>(1.414213562373095048801688724209698L);

// Columns i - 1 (re) and i (im) of the factor outputs of one butterfly.
template <typename T, std::size_t Factor>
struct radb_column_out {
  T re[Factor];
  T im[Factor];
};

// Column pair i - 1, i (2 <= i < ido) of radb4, from that pair in block
// rows 0 and 2 and the mirror pair ic - 1, ic (ic = ido - i) in rows 1
// and 3.
template <typename T>
__attribute__((always_inline)) inline radb_column_out<T, 4> radb4_column(
    const double *wa, std::size_t ido, std::size_t i, T re0, T im0, T re2, T im2, T re_c1, T im_c1,
    T re_c3, T im_c3) {
  auto WA = [wa, ido](std::size_t x, std::size_t j) { return wa[j + x * (ido - 1)]; };
  T ci2, ci3, ci4, cr2, cr3, cr4, ti1, ti2, ti3, ti4, tr1, tr2, tr3, tr4;
  radb_column_out<T, 4> out;
  pm(tr2, tr1, re0, re_c3);
  pm(ti1, ti2, im0, im_c3);
  pm(tr4, ti3, im2, im_c1);
  pm(tr3, ti4, re2, re_c1);
  pm(out.re[0], cr3, tr2, tr3);
  pm(out.im[0], ci3, ti2, ti3);
  pm(cr4, cr2, tr1, tr4);
  pm(ci2, ci4, ti1, ti4);
  mulpm(out.im[1], out.re[1], WA(0, i - 2), WA(0, i - 1), ci2, cr2);
  mulpm(out.im[2], out.re[2], WA(1, i - 2), WA(1, i - 1), ci3, cr3);
  mulpm(out.im[3], out.re[3], WA(2, i - 2), WA(2, i - 1), ci4, cr4);
  return out;
}

// Column 0 of radb4's outputs, CH(0, j), from CC(0, 0), CC(0, 2),
// CC(ido-1, 1), CC(ido-1, 3).
template <typename T>
__attribute__((always_inline)) inline void radb4_first(T x0, T x2, T y1, T y3, T out[4]) {
  T tr1, tr2;
  pm(tr2, tr1, x0, y3);
  const T tr3 = 2.0 * y1;
  const T tr4 = 2.0 * x2;
  pm(out[0], out[2], tr2, tr3);
  pm(out[3], out[1], tr1, tr4);
}

// Column ido - 1 of radb4's outputs for even ido, CH(ido-1, j), from
// CC(0, 1), CC(0, 3), CC(ido-1, 0), CC(ido-1, 2).
template <typename T>
__attribute__((always_inline)) inline void radb4_last(T x1, T x3, T y0, T y2, T out[4]) {
  T ti1, ti2, tr1, tr2;
  pm(ti1, ti2, x3, x1);
  pm(tr2, tr1, y0, y2);
  out[0] = tr2 + tr2;
  out[1] = kSqrt2 * (tr1 - ti1);
  out[2] = ti2 + ti2;
  out[3] = -kSqrt2 * (tr1 + ti1);
}

// Column pair i - 1, i of radb2, from that pair in block row 0 and the
// mirror pair in row 1.
template <typename T>
__attribute__((always_inline)) inline radb_column_out<T, 2> radb2_column(const double *wa,
                                                                         std::size_t i, T re0,
                                                                         T im0, T re_c1, T im_c1) {
  T ti2, tr2;
  radb_column_out<T, 2> out;
  pm(out.re[0], tr2, re0, re_c1);
  pm(ti2, out.im[0], im0, im_c1);
  mulpm(out.im[1], out.re[1], wa[i - 2], wa[i - 1], ti2, tr2);
  return out;
}

// Columns 0 and ido - 1 of radb2's outputs: CH(0, 0), CH(0, 1) from
// CC(0, 0), CC(ido-1, 1); for even ido CH(ido-1, 0), CH(ido-1, 1) from
// CC(ido-1, 0), CC(0, 1).
template <typename T>
__attribute__((always_inline)) inline void radb2_first(T x0, T y1, T out[2]) {
  pm(out[0], out[1], x0, y1);
}
template <typename T>
__attribute__((always_inline)) inline void radb2_last(T y0, T x1, T out[2]) {
  out[0] = 2.0 * y0;
  out[1] = -2.0 * x1;
}

// A column pair's outputs into columns i - 1 and i of rows ch + row_stride j.
template <typename T, std::size_t Factor>
__attribute__((always_inline)) inline void store_column_pair(const radb_column_out<T, Factor> &o,
                                                             std::size_t i, T *ch,
                                                             std::size_t row_stride) {
  for (std::size_t j = 0; j < Factor; ++j) {
    ch[i - 1 + row_stride * j] = o.re[j];
    ch[i + row_stride * j] = o.im[j];
  }
}

// A radb4 pass out of place, in pocketfft's loop order: butterfly k reads
// block k of `cc` and writes rows k + l1 j of `ch`.
template <typename T>
void run_radb4_pass(const rfft_pruned_pass &pass, const T *cc, T *ch) {
  const std::size_t ido = pass.ido, l1 = pass.l1, e = ido - 1;
  auto CC = [cc, ido](std::size_t a, std::size_t b, std::size_t c) -> const T & {
    return cc[a + ido * (b + 4 * c)];
  };
  auto CH = [ch, ido, l1](std::size_t a, std::size_t b, std::size_t c) -> T & {
    return ch[a + ido * (b + l1 * c)];
  };
  for (std::size_t k = 0; k < l1; ++k) {
    T first[4];
    radb4_first(CC(0, 0, k), CC(0, 2, k), CC(e, 1, k), CC(e, 3, k), first);
    for (std::size_t j = 0; j < 4; ++j) CH(0, k, j) = first[j];
  }
  if ((ido & 1) == 0) {
    for (std::size_t k = 0; k < l1; ++k) {
      T last[4];
      radb4_last(CC(0, 1, k), CC(0, 3, k), CC(e, 0, k), CC(e, 2, k), last);
      for (std::size_t j = 0; j < 4; ++j) CH(e, k, j) = last[j];
    }
  }
  for (std::size_t k = 0; k < l1; ++k) {
    for (std::size_t i = 2; i < ido; i += 2) {
      const std::size_t ic = ido - i;
      const radb_column_out<T, 4> o =
          radb4_column(pass.twiddles, ido, i, CC(i - 1, 0, k), CC(i, 0, k), CC(i - 1, 2, k),
                       CC(i, 2, k), CC(ic - 1, 1, k), CC(ic, 1, k), CC(ic - 1, 3, k), CC(ic, 3, k));
      store_column_pair(o, i, &CH(0, k, 0), ido * l1);
    }
  }
}

// A radb2 pass likewise.
template <typename T>
void run_radb2_pass(const rfft_pruned_pass &pass, const T *cc, T *ch) {
  const std::size_t ido = pass.ido, l1 = pass.l1, e = ido - 1;
  auto CC = [cc, ido](std::size_t a, std::size_t b, std::size_t c) -> const T & {
    return cc[a + ido * (b + 2 * c)];
  };
  auto CH = [ch, ido, l1](std::size_t a, std::size_t b, std::size_t c) -> T & {
    return ch[a + ido * (b + l1 * c)];
  };
  for (std::size_t k = 0; k < l1; ++k) {
    T first[2];
    radb2_first(CC(0, 0, k), CC(e, 1, k), first);
    CH(0, k, 0) = first[0];
    CH(0, k, 1) = first[1];
  }
  if ((ido & 1) == 0) {
    for (std::size_t k = 0; k < l1; ++k) {
      T last[2];
      radb2_last(CC(e, 0, k), CC(0, 1, k), last);
      CH(e, k, 0) = last[0];
      CH(e, k, 1) = last[1];
    }
  }
  for (std::size_t k = 0; k < l1; ++k) {
    for (std::size_t i = 2; i < ido; i += 2) {
      const std::size_t ic = ido - i;
      const radb_column_out<T, 2> o = radb2_column(pass.twiddles, i, CC(i - 1, 0, k), CC(i, 0, k),
                                                   CC(ic - 1, 1, k), CC(ic, 1, k));
      store_column_pair(o, i, &CH(0, k, 0), ido * l1);
    }
  }
}

template <typename T>
void run_backward_pass(const rfft_pruned_pass &pass, const T *cc, T *ch) {
  if (pass.factor == 4) {
    run_radb4_pass(pass, cc, ch);
  } else {
    run_radb2_pass(pass, cc, ch);
  }
}

// The first backward pass (l1 = 1: one butterfly over the whole array) in
// place in `c`. CC(a, j) and CH(a, j) are both c[a + ido j]; the outputs of
// a column pair and of its mirror come from those two pairs alone (columns
// 0 and ido - 1 likewise), so both are read before either is written.
template <typename T>
void run_first_backward_pass_in_place(const rfft_pruned_pass &pass, T *c) {
  const std::size_t ido = pass.ido;
  const std::size_t e = ido - 1;
  auto C = [c, ido](std::size_t a, std::size_t j) -> T & { return c[a + ido * j]; };
  if (pass.factor == 4) {
    T first[4], last[4];
    radb4_first(C(0, 0), C(0, 2), C(e, 1), C(e, 3), first);
    const bool even = (ido & 1) == 0;
    if (even) radb4_last(C(0, 1), C(0, 3), C(e, 0), C(e, 2), last);
    for (std::size_t j = 0; j < 4; ++j) C(0, j) = first[j];
    if (even) {
      for (std::size_t j = 0; j < 4; ++j) C(e, j) = last[j];
    }
    for (std::size_t i = 2; 2 * i <= ido; i += 2) {
      const std::size_t ic = ido - i;
      const radb_column_out<T, 4> o =
          radb4_column(pass.twiddles, ido, i, C(i - 1, 0), C(i, 0), C(i - 1, 2), C(i, 2),
                       C(ic - 1, 1), C(ic, 1), C(ic - 1, 3), C(ic, 3));
      const radb_column_out<T, 4> m =
          radb4_column(pass.twiddles, ido, ic, C(ic - 1, 0), C(ic, 0), C(ic - 1, 2), C(ic, 2),
                       C(i - 1, 1), C(i, 1), C(i - 1, 3), C(i, 3));
      store_column_pair(o, i, c, ido);
      if (ic != i) store_column_pair(m, ic, c, ido);
    }
    return;
  }
  T first[2], last[2];
  radb2_first(C(0, 0), C(e, 1), first);
  const bool even = (ido & 1) == 0;
  if (even) radb2_last(C(e, 0), C(0, 1), last);
  C(0, 0) = first[0];
  C(0, 1) = first[1];
  if (even) {
    C(e, 0) = last[0];
    C(e, 1) = last[1];
  }
  for (std::size_t i = 2; 2 * i <= ido; i += 2) {
    const std::size_t ic = ido - i;
    const radb_column_out<T, 2> o =
        radb2_column(pass.twiddles, i, C(i - 1, 0), C(i, 0), C(ic - 1, 1), C(ic, 1));
    const radb_column_out<T, 2> m =
        radb2_column(pass.twiddles, ic, C(ic - 1, 0), C(ic, 0), C(i - 1, 1), C(i, 1));
    store_column_pair(o, i, c, ido);
    if (ic != i) store_column_pair(m, ic, c, ido);
  }
}

// The backward transform of the half-complex `data` into `data`, with
// layout.length values of `scratch`: pocketfft's rfftp::exec for c2r, the
// passes in factor order (the forward layout's from its last), and the
// scale applied as its copy_and_norm applies it.
template <typename T>
void run_backward(const rfft_pruned_layout &layout, T *data, T *scratch, double scale) {
  const std::size_t count = layout.pass_count;
  std::size_t p = 0;
  if (count % 2 == 1) {
    run_first_backward_pass_in_place(layout.passes[count - 1], data);
    p = 1;
  }
  T *src = data;
  T *dst = scratch;
  for (; p < count; ++p) {
    run_backward_pass(layout.passes[count - 1 - p], src, dst);
    T *const t = src;
    src = dst;
    dst = t;
  }
  if (scale != 1.0) {
    for (std::size_t i = 0; i < layout.length; ++i) data[i] = scale * data[i];
  }
}
