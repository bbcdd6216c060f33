// Entry points of the AVX2 instance of the lane transforms (fft_lanes_avx2.cc).
// Plans are opaque; call these only where the processor has AVX2.
#pragma once

#include <cstddef>

namespace pq {
namespace fft_avx2 {

void *make_cplan(std::size_t length);
void *make_rplan(std::size_t length);
void destroy_cplan(void *plan);
void destroy_rplan(void *plan);
int exec_c(void *plan, double *data, double scale, bool forward);
int exec_r(void *plan, double *data, double scale, bool forward);

}  // namespace fft_avx2
}  // namespace pq
