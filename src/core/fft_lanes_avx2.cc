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
#include <new>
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

void *make_plan(bool is_complex, std::size_t length) { return make_lanes_plan(is_complex, length); }
void destroy_plan(bool is_complex, void *plan) { destroy_lanes_plan(is_complex, plan); }
pq_status exec(void *plan, bool is_complex, double *data, double scale, bool forward) {
  return exec_lanes_plan<fft_lanes4>(plan, is_complex, data, scale, forward);
}

}  // namespace fft_avx2
}  // namespace pq
