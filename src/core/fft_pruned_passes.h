// pocketfft's complex passes (cfftp, radices 2, 3, 4, 5 and 8), one
// butterfly at a time, over a schedule (fft_pruned_schedule.h) that names
// the butterflies to run. Every butterfly that runs is pocketfft's: the same
// operations on the same operands in the same order and grouping, with the
// same constants, so each value it writes has the bits the full transform
// gives it. Included inside the namespace of one instance (baseline or
// AVX2), so that no instantiation of one can stand in for the other at link
// time; V is double or a vector of lanes (core/lanes.h).
//
// Index maps, as pocketfft's: a pass of radix ip over groups l1 and offsets
// ido reads CC(i, j, k) = cc[i + ido (j + ip k)] and writes
// CH(i, k, j) = ch[i + ido (k + l1 j)], j < ip; its twiddles are
// WA(x, i) = wa[i - 1 + x (ido - 1)].

template <typename V>
struct pruned_point {
  V r;
  V i;
};

template <typename V>
__attribute__((always_inline)) inline pruned_point<V> operator+(const pruned_point<V> &a,
                                                                const pruned_point<V> &b) {
  return {a.r + b.r, a.i + b.i};
}
template <typename V>
__attribute__((always_inline)) inline pruned_point<V> operator-(const pruned_point<V> &a,
                                                                const pruned_point<V> &b) {
  return {a.r - b.r, a.i - b.i};
}
template <typename V>
__attribute__((always_inline)) inline pruned_point<V> operator*(const pruned_point<V> &a,
                                                                double w) {
  return {a.r * w, a.i * w};
}

// PM, PMINPLACE, ROTX90 and special_mul of pocketfft.
template <typename V>
__attribute__((always_inline)) inline void sum_difference(pruned_point<V> &sum,
                                                          pruned_point<V> &difference,
                                                          pruned_point<V> a, pruned_point<V> b) {
  sum = a + b;
  difference = a - b;
}
template <typename V>
__attribute__((always_inline)) inline void sum_difference_in_place(pruned_point<V> &a,
                                                                   pruned_point<V> &b) {
  const pruned_point<V> t = a;
  a = a + b;
  b = t - b;
}
template <bool fwd, typename V>
__attribute__((always_inline)) inline void rotate_90(pruned_point<V> &a) {
  const V t = fwd ? -a.r : a.r;
  a.r = fwd ? a.i : -a.i;
  a.i = t;
}
template <bool fwd, typename V>
__attribute__((always_inline)) inline void twiddle_into(const pruned_point<V> &v,
                                                        const pruned_twiddle &w,
                                                        pruned_point<V> &out) {
  out = fwd ? pruned_point<V>{v.r * w.r + v.i * w.i, v.i * w.r - v.r * w.i}
            : pruned_point<V>{v.r * w.r - v.i * w.i, v.r * w.i + v.i * w.r};
}

// pocketfft's ROTX45 and ROTX135 of the radix-8 pass.
constexpr double kPrunedHalfSqrt2 = double(0.707106781186547524400844362104849L);
template <bool fwd, typename V>
__attribute__((always_inline)) inline void rotate_45(pruned_point<V> &a) {
  const V t = a.r;
  if (fwd) {
    a.r = kPrunedHalfSqrt2 * (a.r + a.i);
    a.i = kPrunedHalfSqrt2 * (a.i - t);
  } else {
    a.r = kPrunedHalfSqrt2 * (a.r - a.i);
    a.i = kPrunedHalfSqrt2 * (a.i + t);
  }
}
template <bool fwd, typename V>
__attribute__((always_inline)) inline void rotate_135(pruned_point<V> &a) {
  const V t = a.r;
  if (fwd) {
    a.r = kPrunedHalfSqrt2 * (a.i - a.r);
    a.i = kPrunedHalfSqrt2 * (-t - a.i);
  } else {
    a.r = kPrunedHalfSqrt2 * (-a.r - a.i);
    a.i = kPrunedHalfSqrt2 * (t - a.i);
  }
}

