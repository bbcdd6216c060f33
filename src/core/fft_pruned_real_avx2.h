// Entry points of the AVX2 instance of the pruned real transform
// (fft_pruned_real_avx2.cc); call them only where the processor has AVX2.
#pragma once

#include <cstddef>

#include "core/fft_pruned_real_layout.h"

namespace pq {
namespace fft_avx2 {

// The pruned forward transform of four lanes of `data` (real lane layout),
// with `scratch` of kLanes * layout.length doubles, both aligned to
// kLanesAlignment.
void run_pruned_real_forward(const rfft_pruned_layout &layout, double *data, double *scratch,
                             std::size_t nonzero, double scale);

// The backward transform of four lanes of `data` in place, with `scratch`
// of kLanes * layout.length doubles, both aligned to kLanesAlignment.
void run_real_backward(const rfft_pruned_layout &layout, double *data, double *scratch,
                       double scale);

}  // namespace fft_avx2
}  // namespace pq
