// The passes of a real forward transform as pocketfft's rfftp runs them,
// with their twiddles and padding values, shared by the baseline and the
// AVX2 instance of the pruned transform (fft_pruned_real.cc). C++14.
#pragma once

#include <cstddef>

namespace pq {

// At most this many passes: lengths up to 2^31.
constexpr std::size_t kMaxRealPasses = 16;

// One pass in the order of execution. Its butterflies read rows of `ido`
// values and write blocks of factor * ido; l1 butterflies in all
// (l1 * factor * ido = length).
struct rfft_pruned_pass {
  std::size_t factor;  // 4 or 2
  std::size_t ido;
  std::size_t l1;
  // (factor - 1) * (ido - 1) twiddles in pocketfft's layout, WA(x, i) at
  // [i + x (ido - 1)]; none for ido = 1.
  const double *twiddles;
  // The ido values of a row that holds only padding: +0 in the first pass;
  // in a later one what the previous pass makes of rows of its padding
  // (signed zeros, as the twiddles' signs give them).
  const double *zeros;
};

struct rfft_pruned_layout {
  std::size_t length = 0;
  std::size_t pass_count = 0;
  rfft_pruned_pass passes[kMaxRealPasses] = {};
};

}  // namespace pq
