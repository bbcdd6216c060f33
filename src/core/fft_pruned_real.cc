// The pruned real forward transform: its plans, built from pocketfft's own
// factorisation and twiddles, and the baseline instance of its passes
// (doubles, and pairs of lanes in SSE2). C++14, as the rest of the layer
// (see fft.cc).
#include "core/fft_pruned_real.h"

#include <cstdint>
#include <new>

#include "core/fft_plans.h"
#include "core/fft_pruned_real_avx2.h"
#include "core/fft_pruned_real_layout.h"
#include "core/lanes.h"

namespace pq {

namespace fft_baseline {
namespace real_pruned {
#include "core/fft_pruned_real_passes.h"
#include "core/fft_real_backward_passes.h"
}  // namespace real_pruned
}  // namespace fft_baseline

struct rfft_pruned_plan_s {
  rfft_pruned_layout layout;
  pocketfft::detail::arr<double> twiddles;
  pocketfft::detail::arr<double> zeros;
};

struct rfft_pruned_lanes_plan_s {
  rfft_pruned_plan_s plan;
  bool avx2 = false;
};

namespace {

// pocketfft's rfftp factorisation: factors of 4, then one of 2 moved to the
// front. False when another factor remains (the passes cover 4 and 2 only).
bool factorise(std::size_t length, std::size_t factors[kMaxRealPasses], std::size_t &count) {
  count = 0;
  std::size_t rest = length;
  while (rest % 4 == 0) {
    if (count == kMaxRealPasses) return false;
    factors[count++] = 4;
    rest >>= 2;
  }
  if (rest % 2 == 0) {
    if (count == kMaxRealPasses) return false;
    rest >>= 1;
    factors[count++] = 2;
    const std::size_t front = factors[0];
    factors[0] = factors[count - 1];
    factors[count - 1] = front;
  }
  return rest == 1 && count > 0;
}

// The passes in execution order (rfftp::exec, r2hc: the factors from the
// last), their twiddles as rfftp::comp_twiddle computes and lays them out
// (factor order, the last factor without), and the padding values of each
// pass's rows.
bool build_layout(std::size_t length, rfft_pruned_plan_s &plan) {
  std::size_t factors[kMaxRealPasses];
  std::size_t count = 0;
  if (!factorise(length, factors, count)) return false;

  std::size_t twiddle_total = 0;
  std::size_t zero_total = 0;
  for (std::size_t k = 0, l1 = 1; k < count; ++k) {
    const std::size_t ip = factors[k], ido = length / (l1 * ip);
    twiddle_total += (ip - 1) * (ido - 1);
    zero_total += ido;
    l1 *= ip;
  }
  plan.twiddles.resize(twiddle_total == 0 ? 1 : twiddle_total);
  plan.zeros.resize(zero_total);

  const pocketfft::detail::sincos_2pibyn<double> twid(length);
  const double *twiddles_of[kMaxRealPasses] = {};
  double *ptr = plan.twiddles.data();
  for (std::size_t k = 0, l1 = 1; k < count; ++k) {
    const std::size_t ip = factors[k], ido = length / (l1 * ip);
    if (k < count - 1) {
      twiddles_of[k] = ptr;
      for (std::size_t j = 1; j < ip; ++j) {
        for (std::size_t i = 1; i <= (ido - 1) / 2; ++i) {
          ptr[(j - 1) * (ido - 1) + 2 * i - 2] = twid[j * l1 * i].r;
          ptr[(j - 1) * (ido - 1) + 2 * i - 1] = twid[j * l1 * i].i;
        }
      }
      ptr += (ip - 1) * (ido - 1);
    }
    l1 *= ip;
  }

  rfft_pruned_layout &layout = plan.layout;
  layout.length = length;
  layout.pass_count = count;
  double *zeros = plan.zeros.data();
  zeros[0] = 0.0;
  for (std::size_t k1 = 0, l1 = length; k1 < count; ++k1) {
    const std::size_t k = count - k1 - 1;
    const std::size_t ip = factors[k];
    const std::size_t ido = length / l1;
    l1 /= ip;
    rfft_pruned_pass &pass = layout.passes[k1];
    pass = {ip, ido, l1, twiddles_of[k], zeros};
    if (k1 + 1 < count) {
      // A butterfly over rows of padding makes the next pass's padding.
      const double *rows[4] = {zeros, zeros, zeros, zeros};
      double *next = zeros + ido;
      fft_baseline::real_pruned::run_butterfly(pass, rows, next);
      zeros = next;
    }
  }
  return true;
}

bool build_plan(std::size_t length, rfft_pruned_plan_s &plan) {
  try {
    return build_layout(length, plan);
  } catch (...) {
    return false;
  }
}

// pocketfft's portable aligned allocation asks for this much more than the
// array it aligns.
constexpr std::size_t kScratchAlignmentBytes = 64;

// The scratch values of a transform of `length` (per lane); 0 for a length
// without a plan.
std::size_t scratch_values(std::size_t length) {
  rfft_pruned_layout layout;
  std::size_t factors[kMaxRealPasses];
  if (!factorise(length, factors, layout.pass_count)) return 0;
  layout.length = length;
  // Only the factor of the last pass matters: the first of pocketfft's list.
  layout.passes[layout.pass_count - 1].factor = factors[0];
  return fft_baseline::real_pruned::pruned_scratch_length(layout);
}

bool lanes_aligned(const double *data) {
  return reinterpret_cast<std::uintptr_t>(data) % kLanesAlignment == 0;
}

// The baseline lane path, as fft.cc's exec_pairs: lanes 2 half and
// 2 half + 1 of the given samples into a pair array, transformed there in
// SSE2 pairs, and the whole spectrum back.
void run_pairs(const rfft_pruned_layout &layout, double *data, double *pair, double *scratch,
               std::size_t nonzero, double scale) {
  const std::size_t n = layout.length;
  const std::size_t given = nonzero < n ? nonzero : n;
  for (std::size_t half = 0; half < 2; ++half) {
    take_lane_pair(data, given, half, pair);
    fft_baseline::real_pruned::run_pruned_forward(layout, reinterpret_cast<lanes2 *>(pair),
                                                  reinterpret_cast<lanes2 *>(scratch), nonzero,
                                                  scale);
    put_lane_pair(pair, n, half, data);
  }
}

// run_pairs for the backward transform: every sample of each pair in and
// out.
void run_pairs_backward(const rfft_pruned_layout &layout, double *data, double *pair,
                        double *scratch, double scale) {
  const std::size_t n = layout.length;
  for (std::size_t half = 0; half < 2; ++half) {
    take_lane_pair(data, n, half, pair);
    fft_baseline::real_pruned::run_backward(layout, reinterpret_cast<lanes2 *>(pair),
                                            reinterpret_cast<lanes2 *>(scratch), scale);
    put_lane_pair(pair, n, half, data);
  }
}

}  // namespace

std::size_t rfft_pruned_scratch_bytes(std::size_t length) {
  return scratch_values(length) * sizeof(double) + kScratchAlignmentBytes;
}

std::size_t rfft_pruned_lanes_scratch_bytes(std::size_t length) {
  const std::size_t values = scratch_values(length);
  if (fft_lanes_use_avx2()) return kLanes * values * sizeof(double) + kScratchAlignmentBytes;
  // The pair array, then two lanes of scratch.
  return (2 * length + 2 * values) * sizeof(double) + 2 * kScratchAlignmentBytes;
}

rfft_pruned_plan make_rfft_pruned_plan(std::size_t length) {
  rfft_pruned_plan_s *plan = new (std::nothrow) rfft_pruned_plan_s;
  if (plan == nullptr) return nullptr;
  if (!build_plan(length, *plan)) {
    delete plan;
    return nullptr;
  }
  return plan;
}
void destroy_rfft_pruned_plan(rfft_pruned_plan plan) { delete plan; }

pq_status rfft_forward_pruned(rfft_pruned_plan plan, double *data, std::size_t nonzero,
                              double scale) {
  if (plan == nullptr || data == nullptr) return PQ_ERR_NULL_POINTER;
  try {
    // pocketfft's array, as rfftp takes for its scratch.
    pocketfft::detail::arr<double> scratch(
        fft_baseline::real_pruned::pruned_scratch_length(plan->layout));
    fft_baseline::real_pruned::run_pruned_forward(plan->layout, data, scratch.data(), nonzero,
                                                  scale);
  } catch (const std::bad_alloc &) {
    return PQ_ERR_NO_MEMORY;
  } catch (...) {
    return PQ_ERR_NUMERICAL;
  }
  return PQ_OK;
}

rfft_pruned_lanes_plan make_rfft_pruned_lanes_plan(std::size_t length, bool allow_avx2) {
  rfft_pruned_lanes_plan_s *plan = new (std::nothrow) rfft_pruned_lanes_plan_s;
  if (plan == nullptr) return nullptr;
  plan->avx2 = allow_avx2 && fft_lanes_use_avx2();
  if (!build_plan(length, plan->plan)) {
    delete plan;
    return nullptr;
  }
  return plan;
}
void destroy_rfft_pruned_lanes_plan(rfft_pruned_lanes_plan plan) { delete plan; }

pq_status rfft_forward_pruned_lanes(rfft_pruned_lanes_plan plan, double *data, std::size_t nonzero,
                                    double scale) {
  if (plan == nullptr || data == nullptr) return PQ_ERR_NULL_POINTER;
  if (!lanes_aligned(data)) return PQ_ERR_INVALID_ARGUMENT;
  const rfft_pruned_layout &layout = plan->plan.layout;
  const std::size_t n = layout.length;
  const std::size_t scratch_length = fft_baseline::real_pruned::pruned_scratch_length(layout);
  try {
    // Four lanes of scratch, or on the baseline path the pair array and two
    // lanes of scratch.
    if (plan->avx2) {
      pocketfft::detail::arr<double> scratch(kLanes * scratch_length);
      fft_avx2::run_pruned_real_forward(layout, data, scratch.data(), nonzero, scale);
    } else {
      pocketfft::detail::arr<double> pair(2 * n);
      pocketfft::detail::arr<double> scratch(2 * scratch_length);
      run_pairs(layout, data, pair.data(), scratch.data(), nonzero, scale);
    }
  } catch (const std::bad_alloc &) {
    return PQ_ERR_NO_MEMORY;
  } catch (...) {
    return PQ_ERR_NUMERICAL;
  }
  return PQ_OK;
}

pq_status rfft_backward_pruned(rfft_pruned_plan plan, double *data, double scale) {
  if (plan == nullptr || data == nullptr) return PQ_ERR_NULL_POINTER;
  try {
    pocketfft::detail::arr<double> scratch(plan->layout.length);
    fft_baseline::real_pruned::run_backward(plan->layout, data, scratch.data(), scale);
  } catch (const std::bad_alloc &) {
    return PQ_ERR_NO_MEMORY;
  } catch (...) {
    return PQ_ERR_NUMERICAL;
  }
  return PQ_OK;
}

pq_status rfft_backward_pruned_lanes(rfft_pruned_lanes_plan plan, double *data, double scale) {
  if (plan == nullptr || data == nullptr) return PQ_ERR_NULL_POINTER;
  if (!lanes_aligned(data)) return PQ_ERR_INVALID_ARGUMENT;
  const rfft_pruned_layout &layout = plan->plan.layout;
  const std::size_t n = layout.length;
  try {
    if (plan->avx2) {
      pocketfft::detail::arr<double> scratch(kLanes * n);
      fft_avx2::run_real_backward(layout, data, scratch.data(), scale);
    } else {
      pocketfft::detail::arr<double> pair(2 * n);
      pocketfft::detail::arr<double> scratch(2 * n);
      run_pairs_backward(layout, data, pair.data(), scratch.data(), scale);
    }
  } catch (const std::bad_alloc &) {
    return PQ_ERR_NO_MEMORY;
  } catch (...) {
    return PQ_ERR_NUMERICAL;
  }
  return PQ_OK;
}

}  // namespace pq
