// The passes of pocketfft's real forward transform (rfftp with factors 4
// and 2: radf4, radf2), one butterfly at a time over rows that may stand
// for padding zeros, for fft_pruned_real.cc (baseline: doubles and pairs of
// lanes) and fft_pruned_real_avx2.cc (four lanes). Included inside the
// namespace of its instance, after fft_pruned_real_layout.h.
//
// Every output is formed by pocketfft's own expression on the same
// operands: the products, sums and their grouping are copied from radf4 and
// radf2 term by term, the twiddles are pocketfft's (see the layout). Only
// the order in which independent butterflies and columns run differs,
// which no value depends on.
//
// The butterfly of pass k reads `factor` rows of `ido` values, CC(a, k, j)
// in pocketfft's notation, and writes factor * ido values, CH(a, j, k), one
// block of the output: row j at rows[j], the output at `ch`.

template <typename T>
__attribute__((always_inline)) inline void pm(T &a, T &b, T c, T d) {
  a = c + d;
  b = c - d;
}

// (a + ib) = conj(c + id) * (e + if), pocketfft's MULPM.
template <typename T>
__attribute__((always_inline)) inline void mulpm(T &a, T &b, double c, double d, T e, T f) {
  a = c * e + d * f;
  b = c * f - d * e;
}

// x in every lane: x - (+0) is x for every x, -0 included.
template <typename T>
inline T broadcast(double x) {
  return x - T{};
}

// pocketfft's 1/sqrt(2), rounded from the same long double literal.
constexpr double kHalfSqrt2 = static_cast<double>(0.707106781186547524400844362104849L);

// The eight outputs of one column pair i - 1, i (2 <= i < ido) of radf4,
// from the values of that pair in the four rows (re at i - 1, im at i).
template <typename T>
struct radf4_column_out {
  T ch_i1_0, ch_ic1_3, ch_i_0, ch_ic_3, ch_i1_2, ch_ic1_1, ch_i_2, ch_ic_1;
};

template <typename T>
__attribute__((always_inline)) inline radf4_column_out<T> radf4_column(const double *wa,
                                                                       std::size_t ido,
                                                                       std::size_t i, const T re[4],
                                                                       const T im[4]) {
  auto WA = [wa, ido](std::size_t x, std::size_t j) { return wa[j + x * (ido - 1)]; };
  T ci2, ci3, ci4, cr2, cr3, cr4, ti1, ti2, ti3, ti4, tr1, tr2, tr3, tr4;
  mulpm(cr2, ci2, WA(0, i - 2), WA(0, i - 1), re[1], im[1]);
  mulpm(cr3, ci3, WA(1, i - 2), WA(1, i - 1), re[2], im[2]);
  mulpm(cr4, ci4, WA(2, i - 2), WA(2, i - 1), re[3], im[3]);
  pm(tr1, tr4, cr4, cr2);
  pm(ti1, ti4, ci2, ci4);
  pm(tr2, tr3, re[0], cr3);
  pm(ti2, ti3, im[0], ci3);
  radf4_column_out<T> out;
  pm(out.ch_i1_0, out.ch_ic1_3, tr2, tr1);
  pm(out.ch_i_0, out.ch_ic_3, ti1, ti2);
  pm(out.ch_i1_2, out.ch_ic1_1, tr3, ti4);
  pm(out.ch_i_2, out.ch_ic_1, tr4, ti3);
  return out;
}

// Column 0 of radf4: CH(0,0), CH(ido-1,1), CH(0,2), CH(ido-1,3).
template <typename T>
struct radf4_first_out {
  T ch_0_0, ch_last_1, ch_0_2, ch_last_3;
};
template <typename T>
__attribute__((always_inline)) inline radf4_first_out<T> radf4_first(T x0, T x1, T x2, T x3) {
  radf4_first_out<T> out;
  T tr1, tr2;
  pm(tr1, out.ch_0_2, x3, x1);
  pm(tr2, out.ch_last_1, x0, x2);
  pm(out.ch_0_0, out.ch_last_3, tr2, tr1);
  return out;
}