// Where a pass's butterflies take their inputs from: loads of every input;
// the constant +0 for inputs j >= ip / 2; or the real parts loaded and the
// constant +0 for every imaginary part.
enum class pass_input { loaded, upper_zero, real };

// One pass's geometry and data, with pocketfft's accessors. The constant
// inputs of upper_zero and real stand where the full transform reads +0:
// the butterfly is the same expression on the same operand values.
// Knowing the constant, the compiler may fold x - (+0) to x and +0 + (+0)
// to +0, which are exact in the default rounding (-0 - (+0) is -0), while
// x + (+0) stays an addition (it makes +0 of -0), as does any product with
// a twiddle; so every value has the full transform's bits.
template <typename V, std::size_t ip, pass_input input = pass_input::loaded>
struct pass_frame {
  std::size_t l1, ido;
  const pruned_point<V> *cc;
  pruned_point<V> *ch;
  const pruned_twiddle *wa;
  // Member by member: a copy of the whole point would go through 16-byte
  // moves, which the vector loads after it cannot take their data from.
  pruned_point<V> in(std::size_t i, std::size_t j, std::size_t k) const {
    if (input == pass_input::upper_zero && j >= ip / 2) return {V{}, V{}};
    const pruned_point<V> &p = cc[i + ido * (j + ip * k)];
    if (input == pass_input::real) return {p.r, V{}};
    return {p.r, p.i};
  }
  pruned_point<V> &out(std::size_t i, std::size_t k, std::size_t j) const {
    return ch[i + ido * (k + l1 * j)];
  }
  const pruned_twiddle &tw(std::size_t x, std::size_t i) const { return wa[i - 1 + x * (ido - 1)]; }
};

template <bool fwd, bool first, typename V, pass_input z>
__attribute__((always_inline)) inline void butterfly_2(const pass_frame<V, 2, z> &f, std::size_t i,
                                                       std::size_t k) {
  if (first) {
    f.out(0, k, 0) = f.in(0, 0, k) + f.in(0, 1, k);
    f.out(0, k, 1) = f.in(0, 0, k) - f.in(0, 1, k);
    return;
  }
  f.out(i, k, 0) = f.in(i, 0, k) + f.in(i, 1, k);
  twiddle_into<fwd>(f.in(i, 0, k) - f.in(i, 1, k), f.tw(0, i), f.out(i, k, 1));
}

template <bool fwd, bool first, typename V, pass_input z>
__attribute__((always_inline)) inline void butterfly_3(const pass_frame<V, 3, z> &f, std::size_t i,
                                                       std::size_t k) {
  constexpr double tw1r = -0.5;
  constexpr double tw1i = (fwd ? -1 : 1) * double(0.8660254037844386467637231707529362L);
  const pruned_point<V> t0 = f.in(i, 0, k);
  pruned_point<V> t1, t2;
  sum_difference(t1, t2, f.in(i, 1, k), f.in(i, 2, k));
  f.out(i, k, 0) = t0 + t1;
  const pruned_point<V> ca = t0 + t1 * tw1r;
  const pruned_point<V> cb{(-t2.i) * tw1i, t2.r * tw1i};
  if (first) {
    sum_difference(f.out(0, k, 1), f.out(0, k, 2), ca, cb);
    return;
  }
  twiddle_into<fwd>(ca + cb, f.tw(0, i), f.out(i, k, 1));
  twiddle_into<fwd>(ca - cb, f.tw(1, i), f.out(i, k, 2));
}

template <bool fwd, bool first, typename V, pass_input z>
__attribute__((always_inline)) inline void butterfly_4(const pass_frame<V, 4, z> &f, std::size_t i,
                                                       std::size_t k) {
  pruned_point<V> t1, t2, t3, t4;
  sum_difference(t2, t1, f.in(i, 0, k), f.in(i, 2, k));
  sum_difference(t3, t4, f.in(i, 1, k), f.in(i, 3, k));
  rotate_90<fwd>(t4);
  if (first) {
    sum_difference(f.out(0, k, 0), f.out(0, k, 2), t2, t3);
    sum_difference(f.out(0, k, 1), f.out(0, k, 3), t1, t4);
    return;
  }
  f.out(i, k, 0) = t2 + t3;
  twiddle_into<fwd>(t1 + t4, f.tw(0, i), f.out(i, k, 1));
  twiddle_into<fwd>(t2 - t3, f.tw(1, i), f.out(i, k, 2));
  twiddle_into<fwd>(t1 - t4, f.tw(2, i), f.out(i, k, 3));
}

