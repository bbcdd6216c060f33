// Built as C++14 on purpose: compiled as C++17 against glibc, pocketfft
// allocates with aligned_alloc(64, n) for sizes that are not multiples of 64,
// which AddressSanitizer refuses. Under C++14 it takes its portable
// malloc-based path. No plan cache and no threads: plans live in one call.
#define POCKETFFT_NO_MULTITHREADING
#define POCKETFFT_CACHE_SIZE 0
// clang-format off
#include "pocketfft_hdronly.h"
// clang-format on

#include "fft.h"

#include <cstdint>
#include <new>

#include "core/lanes.h"
#include "fft_lanes_avx2.h"

namespace pq {

struct cfft_plan_s {
  explicit cfft_plan_s(std::size_t n) : plan(n) {}
  pocketfft::detail::pocketfft_c<double> plan;
};

struct rfft_plan_s {
  explicit rfft_plan_s(std::size_t n) : plan(n) {}
  pocketfft::detail::pocketfft_r<double> plan;
};

namespace {

template <typename Plan>
Plan *make_plan(std::size_t length) {
  if (length == 0) return nullptr;
  try {
    return new Plan(length);
  } catch (...) {
    return nullptr;
  }
}

int run_complex(cfft_plan plan, double *data, double scale, bool forward) {
  if (plan == nullptr || data == nullptr) return kFftFailed;
  try {
    plan->plan.exec(reinterpret_cast<pocketfft::detail::cmplx<double> *>(data), scale, forward);
  } catch (...) {
    return kFftFailed;
  }
  return kFftOk;
}

int run_real(rfft_plan plan, double *data, double scale, bool forward) {
  if (plan == nullptr || data == nullptr) return kFftFailed;
  try {
    plan->plan.exec(data, scale, forward);
  } catch (...) {
    return kFftFailed;
  }
  return kFftOk;
}

}  // namespace

cfft_plan make_cfft_plan(std::size_t length) { return make_plan<cfft_plan_s>(length); }
void destroy_cfft_plan(cfft_plan plan) { delete plan; }
std::size_t cfft_length(cfft_plan plan) { return plan ? plan->plan.length() : 0; }
int cfft_forward(cfft_plan plan, double *data, double scale) {
  return run_complex(plan, data, scale, true);
}
int cfft_backward(cfft_plan plan, double *data, double scale) {
  return run_complex(plan, data, scale, false);
}

rfft_plan make_rfft_plan(std::size_t length) { return make_plan<rfft_plan_s>(length); }
void destroy_rfft_plan(rfft_plan plan) { delete plan; }
std::size_t rfft_length(rfft_plan plan) { return plan ? plan->plan.length() : 0; }
int rfft_forward(rfft_plan plan, double *data, double scale) {
  return run_real(plan, data, scale, true);
}
int rfft_backward(rfft_plan plan, double *data, double scale) {
  return run_real(plan, data, scale, false);
}

// ---- four transforms per call, one per lane ----

namespace fft_baseline {
#include "fft_lanes_impl.h"
}  // namespace fft_baseline

struct cfft_lanes_plan_s {
  void *plan;
  bool avx2;
  std::size_t length;
};
struct rfft_lanes_plan_s {
  void *plan;
  bool avx2;
  std::size_t length;
};

bool fft_lanes_use_avx2() {
#if defined(PQ_NO_VECTOR_CLONES) || !defined(__x86_64__)
  return false;
#else
  return __builtin_cpu_supports("avx2");
#endif
}

cfft_lanes_plan make_cfft_lanes_plan(std::size_t length, bool allow_avx2) {
  const bool avx2 = allow_avx2 && fft_lanes_use_avx2();
  cfft_lanes_plan handle = new (std::nothrow) cfft_lanes_plan_s{nullptr, avx2, length};
  if (handle == nullptr) return nullptr;
  handle->plan = avx2 ? fft_avx2::make_cplan(length) : fft_baseline::make_lanes_cplan(length);
  if (handle->plan == nullptr) {
    delete handle;
    return nullptr;
  }
  return handle;
}

void destroy_cfft_lanes_plan(cfft_lanes_plan plan) {
  if (plan == nullptr) return;
  if (plan->avx2) {
    fft_avx2::destroy_cplan(plan->plan);
  } else {
    fft_baseline::destroy_lanes_cplan(plan->plan);
  }
  delete plan;
}

namespace {
bool lanes_aligned(const double *data) {
  return data != nullptr && reinterpret_cast<std::uintptr_t>(data) % kFftLanesAlignment == 0;
}
int run_complex_lanes(cfft_lanes_plan plan, double *data, double scale, bool forward) {
  if (plan == nullptr || !lanes_aligned(data)) return kFftFailed;
  const int result = plan->avx2 ? fft_avx2::exec_c(plan->plan, data, scale, forward)
                                : fft_baseline::exec_pairs(plan->plan, true, data, 2 * plan->length,
                                                           scale, forward);
  return result == 0 ? kFftOk : kFftFailed;
}
int run_real_lanes(rfft_lanes_plan plan, double *data, double scale, bool forward) {
  if (plan == nullptr || !lanes_aligned(data)) return kFftFailed;
  const int result =
      plan->avx2 ? fft_avx2::exec_r(plan->plan, data, scale, forward)
                 : fft_baseline::exec_pairs(plan->plan, false, data, plan->length, scale, forward);
  return result == 0 ? kFftOk : kFftFailed;
}
}  // namespace

int cfft_forward_lanes(cfft_lanes_plan plan, double *data, double scale) {
  return run_complex_lanes(plan, data, scale, true);
}
int cfft_backward_lanes(cfft_lanes_plan plan, double *data, double scale) {
  return run_complex_lanes(plan, data, scale, false);
}

rfft_lanes_plan make_rfft_lanes_plan(std::size_t length, bool allow_avx2) {
  const bool avx2 = allow_avx2 && fft_lanes_use_avx2();
  rfft_lanes_plan handle = new (std::nothrow) rfft_lanes_plan_s{nullptr, avx2, length};
  if (handle == nullptr) return nullptr;
  handle->plan = avx2 ? fft_avx2::make_rplan(length) : fft_baseline::make_lanes_rplan(length);
  if (handle->plan == nullptr) {
    delete handle;
    return nullptr;
  }
  return handle;
}

void destroy_rfft_lanes_plan(rfft_lanes_plan plan) {
  if (plan == nullptr) return;
  if (plan->avx2) {
    fft_avx2::destroy_rplan(plan->plan);
  } else {
    fft_baseline::destroy_lanes_rplan(plan->plan);
  }
  delete plan;
}

int rfft_forward_lanes(rfft_lanes_plan plan, double *data, double scale) {
  return run_real_lanes(plan, data, scale, true);
}
int rfft_backward_lanes(rfft_lanes_plan plan, double *data, double scale) {
  return run_real_lanes(plan, data, scale, false);
}

}  // namespace pq