// Column ido - 1 of radf4 for even ido: CH(ido-1,0), CH(ido-1,2), CH(0,3),
// CH(0,1).
template <typename T>
struct radf4_last_out {
  T ch_last_0, ch_last_2, ch_0_3, ch_0_1;
};
template <typename T>
__attribute__((always_inline)) inline radf4_last_out<T> radf4_last(T y0, T y1, T y2, T y3) {
  radf4_last_out<T> out;
  const T ti1 = -kHalfSqrt2 * (y1 + y3);
  const T tr1 = kHalfSqrt2 * (y1 - y3);
  pm(out.ch_last_0, out.ch_last_2, y0, tr1);
  pm(out.ch_0_3, out.ch_0_1, ti1, y2);
  return out;
}

template <typename T>
inline void radf4_butterfly(std::size_t ido, const T *const rows[4], const double *wa, T *ch) {
  auto CH = [ch, ido](std::size_t a, std::size_t j) -> T & { return ch[a + ido * j]; };
  const radf4_first_out<T> first = radf4_first(rows[0][0], rows[1][0], rows[2][0], rows[3][0]);
  CH(0, 0) = first.ch_0_0;
  CH(ido - 1, 1) = first.ch_last_1;
  CH(0, 2) = first.ch_0_2;
  CH(ido - 1, 3) = first.ch_last_3;
  if ((ido & 1) == 0) {
    const std::size_t e = ido - 1;
    const radf4_last_out<T> last = radf4_last(rows[0][e], rows[1][e], rows[2][e], rows[3][e]);
    CH(ido - 1, 0) = last.ch_last_0;
    CH(ido - 1, 2) = last.ch_last_2;
    CH(0, 3) = last.ch_0_3;
    CH(0, 1) = last.ch_0_1;
  }
  for (std::size_t i = 2; i < ido; i += 2) {
    const std::size_t ic = ido - i;
    const T re[4] = {rows[0][i - 1], rows[1][i - 1], rows[2][i - 1], rows[3][i - 1]};
    const T im[4] = {rows[0][i], rows[1][i], rows[2][i], rows[3][i]};
    const radf4_column_out<T> o = radf4_column(wa, ido, i, re, im);
    CH(i - 1, 0) = o.ch_i1_0;
    CH(ic - 1, 3) = o.ch_ic1_3;
    CH(i, 0) = o.ch_i_0;
    CH(ic, 3) = o.ch_ic_3;
    CH(i - 1, 2) = o.ch_i1_2;
    CH(ic - 1, 1) = o.ch_ic1_1;
    CH(i, 2) = o.ch_i_2;
    CH(ic, 1) = o.ch_ic_1;
  }
}

// The four outputs of one column pair i - 1, i (2 <= i < ido) of radf2.
template <typename T>
struct radf2_column_out {
  T ch_i1_0, ch_ic1_1, ch_i_0, ch_ic_1;
};
template <typename T>
__attribute__((always_inline)) inline radf2_column_out<T> radf2_column(const double *wa,
                                                                       std::size_t i, const T re[2],
                                                                       const T im[2]) {
  T tr2, ti2;
  mulpm(tr2, ti2, wa[i - 2], wa[i - 1], re[1], im[1]);
  radf2_column_out<T> out;
  pm(out.ch_i1_0, out.ch_ic1_1, re[0], tr2);
  pm(out.ch_i_0, out.ch_ic_1, ti2, im[0]);
  return out;
}

template <typename T>
inline void radf2_butterfly(std::size_t ido, const T *const rows[2], const double *wa, T *ch) {
  auto CH = [ch, ido](std::size_t a, std::size_t j) -> T & { return ch[a + ido * j]; };
  pm(CH(0, 0), CH(ido - 1, 1), rows[0][0], rows[1][0]);
  if ((ido & 1) == 0) {
    CH(0, 1) = -rows[1][ido - 1];
    CH(ido - 1, 0) = rows[0][ido - 1];
  }
  for (std::size_t i = 2; i < ido; i += 2) {
    const std::size_t ic = ido - i;
    const T re[2] = {rows[0][i - 1], rows[1][i - 1]};
    const T im[2] = {rows[0][i], rows[1][i]};
    const radf2_column_out<T> o = radf2_column(wa, i, re, im);
    CH(i - 1, 0) = o.ch_i1_0;
    CH(ic - 1, 1) = o.ch_ic1_1;
    CH(i, 0) = o.ch_i_0;
    CH(ic, 1) = o.ch_ic_1;
  }
}

