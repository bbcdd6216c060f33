// The baseline instance of pocketfft and the scalar plans over it, for
// fft.cc and the test-only probes (fft_probes.cc); C++14 only (see fft.cc).
#pragma once

#define POCKETFFT_NO_MULTITHREADING
#define POCKETFFT_CACHE_SIZE 0
// clang-format off
#include "pocketfft_hdronly.h"
// clang-format on

#include <new>

#include "core/fft.h"
#include "psyquant.h"

namespace pq {

// The baseline instance of the plans and of the lane transforms.
namespace fft_baseline {
#include "fft_lanes_impl.h"
}  // namespace fft_baseline

struct cfft_plan_s : fft_baseline::complex_plan {
  using fft_baseline::complex_plan::complex_plan;
};
struct rfft_plan_s : fft_baseline::real_plan {
  using fft_baseline::real_plan::real_plan;
};

}  // namespace pq