// The two outputs u1 and u2 = 5 - u1 of a radix-5 butterfly; `twbi` carries
// the sign that pocketfft writes into the expression (x - a b is x + (-a) b
// exactly).
template <bool fwd, bool first, typename V, pass_input z>
__attribute__((always_inline)) inline void radix_5_pair(
    const pass_frame<V, 5, z> &f, std::size_t i, std::size_t k, std::size_t u1, std::size_t u2,
    const pruned_point<V> t0, const pruned_point<V> t1, const pruned_point<V> t2,
    const pruned_point<V> t3, const pruned_point<V> t4, double twar, double twbr, double twai,
    double twbi) {
  pruned_point<V> ca, cb;
  ca.r = t0.r + twar * t1.r + twbr * t2.r;
  ca.i = t0.i + twar * t1.i + twbr * t2.i;
  cb.i = twai * t4.r + twbi * t3.r;
  cb.r = -(twai * t4.i + twbi * t3.i);
  if (first) {
    sum_difference(f.out(0, k, u1), f.out(0, k, u2), ca, cb);
    return;
  }
  twiddle_into<fwd>(ca + cb, f.tw(u1 - 1, i), f.out(i, k, u1));
  twiddle_into<fwd>(ca - cb, f.tw(u2 - 1, i), f.out(i, k, u2));
}

template <bool fwd, bool first, typename V, pass_input z>
__attribute__((always_inline)) inline void butterfly_5(const pass_frame<V, 5, z> &f, std::size_t i,
                                                       std::size_t k) {
  constexpr double tw1r = double(0.3090169943749474241022934171828191L);
  constexpr double tw1i = (fwd ? -1 : 1) * double(0.9510565162951535721164393333793821L);
  constexpr double tw2r = double(-0.8090169943749474241022934171828191L);
  constexpr double tw2i = (fwd ? -1 : 1) * double(0.5877852522924731291687059546390728L);
  const pruned_point<V> t0 = f.in(i, 0, k);
  pruned_point<V> t1, t2, t3, t4;
  sum_difference(t1, t4, f.in(i, 1, k), f.in(i, 4, k));
  sum_difference(t2, t3, f.in(i, 2, k), f.in(i, 3, k));
  f.out(i, k, 0).r = t0.r + t1.r + t2.r;
  f.out(i, k, 0).i = t0.i + t1.i + t2.i;
  radix_5_pair<fwd, first>(f, i, k, 1, 4, t0, t1, t2, t3, t4, tw1r, tw2r, +tw1i, +tw2i);
  radix_5_pair<fwd, first>(f, i, k, 2, 3, t0, t1, t2, t3, t4, tw2r, tw1r, +tw2i, -tw1i);
}

