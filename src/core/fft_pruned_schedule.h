// The schedule of a pruned complex transform: pocketfft's factorisation and
// twiddle tables for one length, and per pass the butterflies that lie on a
// path from a possibly nonzero input to a kept output. Plain data, shared by
// the baseline and the AVX2 instance of the pass arithmetic
// (fft_pruned_passes.h); built once per plan in fft_pruned_complex.cc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pq {

// A twiddle factor, laid out as pocketfft's cmplx<double>.
struct pruned_twiddle {
  double r;
  double i;
};

// Butterflies (i, k) of a pass: in each group k_begin <= k < k_end, the
// offsets begin <= i < end.
struct pruned_run {
  std::uint32_t k_begin;
  std::uint32_t k_end;
  std::uint32_t begin;
  std::uint32_t end;
};

// Zeros that skipped butterflies leave in slots [begin, end) of a pass's
// output where kept butterflies read them, each with the signs of zero the
// full transform gives it.
struct pruned_zeros {
  std::uint32_t begin;
  std::uint32_t end;
  bool negative_real;
  bool negative_imaginary;
};

struct pruned_pass {
  std::uint32_t radix = 0;
  // Runs from this one on (first pass only) hold butterflies whose inputs
  // j >= radix / 2 all lie outside the nonzero set. They run with those
  // inputs as the constant +0 (fft_pruned_passes.h), so the caller need
  // not write them.
  std::uint32_t upper_zero_from = 0;
  std::size_t l1 = 0;   // product of the radices of the passes before
  std::size_t ido = 0;  // length / (l1 * radix)
  std::size_t twiddle_offset = 0;
  std::vector<pruned_run> runs;
  // The zeros of this pass's output, backward ([0]) and forward ([1]).
  std::vector<pruned_zeros> zeros[2];
};

struct pruned_schedule {
  std::uint32_t length = 0;
  // The inputs' imaginary parts are +0: the first pass takes them as that
  // constant and reads none of them (fft_pruned_passes.h).
  bool real_input = false;
  std::vector<pruned_twiddle> twiddles;
  std::vector<pruned_pass> passes;
  std::vector<std::uint32_t> kept;  // output points, ascending
  // Inputs outside the nonzero set that the first pass reads: +0.
  std::vector<pruned_zeros> input_zeros;
};

}  // namespace pq
