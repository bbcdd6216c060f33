// The AVX2 instance of pocketfft for lane transforms. Built with -mavx2 and
// never with -mfma: a fused multiply-add would change the bits. The library
// holds a second instance for the baseline in fft.cc; this one lives in its
// own namespace, so the linker cannot merge the two.
#include "fft_lanes_avx2.h"

#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "core/lanes.h"

namespace pq {
namespace fft_avx2 {

#define POCKETFFT_NO_MULTITHREADING
#define POCKETFFT_CACHE_SIZE 0
// pocketfft first, then the code over it.
// clang-format off
#include "pocketfft_hdronly.h"
#include "fft_lanes_impl.h"
// clang-format on

void *make_cplan(std::size_t length) { return make_lanes_cplan(length); }
void *make_rplan(std::size_t length) { return make_lanes_rplan(length); }
void destroy_cplan(void *plan) { destroy_lanes_cplan(plan); }
void destroy_rplan(void *plan) { destroy_lanes_rplan(plan); }
int exec_c(void *plan, double *data, double scale, bool forward) {
  return exec_lanes_c(plan, data, scale, forward);
}
int exec_r(void *plan, double *data, double scale, bool forward) {
  return exec_lanes_r(plan, data, scale, forward);
}

}  // namespace fft_avx2
}  // namespace pq