template <typename T>
inline void run_butterfly(const rfft_pruned_pass &pass, const T *const rows[4], T *ch) {
  if (pass.factor == 4) {
    radf4_butterfly(pass.ido, rows, pass.twiddles, ch);
  } else {
    radf2_butterfly(pass.ido, rows, pass.twiddles, ch);
  }
}

// The rows of a pass's input that the pass, or a part of it, reads: its
// `butterflies` read rows k + butterflies j (j < factor) of the part, part
// row r being row offset + stride r of `src`, whose first `valid` rows hold
// values and the others padding.
template <typename T>
struct pass_rows {
  const T *src;
  std::size_t offset;
  std::size_t stride;
  std::size_t valid;
  std::size_t butterflies;
};

// One pass, or the part of it that the rows select, out of place into
// `dst` (butterfly k's block at dst + factor * ido * k). Rows of padding
// read `zero_row`, the pass's padding values. A butterfly whose rows are all
// padding (its first row is, since the others come later) is not run: its
// outputs are the next pass's padding. Returns the butterflies run, the
// valid blocks of the output.
template <typename T>
std::size_t run_pass(const rfft_pruned_pass &pass, const pass_rows<T> &in, const T *zero_row,
                     T *dst) {
  const std::size_t ip = pass.factor;
  const std::size_t l1 = in.butterflies;
  std::size_t computed = 0;
  if (in.valid > in.offset) computed = (in.valid - in.offset + in.stride - 1) / in.stride;
  computed = computed < l1 ? computed : l1;
  for (std::size_t k = 0; k < computed; ++k) {
    const T *rows[4] = {zero_row, zero_row, zero_row, zero_row};
    for (std::size_t j = 0; j < ip; ++j) {
      const std::size_t row = in.offset + in.stride * (k + l1 * j);
      if (row < in.valid) rows[j] = in.src + pass.ido * row;
    }
    run_butterfly(pass, rows, dst + ip * pass.ido * k);
  }
  return computed;
}

// The first two passes in one sweep, where both are radix 4 and the first
// has ido = 1 (so the second has ido = 4): butterfly k of the second pass
// reads blocks k + l1 j (its l1) of the first pass's output, four values
// each, and the four butterflies of the first pass that make them run just
// before it, their outputs held in registers rather than stored and read
// back. Rows of `src` past `valid` are +0, and a block whose butterfly
// reads padding alone is the second pass's padding row, as in run_pass.
// Writes the second pass's valid blocks into `dst`; returns their values.
template <typename T>
std::size_t run_first_passes_fused(const rfft_pruned_pass &first, const rfft_pruned_pass &second,
                                   const T *src, std::size_t valid, T *dst) {
  const std::size_t first_l1 = first.l1;  // 4 * second.l1
  const std::size_t l1 = second.l1;
  const std::size_t first_computed = valid < first_l1 ? valid : first_l1;
  const std::size_t computed = first_computed < l1 ? first_computed : l1;
  const T padding = broadcast<T>(first.zeros[0]);
  T second_padding[4];
  for (std::size_t a = 0; a < 4; ++a) second_padding[a] = broadcast<T>(second.zeros[a]);
  for (std::size_t k = 0; k < computed; ++k) {
    T blocks[4][4];
    for (std::size_t j = 0; j < 4; ++j) {
      const std::size_t b = k + l1 * j;
      if (b >= first_computed) {
        for (std::size_t a = 0; a < 4; ++a) blocks[j][a] = second_padding[a];
        continue;
      }
      T x[4];
      for (std::size_t r = 0; r < 4; ++r) {
        const std::size_t row = b + first_l1 * r;
        x[r] = row < valid ? src[row] : padding;
      }
      // Block b of the first pass: CH(0, 0), CH(0, 1), CH(0, 2), CH(0, 3).
      const radf4_first_out<T> f = radf4_first(x[0], x[1], x[2], x[3]);
      blocks[j][0] = f.ch_0_0;
      blocks[j][1] = f.ch_last_1;
      blocks[j][2] = f.ch_0_2;
      blocks[j][3] = f.ch_last_3;
    }
    const T *const rows[4] = {blocks[0], blocks[1], blocks[2], blocks[3]};
    radf4_butterfly(4, rows, second.twiddles, dst + 16 * k);
  }
  return computed * 16;
}

