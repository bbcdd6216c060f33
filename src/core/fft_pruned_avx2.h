// Entry point of the AVX2 instance of the pruned complex passes
// (fft_pruned_complex_avx2.cc); call it only where the processor has AVX2.
#pragma once

#include "core/fft_pruned_schedule.h"

namespace pq {
namespace fft_avx2 {

// Four lanes of `schedule.length` points in place over `data`, with
// `scratch` of as many points; both aligned to kLanesAlignment.
void run_pruned_lanes(const pruned_schedule &schedule, double *data, double *scratch, double scale,
                      bool forward);
// The same from the input in `input` (overwritten), the kept outputs in
// `output`; both of `schedule.length` points.
void run_pruned_lanes_from(const pruned_schedule &schedule, double *input, double *output,
                           double scale, bool forward);

}  // namespace fft_avx2
}  // namespace pq