template <bool fwd, bool first, typename V, pass_input z>
__attribute__((always_inline)) inline void butterfly_8(const pass_frame<V, 8, z> &f, std::size_t i,
                                                       std::size_t k) {
  pruned_point<V> a0, a1, a2, a3, a4, a5, a6, a7;
  if (first) {
    sum_difference(a1, a5, f.in(0, 1, k), f.in(0, 5, k));
    sum_difference(a3, a7, f.in(0, 3, k), f.in(0, 7, k));
    sum_difference_in_place(a1, a3);
    rotate_90<fwd>(a3);

    rotate_90<fwd>(a7);
    sum_difference_in_place(a5, a7);
    rotate_45<fwd>(a5);
    rotate_135<fwd>(a7);

    sum_difference(a0, a4, f.in(0, 0, k), f.in(0, 4, k));
    sum_difference(a2, a6, f.in(0, 2, k), f.in(0, 6, k));
    sum_difference(f.out(0, k, 0), f.out(0, k, 4), a0 + a2, a1);
    sum_difference(f.out(0, k, 2), f.out(0, k, 6), a0 - a2, a3);
    rotate_90<fwd>(a6);
    sum_difference(f.out(0, k, 1), f.out(0, k, 5), a4 + a6, a5);
    sum_difference(f.out(0, k, 3), f.out(0, k, 7), a4 - a6, a7);
    return;
  }
  sum_difference(a1, a5, f.in(i, 1, k), f.in(i, 5, k));
  sum_difference(a3, a7, f.in(i, 3, k), f.in(i, 7, k));
  rotate_90<fwd>(a7);
  sum_difference_in_place(a1, a3);
  rotate_90<fwd>(a3);
  sum_difference_in_place(a5, a7);
  rotate_45<fwd>(a5);
  rotate_135<fwd>(a7);
  sum_difference(a0, a4, f.in(i, 0, k), f.in(i, 4, k));
  sum_difference(a2, a6, f.in(i, 2, k), f.in(i, 6, k));
  sum_difference_in_place(a0, a2);
  f.out(i, k, 0) = a0 + a1;
  twiddle_into<fwd>(a0 - a1, f.tw(3, i), f.out(i, k, 4));
  twiddle_into<fwd>(a2 + a3, f.tw(1, i), f.out(i, k, 2));
  twiddle_into<fwd>(a2 - a3, f.tw(5, i), f.out(i, k, 6));
  rotate_90<fwd>(a6);
  sum_difference_in_place(a4, a6);
  twiddle_into<fwd>(a4 + a5, f.tw(0, i), f.out(i, k, 1));
  twiddle_into<fwd>(a4 - a5, f.tw(4, i), f.out(i, k, 5));
  twiddle_into<fwd>(a6 + a7, f.tw(2, i), f.out(i, k, 3));
  twiddle_into<fwd>(a6 - a7, f.tw(6, i), f.out(i, k, 7));
}

// Runs [begin, end) of butterflies of one pass, as pocketfft's loops run
// them: offset 0 of a group without twiddles, the others with.
template <typename Frame, typename First, typename Twiddled>
__attribute__((noinline)) void run_runs(const Frame f, const pruned_run *begin,
                                        const pruned_run *end, First first, Twiddled twiddled) {
  if (f.ido == 1) {  // pocketfft's loop over the groups alone
    for (const pruned_run *run = begin; run != end; ++run) {
      for (std::size_t k = run->k_begin; k < run->k_end; ++k) first(f, k);
    }
    return;
  }
  for (const pruned_run *run = begin; run != end; ++run) {
    for (std::size_t k = run->k_begin; k < run->k_end; ++k) {
      std::size_t i = run->begin;
      if (i == 0) {
        first(f, k);
        i = 1;
      }
      for (; i < run->end; ++i) twiddled(f, i, k);
    }
  }
}

// The scheduled runs of one pass, then those with an upper half of +0
// inputs; or all of them on real inputs. The butterflies of a pass read and write slots of their
// own, so their order does not matter. Each kind of run is a function of its own: inlined together,
// the compiler schedules the common one worse.
template <bool fwd, std::size_t ip, typename V, typename First, typename Twiddled>
void run_radix(const pruned_schedule &schedule, const pruned_pass &pass, bool real_input,
               const pruned_point<V> *cc, pruned_point<V> *ch, First first, Twiddled twiddled) {
  const pruned_twiddle *wa = schedule.twiddles.data() + pass.twiddle_offset;
  const pruned_run *runs = pass.runs.data();
  const pruned_run *upper_zero = runs + pass.upper_zero_from;
  const pruned_run *end = runs + pass.runs.size();
  if (real_input) {
    run_runs(pass_frame<V, ip, pass_input::real>{pass.l1, pass.ido, cc, ch, wa}, runs, end, first,
             twiddled);
    return;
  }
  run_runs(pass_frame<V, ip>{pass.l1, pass.ido, cc, ch, wa}, runs, upper_zero, first, twiddled);
  if (upper_zero == end) return;
  run_runs(pass_frame<V, ip, pass_input::upper_zero>{pass.l1, pass.ido, cc, ch, wa}, upper_zero,
           end, first, twiddled);
}