// True when run_first_passes_fused can run the first two passes.
inline bool first_passes_fuse(const rfft_pruned_layout &layout) {
  return layout.pass_count >= 2 && layout.passes[0].factor == 4 && layout.passes[0].ido == 1 &&
         layout.passes[1].factor == 4;
}

// The last pass (l1 = 1: one butterfly over the whole array) in place in
// `c`, its rows all valid. Row j starts at c + ido j, and CH(a, j) is
// c[a + ido j], so each column pair {i - 1, i} and its mirror
// {ic - 1, ic} are read before either is written (the pair 0 and ido - 1
// likewise), which needs no second array.
template <typename T>
void run_last_pass_in_place(const rfft_pruned_pass &pass, T *c) {
  const std::size_t ido = pass.ido;
  auto C = [c, ido](std::size_t a, std::size_t j) -> T & { return c[a + ido * j]; };
  if (pass.factor == 4) {
    const radf4_first_out<T> first = radf4_first(C(0, 0), C(0, 1), C(0, 2), C(0, 3));
    if (ido == 1) {
      C(0, 0) = first.ch_0_0;
      C(0, 1) = first.ch_last_1;
      C(0, 2) = first.ch_0_2;
      C(0, 3) = first.ch_last_3;
      return;
    }
    const std::size_t e = ido - 1;
    const radf4_last_out<T> last = radf4_last(C(e, 0), C(e, 1), C(e, 2), C(e, 3));
    C(0, 0) = first.ch_0_0;
    C(e, 1) = first.ch_last_1;
    C(0, 2) = first.ch_0_2;
    C(e, 3) = first.ch_last_3;
    C(e, 0) = last.ch_last_0;
    C(e, 2) = last.ch_last_2;
    C(0, 3) = last.ch_0_3;
    C(0, 1) = last.ch_0_1;
    for (std::size_t i = 2; i <= ido - i; i += 2) {
      const std::size_t ic = ido - i;
      const T re[4] = {C(i - 1, 0), C(i - 1, 1), C(i - 1, 2), C(i - 1, 3)};
      const T im[4] = {C(i, 0), C(i, 1), C(i, 2), C(i, 3)};
      const T re_c[4] = {C(ic - 1, 0), C(ic - 1, 1), C(ic - 1, 2), C(ic - 1, 3)};
      const T im_c[4] = {C(ic, 0), C(ic, 1), C(ic, 2), C(ic, 3)};
      const radf4_column_out<T> o = radf4_column(pass.twiddles, ido, i, re, im);
      if (ic != i) {
        const radf4_column_out<T> m = radf4_column(pass.twiddles, ido, ic, re_c, im_c);
        C(ic - 1, 0) = m.ch_i1_0;
        C(i - 1, 3) = m.ch_ic1_3;
        C(ic, 0) = m.ch_i_0;
        C(i, 3) = m.ch_ic_3;
        C(ic - 1, 2) = m.ch_i1_2;
        C(i - 1, 1) = m.ch_ic1_1;
        C(ic, 2) = m.ch_i_2;
        C(i, 1) = m.ch_ic_1;
      }
      C(i - 1, 0) = o.ch_i1_0;
      C(ic - 1, 3) = o.ch_ic1_3;
      C(i, 0) = o.ch_i_0;
      C(ic, 3) = o.ch_ic_3;
      C(i - 1, 2) = o.ch_i1_2;
      C(ic - 1, 1) = o.ch_ic1_1;
      C(i, 2) = o.ch_i_2;
      C(ic, 1) = o.ch_ic_1;
    }
    return;
  }
  const T x0 = C(0, 0), x1 = C(0, 1);
  if (ido == 1) {
    pm(C(0, 0), C(0, 1), x0, x1);
    return;
  }
  const std::size_t e = ido - 1;
  const T y0 = C(e, 0), y1 = C(e, 1);
  pm(C(0, 0), C(e, 1), x0, x1);
  C(0, 1) = -y1;
  C(e, 0) = y0;
  for (std::size_t i = 2; i <= ido - i; i += 2) {
    const std::size_t ic = ido - i;
    const T re[2] = {C(i - 1, 0), C(i - 1, 1)};
    const T im[2] = {C(i, 0), C(i, 1)};
    const T re_c[2] = {C(ic - 1, 0), C(ic - 1, 1)};
    const T im_c[2] = {C(ic, 0), C(ic, 1)};
    const radf2_column_out<T> o = radf2_column(pass.twiddles, i, re, im);
    if (ic != i) {
      const radf2_column_out<T> m = radf2_column(pass.twiddles, ic, re_c, im_c);
      C(ic - 1, 0) = m.ch_i1_0;
      C(i - 1, 1) = m.ch_ic1_1;
      C(ic, 0) = m.ch_i_0;
      C(i, 1) = m.ch_ic_1;
    }
    C(i - 1, 0) = o.ch_i1_0;
    C(ic - 1, 1) = o.ch_ic1_1;
    C(i, 0) = o.ch_i_0;
    C(ic, 1) = o.ch_ic_1;
  }
}

