// Built as C++14 on purpose: compiled as C++17 against glibc, pocketfft
// allocates with aligned_alloc(64, n) for sizes that are not multiples of 64,
// which AddressSanitizer refuses. Under C++14 it takes its portable
// malloc-based path. No plan cache and no threads: plans live in one call.
#define POCKETFFT_NO_MULTITHREADING
#define POCKETFFT_CACHE_SIZE 0
#include "pocketfft_hdronly.h"

#include <new>

#include "fft.h"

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

}  // namespace pq