#define PQ_PRUNED_RADIX(r)                                                       \
  run_radix<fwd, r>(                                                             \
      schedule, pass, real_input, cc, ch,                                        \
      [](const auto &f, std::size_t k)                                           \
          __attribute__((always_inline)) { butterfly_##r<fwd, true>(f, 0, k); }, \
      [](const auto &f, std::size_t i, std::size_t k)                            \
          __attribute__((always_inline)) { butterfly_##r<fwd, false>(f, i, k); })

// The scheduled butterflies of one pass from `cc` into `ch`; `real_input`
// for a first pass on inputs with imaginary parts +0.
template <bool fwd, typename V>
void run_pruned_pass(const pruned_schedule &schedule, const pruned_pass &pass, bool real_input,
                     const pruned_point<V> *cc, pruned_point<V> *ch) {
  switch (pass.radix) {
    case 2:
      PQ_PRUNED_RADIX(2);
      break;
    case 3:
      PQ_PRUNED_RADIX(3);
      break;
    case 4:
      PQ_PRUNED_RADIX(4);
      break;
    case 5:
      PQ_PRUNED_RADIX(5);
      break;
    default:
      PQ_PRUNED_RADIX(8);
      break;
  }
}
#undef PQ_PRUNED_RADIX

// Writes zeros in every lane: those the skipped butterflies of a pass
// leave where kept ones read them, or the inputs taken as +0.
template <typename V>
void write_pruned_zeros(const std::vector<pruned_zeros> &zeros, pruned_point<V> *ch) {
  const V positive{};
  const V negative = -positive;
  for (const pruned_zeros &z : zeros) {
    const pruned_point<V> zero{z.negative_real ? negative : positive,
                               z.negative_imaginary ? negative : positive};
    for (std::size_t s = z.begin; s < z.end; ++s) ch[s] = zero;
  }
}

// pocketfft's pass_all over the schedule: the passes alternate between
// `start`, which holds the input, and `other` (length points each), and the
// kept outputs end in `c`, one of the two, scaled by `fct` as pocketfft
// scales them (a copy when fct is 1). Started from the array that is not
// `c`, an odd number of passes ends in `c` and needs no copy.
template <bool fwd, typename V>
void run_pruned_schedule(const pruned_schedule &schedule, pruned_point<V> *start,
                         pruned_point<V> *other, pruned_point<V> *c, double fct) {
  write_pruned_zeros(schedule.input_zeros, start);
  pruned_point<V> *p1 = start;
  pruned_point<V> *p2 = other;
  for (const pruned_pass &pass : schedule.passes) {
    run_pruned_pass<fwd>(schedule, pass, schedule.real_input && &pass == schedule.passes.data(), p1,
                         p2);
    write_pruned_zeros(pass.zeros[fwd ? 1 : 0], p2);
    std::swap(p1, p2);
  }
  if (p1 != c) {
    if (fct != 1.) {
      for (const std::uint32_t s : schedule.kept) c[s] = p1[s] * fct;
    } else {
      for (const std::uint32_t s : schedule.kept) c[s] = p1[s];
    }
  } else if (fct != 1.) {
    for (const std::uint32_t s : schedule.kept) {
      c[s].r *= fct;
      c[s].i *= fct;
    }
  }
}

// Runs the schedule from `input` (interleaved points of V) with `scratch`
// of as many points; the kept outputs end in `output`, which is `input` or
// `scratch`.
template <typename V>
void run_pruned(const pruned_schedule &schedule, double *input, double *scratch, double *output,
                double fct, bool forward) {
  auto *start = reinterpret_cast<pruned_point<V> *>(input);
  auto *other = reinterpret_cast<pruned_point<V> *>(scratch);
  auto *c = reinterpret_cast<pruned_point<V> *>(output);
  if (forward) {
    run_pruned_schedule<true>(schedule, start, other, c, fct);
  } else {
    run_pruned_schedule<false>(schedule, start, other, c, fct);
  }
}

// In place over `data` (interleaved points of V) with `scratch` of as many
// points.
template <typename V>
void run_pruned(const pruned_schedule &schedule, double *data, double *scratch, double fct,
                bool forward) {
  run_pruned<V>(schedule, data, scratch, data, fct, forward);
}