// The pass's padding value of every position of a row, written once into
// the free part of the pass's input at `at` (its first value past the valid
// rows), for the butterflies to read as their padding rows.
template <typename T>
T *place_zero_row(const rfft_pruned_pass &pass, T *at) {
  for (std::size_t a = 0; a < pass.ido; ++a) at[a] = broadcast<T>(pass.zeros[a]);
  return at;
}

// A pass, or part `parts` of it, over `src`, whose first `valid` values are
// set (a whole number of rows) among `length`; the padding row goes past
// them. Returns the valid values of the output.
template <typename T>
std::size_t run_whole_pass(const rfft_pruned_pass &pass, std::size_t parts, T *src,
                           std::size_t valid, std::size_t length, T *dst) {
  const T *zero_row = valid < length ? place_zero_row(pass, src + valid) : nullptr;
  const std::size_t computed =
      run_pass(pass, {src, 0, 1, valid / pass.ido, pass.l1 / parts}, zero_row, dst);
  return computed * pass.factor * pass.ido;
}

// The last pass in place over `data`, rows past `valid` first set to their
// padding values: it reads every row.
template <typename T>
void finish_in_place(const rfft_pruned_pass &pass, T *data, std::size_t valid, std::size_t length) {
  for (std::size_t at = valid; at < length; at += pass.ido) place_zero_row(pass, data + at);
  run_last_pass_in_place(pass, data);
}

// Few passes: out of place from `data` to `scratch` (n values) and back,
// for an odd count the last pass in place, so that the result ends in
// `data` with no copy.
template <typename T>
void run_passes_in_turn(const rfft_pruned_layout &layout, T *data, T *scratch, std::size_t valid) {
  const std::size_t n = layout.length;
  const std::size_t out_of_place = layout.pass_count - (layout.pass_count % 2);
  T *src = data;
  T *dst = scratch;
  for (std::size_t p = 0; p < out_of_place; ++p) {
    valid = run_whole_pass(layout.passes[p], 1, src, valid, n, dst);
    T *const t = src;
    src = dst;
    dst = t;
  }
  if (out_of_place < layout.pass_count) {
    finish_in_place(layout.passes[out_of_place], data, valid, n);
  }
}

