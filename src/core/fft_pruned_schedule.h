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

// Butterfly (i, k) of a pass: offset i < ido within group k < l1.
struct pruned_butterfly {
  std::uint32_t i;
  std::uint32_t k;
};

// A zero that a skipped butterfly leaves in a slot a kept butterfly reads,
// with the signs of zero the full transform gives it: the slot in the low
// bits, the sign of the real part in kPrunedNegativeReal, of the imaginary
// part in kPrunedNegativeImaginary.
using pruned_zero = std::uint32_t;
constexpr pruned_zero kPrunedNegativeReal = pruned_zero{1} << 31;
constexpr pruned_zero kPrunedNegativeImaginary = pruned_zero{1} << 30;
constexpr pruned_zero kPrunedSlotBits = kPrunedNegativeImaginary - 1;

struct pruned_pass {
  std::size_t radix = 0;
  std::size_t l1 = 0;   // product of the radices of the passes before
  std::size_t ido = 0;  // length / (l1 * radix)
  std::size_t twiddle_offset = 0;
  std::vector<pruned_butterfly> butterflies;
  // The zeros of this pass's output, backward ([0]) and forward ([1]).
  std::vector<pruned_zero> zeros[2];
};

struct pruned_schedule {
  std::size_t length = 0;
  std::vector<pruned_twiddle> twiddles;
  std::vector<pruned_pass> passes;
  std::vector<std::uint32_t> kept;  // output points, ascending
};

}  // namespace pq
