// The AVX2 instance of the pruned real transform: built with -mavx2 and
// never with -mfma (a fused multiply-add would change the bits), its passes
// in a namespace of their own so that the linker cannot merge them with the
// baseline's.
#include "core/fft_pruned_real_avx2.h"

#include "core/lanes.h"

namespace pq {
namespace fft_avx2 {
namespace real_pruned {
#include "core/fft_pruned_real_passes.h"
#include "core/fft_real_backward_passes.h"
}  // namespace real_pruned

void run_pruned_real_forward(const rfft_pruned_layout &layout, double *data, double *scratch,
                             std::size_t nonzero, double scale) {
  real_pruned::run_pruned_forward(layout, reinterpret_cast<lanes4 *>(data),
                                  reinterpret_cast<lanes4 *>(scratch), nonzero, scale);
}

void run_real_backward(const rfft_pruned_layout &layout, double *data, double *scratch,
                       double scale) {
  real_pruned::run_backward(layout, reinterpret_cast<lanes4 *>(data),
                            reinterpret_cast<lanes4 *>(scratch), scale);
}

}  // namespace fft_avx2
}  // namespace pq
