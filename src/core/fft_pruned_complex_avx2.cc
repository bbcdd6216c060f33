// The AVX2 instance of the pruned complex passes. Built with -mavx2 and
// never with -mfma: a fused multiply-add would change the bits. It lives in
// its own namespace, so the linker cannot merge it with the baseline one.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/fft_pruned_avx2.h"
#include "core/lanes.h"

namespace pq {
namespace fft_avx2 {

#include "fft_pruned_passes.h"

void run_pruned_lanes(const pruned_schedule &schedule, double *data, double *scratch, double scale,
                      bool forward) {
  run_pruned<lanes4>(schedule, data, scratch, scale, forward);
}

void run_pruned_lanes_from(const pruned_schedule &schedule, double *input, double *output,
                           double scale, bool forward) {
  run_pruned<lanes4>(schedule, input, output, output, scale, forward);
}

}  // namespace fft_avx2
}  // namespace pq