// Three passes or more, in parts that stay in the cache. The last pass
// (one butterfly) reads Q = its factor rows of n / Q; row q is the output
// of butterfly q of the pass before, which reads only rows q + Q m of its
// input, made by butterflies q + Q m of the pass before that, and so on:
// butterflies k = q (mod Q) of every pass but the first form part q, whose
// arrays are a Q-th of the whole. So the first pass (or the first two,
// fused, where there are four passes or more) runs whole, from `data` into
// the first n values of `scratch`; each part then runs the middle passes
// between two arrays of n / Q, ending in row q of `data`; and the last pass
// runs in place. The butterflies and their operands are the same; only the
// order of independent butterflies changes.
//
// A part's arrays: row q of `data` and row q + 1 (not yet written), or for
// the last part the n / Q values of `scratch` past the first n.
template <typename T>
void run_passes_in_parts(const rfft_pruned_layout &layout, T *data, T *scratch, std::size_t valid) {
  const std::size_t n = layout.length;
  const std::size_t last = layout.pass_count - 1;
  const rfft_pruned_pass &final_pass = layout.passes[last];
  const std::size_t parts = final_pass.factor;
  const std::size_t part_length = n / parts;
  T *const first_out = scratch;
  const bool fused = last >= 3 && first_passes_fuse(layout);
  const std::size_t first_parted = fused ? 2 : 1;
  const std::size_t first_valid =
      fused ? run_first_passes_fused(layout.passes[0], layout.passes[1], data, valid, first_out)
            : run_whole_pass(layout.passes[0], 1, data, valid, n, first_out);
  const rfft_pruned_pass &second = layout.passes[first_parted];
  const T *second_zero_row =
      first_valid < n ? place_zero_row(second, first_out + first_valid) : nullptr;
  for (std::size_t q = 0; q < parts; ++q) {
    T *const row = data + q * part_length;
    T *const spare = q + 1 < parts ? row + part_length : scratch + n;
    // The middle passes alternate between the two arrays and end in `row`.
    const std::size_t middle = last - first_parted;
    T *dst = middle % 2 == 1 ? row : spare;
    std::size_t part_valid =
        run_pass(second, {first_out, q, parts, first_valid / second.ido, second.l1 / parts},
                 second_zero_row, dst) *
        second.factor * second.ido;
    for (std::size_t p = first_parted + 1; p < last; ++p) {
      const rfft_pruned_pass &pass = layout.passes[p];
      T *const src = dst;
      dst = src == row ? spare : row;
      part_valid = run_whole_pass(pass, parts, src, part_valid, part_length, dst);
    }
    // A part of padding alone is the last pass's padding row.
    if (part_valid < part_length) place_zero_row(final_pass, row);
  }
  run_last_pass_in_place(final_pass, data);
}

// The values of scratch that run_pruned_forward needs.
inline std::size_t pruned_scratch_length(const rfft_pruned_layout &layout) {
  const std::size_t n = layout.length;
  if (layout.pass_count < 3) return n;
  return n + n / layout.passes[layout.pass_count - 1].factor;
}

// The forward transform of `data` (its first `nonzero` values given, the
// rest padding, not read) into `data`, with pruned_scratch_length values of
// `scratch`: pocketfft's rfftp::exec for r2hc, pass by pass, without its
// final copy.
template <typename T>
void run_pruned_forward(const rfft_pruned_layout &layout, T *data, T *scratch, std::size_t nonzero,
                        double scale) {
  const std::size_t n = layout.length;
  std::size_t valid = nonzero < n ? nonzero : n;  // values
  if (valid == 0) {
    // One sample of padding made valid, so that the first pass has a
    // butterfly.
    data[0] = T{};
    valid = 1;
  }
  if (layout.pass_count < 3) {
    run_passes_in_turn(layout, data, scratch, valid);
  } else {
    run_passes_in_parts(layout, data, scratch, valid);
  }
  if (scale != 1.0) {
    for (std::size_t i = 0; i < n; ++i) data[i] = scale * data[i];
  }
}
