// Built as C++14 on purpose: compiled as C++17 against glibc, pocketfft
// allocates with aligned_alloc(64, n) for sizes that are not multiples of 64,
// which AddressSanitizer refuses. Under C++14 it takes its portable
// malloc-based path. No plan cache and no threads: plans live in one call.
#include "fft.h"

#include <cstdint>
#include <new>

#include "core/fft_plans.h"
#include "core/lanes.h"
#include "fft_lanes_avx2.h"

namespace pq {

namespace {

template <typename Plan>
pq_status run_scalar(Plan *plan, double *data, double scale, bool forward) {
  if (plan == nullptr || data == nullptr) return PQ_ERR_NULL_POINTER;
  return fft_baseline::exec_plan<double>(*plan, data, scale, forward);
}

}  // namespace

cfft_plan make_cfft_plan(std::size_t length) {
  return fft_baseline::make_plan<cfft_plan_s>(length);
}
void destroy_cfft_plan(cfft_plan plan) { delete plan; }
pq_status cfft_forward(cfft_plan plan, double *data, double scale) {
  return run_scalar(plan, data, scale, true);
}
pq_status cfft_backward(cfft_plan plan, double *data, double scale) {
  return run_scalar(plan, data, scale, false);
}

rfft_plan make_rfft_plan(std::size_t length) {
  return fft_baseline::make_plan<rfft_plan_s>(length);
}
void destroy_rfft_plan(rfft_plan plan) { delete plan; }
pq_status rfft_forward(rfft_plan plan, double *data, double scale) {
  return run_scalar(plan, data, scale, true);
}
pq_status rfft_backward(rfft_plan plan, double *data, double scale) {
  return run_scalar(plan, data, scale, false);
}

// ---- four transforms per call, one per lane ----

namespace fft_baseline {

// Without AVX2, four lanes emulated in SSE2 halves run slower than four
// scalar transforms, while two lanes in one SSE2 vector run faster. So the
// baseline path splits the four lanes into two pairs, transforms each pair
// in place in a scratch array and puts the lanes back. Lane arithmetic is the
// same in every case, so the bits are too.
//
// `data` holds doubles_per_lane groups of four lanes (2n groups for a
// complex plan: re and im of every point; n for a real one); the scratch
// holds lanes 2 half and 2 half + 1 of every group.
pq_status exec_pairs(void *plan, bool is_complex, double *data, std::size_t doubles_per_lane,
                     double scale, bool forward) {
  try {
    // pocketfft's own array, as its transforms take for their scratch: a
    // refused allocation throws and comes back as PQ_ERR_NO_MEMORY below.
    pocketfft::detail::arr<double> pair(2 * doubles_per_lane);
    for (std::size_t half = 0; half < 2; ++half) {
      take_lane_pair(data, doubles_per_lane, half, pair.data());
      const pq_status status =
          exec_lanes_plan<fft_lanes2>(plan, is_complex, pair.data(), scale, forward);
      if (status != PQ_OK) return status;
      put_lane_pair(pair.data(), doubles_per_lane, half, data);
    }
  } catch (const std::bad_alloc &) {
    return PQ_ERR_NO_MEMORY;
  } catch (...) {
    return PQ_ERR_NUMERICAL;
  }
  return PQ_OK;
}

}  // namespace fft_baseline

// A lane plan: the plan of the instance that runs it (AVX2 or baseline).
struct lanes_plan_handle {
  void *plan = nullptr;
  bool avx2 = false;
  std::size_t length = 0;
};
struct cfft_lanes_plan_s : lanes_plan_handle {
  static constexpr bool is_complex = true;
};
struct rfft_lanes_plan_s : lanes_plan_handle {
  static constexpr bool is_complex = false;
};

bool fft_lanes_use_avx2() {
#if defined(PQ_NO_VECTOR_CLONES) || !defined(__x86_64__)
  return false;
#else
  return __builtin_cpu_supports("avx2");
#endif
}

namespace {

// pocketfft's portable aligned allocation asks for this much more than the
// array it aligns.
constexpr std::size_t kScratchAlignmentBytes = 64;

// The scratch of one transform over points of `lanes` doubles each (two per
// complex point).
std::size_t scratch_bytes(bool is_complex, std::size_t length, std::size_t lanes) {
  return length * (is_complex ? 2 : 1) * lanes * sizeof(double) + kScratchAlignmentBytes;
}

}  // namespace

std::size_t fft_scratch_bytes(bool is_complex, std::size_t length) {
  return scratch_bytes(is_complex, length, 1);
}

std::size_t fft_lanes_scratch_bytes(bool is_complex, std::size_t length) {
  if (fft_lanes_use_avx2()) return scratch_bytes(is_complex, length, kLanes);
  // exec_pairs: the pair array of two lanes, then the two-lane transform's
  // own scratch.
  return 2 * scratch_bytes(is_complex, length, 2);
}

namespace {

template <typename Handle>
Handle *make_lanes_handle(std::size_t length, bool allow_avx2) {
  Handle *handle = new (std::nothrow) Handle;
  if (handle == nullptr) return nullptr;
  handle->avx2 = allow_avx2 && fft_lanes_use_avx2();
  handle->length = length;
  handle->plan = handle->avx2 ? fft_avx2::make_plan(Handle::is_complex, length)
                              : fft_baseline::make_lanes_plan(Handle::is_complex, length);
  if (handle->plan == nullptr) {
    delete handle;
    return nullptr;
  }
  return handle;
}

template <typename Handle>
void destroy_lanes_handle(Handle *handle) {
  if (handle == nullptr) return;
  if (handle->avx2) {
    fft_avx2::destroy_plan(Handle::is_complex, handle->plan);
  } else {
    fft_baseline::destroy_lanes_plan(Handle::is_complex, handle->plan);
  }
  delete handle;
}

bool lanes_aligned(const double *data) {
  return reinterpret_cast<std::uintptr_t>(data) % kLanesAlignment == 0;
}

template <typename Handle>
pq_status run_lanes(Handle *handle, double *data, double scale, bool forward) {
  if (handle == nullptr || data == nullptr) return PQ_ERR_NULL_POINTER;
  if (!lanes_aligned(data)) return PQ_ERR_INVALID_ARGUMENT;
  const bool is_complex = Handle::is_complex;
  const std::size_t doubles_per_lane = is_complex ? 2 * handle->length : handle->length;
  return handle->avx2 ? fft_avx2::exec(handle->plan, is_complex, data, scale, forward)
                      : fft_baseline::exec_pairs(handle->plan, is_complex, data, doubles_per_lane,
                                                 scale, forward);
}

}  // namespace

cfft_lanes_plan make_cfft_lanes_plan(std::size_t length, bool allow_avx2) {
  return make_lanes_handle<cfft_lanes_plan_s>(length, allow_avx2);
}
void destroy_cfft_lanes_plan(cfft_lanes_plan plan) { destroy_lanes_handle(plan); }
pq_status cfft_forward_lanes(cfft_lanes_plan plan, double *data, double scale) {
  return run_lanes(plan, data, scale, true);
}
pq_status cfft_backward_lanes(cfft_lanes_plan plan, double *data, double scale) {
  return run_lanes(plan, data, scale, false);
}

rfft_lanes_plan make_rfft_lanes_plan(std::size_t length, bool allow_avx2) {
  return make_lanes_handle<rfft_lanes_plan_s>(length, allow_avx2);
}
void destroy_rfft_lanes_plan(rfft_lanes_plan plan) { destroy_lanes_handle(plan); }
pq_status rfft_forward_lanes(rfft_lanes_plan plan, double *data, double scale) {
  return run_lanes(plan, data, scale, true);
}
pq_status rfft_backward_lanes(rfft_lanes_plan plan, double *data, double scale) {
  return run_lanes(plan, data, scale, false);
}

}  // namespace pq
