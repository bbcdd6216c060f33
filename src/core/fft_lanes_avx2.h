// Entry points of the AVX2 instance of the lane transforms (fft_lanes_avx2.cc).
// Plans are opaque, complex when `is_complex`, else real; call these only
// where the processor has AVX2.
#pragma once

#include <cstddef>

#include "psyquant.h"

namespace pq {
namespace fft_avx2 {

void *make_plan(bool is_complex, std::size_t length);
void destroy_plan(bool is_complex, void *plan);
pq_status exec(void *plan, bool is_complex, double *data, double scale, bool forward);

}  // namespace fft_avx2
}  // namespace pq
