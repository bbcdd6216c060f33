// Pruned complex transforms: the schedule of a plan (pocketfft's
// factorisation and twiddles, the butterflies that matter, the zeros the
// others leave) and the scalar and lane transforms over it. C++14, as the
// rest of the FFT layer (see fft.cc).
#include "core/fft_pruned_complex.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "core/fft_plans.h"
#include "core/fft_pruned_avx2.h"
#include "core/fft_pruned_schedule.h"
#include "core/lanes.h"

namespace pq {

namespace fft_baseline {
#include "fft_pruned_passes.h"
}  // namespace fft_baseline

struct cfft_pruned_plan_s {
  pruned_schedule schedule;
  bool avx2 = false;  // the lane transforms run on AVX2
};

namespace {

using flags = std::vector<char>;

// pocketfft's factorisation of a complex length (cfftp::factorize): radix 8
// while it divides, then 4, a lone 2 moved to the front, then odd factors
// in ascending order.
std::vector<std::size_t> cfftp_factors(std::size_t length) {
  std::vector<std::size_t> factors;
  std::size_t len = length;
  while ((len & 7) == 0) {
    factors.push_back(8);
    len >>= 3;
  }
  while ((len & 3) == 0) {
    factors.push_back(4);
    len >>= 2;
  }
  if ((len & 1) == 0) {
    len >>= 1;
    factors.push_back(2);
    std::swap(factors.front(), factors.back());
  }
  for (std::size_t divisor = 3; divisor * divisor <= len; divisor += 2) {
    while (len % divisor == 0) {
      factors.push_back(divisor);
      len /= divisor;
    }
  }
  if (len > 1) factors.push_back(len);
  return factors;
}

bool has_pass(std::size_t radix) {
  return radix == 2 || radix == 3 || radix == 4 || radix == 5 || radix == 8;
}

// The geometry of every pass and pocketfft's twiddles (cfftp::comp_twiddle),
// from its own table of sines and cosines.
void lay_out_passes(pruned_schedule &schedule, const std::vector<std::size_t> &factors) {
  const std::size_t length = schedule.length;
  const pocketfft::detail::sincos_2pibyn<double> twiddle(length);
  std::size_t count = 0;  // cfftp::twsize without the tables of passg
  std::size_t l1 = 1;
  for (const std::size_t ip : factors) {
    count += (ip - 1) * (length / (l1 * ip) - 1);
    l1 *= ip;
  }
  schedule.twiddles.reserve(count);
  schedule.passes.reserve(factors.size());
  l1 = 1;
  for (const std::size_t ip : factors) {
    pruned_pass pass;
    pass.radix = static_cast<std::uint32_t>(ip);
    pass.l1 = l1;
    pass.ido = length / (l1 * ip);
    pass.twiddle_offset = schedule.twiddles.size();
    schedule.twiddles.resize(schedule.twiddles.size() + (ip - 1) * (pass.ido - 1));
    pruned_twiddle *tw = schedule.twiddles.data() + pass.twiddle_offset;
    for (std::size_t j = 1; j < ip; ++j) {
      for (std::size_t i = 1; i < pass.ido; ++i) {
        const pocketfft::detail::cmplx<double> w = twiddle[j * l1 * i];
        tw[(j - 1) * (pass.ido - 1) + i - 1] = {w.r, w.i};
      }
    }
    schedule.passes.push_back(std::move(pass));
    l1 *= ip;
  }
}

std::size_t in_slot(const pruned_pass &p, std::size_t i, std::size_t j, std::size_t k) {
  return i + p.ido * (j + p.radix * k);
}
std::size_t out_slot(const pruned_pass &p, std::size_t i, std::size_t k, std::size_t j) {
  return i + p.ido * (k + p.l1 * j);
}

// Forward from the inputs: the butterflies with a possibly nonzero input,
// and the slots of each pass's output that they write.
void mark_live(const std::vector<pruned_pass> &passes, flags live, std::vector<flags> &butterflies,
               std::vector<flags> &outputs) {
  for (const pruned_pass &p : passes) {
    flags fed(p.l1 * p.ido, 0);
    flags next(live.size(), 0);
    for (std::size_t k = 0; k < p.l1; ++k) {
      for (std::size_t i = 0; i < p.ido; ++i) {
        bool any = false;
        for (std::size_t j = 0; j < p.radix; ++j) any = any || live[in_slot(p, i, j, k)] != 0;
        if (!any) continue;
        fed[i + p.ido * k] = 1;
        for (std::size_t j = 0; j < p.radix; ++j) next[out_slot(p, i, k, j)] = 1;
      }
    }
    butterflies.push_back(std::move(fed));
    outputs.push_back(next);
    live = std::move(next);
  }
}

// Appends the runs of offsets `offsets` (begin, end pairs) of group k:
// the runs of group k - 1 grow by one group where k has the same offsets.
void add_group(std::vector<pruned_run> &runs, std::size_t &previous_count,
               const std::vector<pruned_run> &offsets, std::size_t k) {
  const std::size_t count = offsets.size();
  bool same = count > 0 && count == previous_count;
  for (std::size_t r = 0; same && r < count; ++r) {
    const pruned_run &before = runs[runs.size() - count + r];
    same = before.k_end == k && before.begin == offsets[r].begin && before.end == offsets[r].end;
  }
  if (same) {
    for (std::size_t r = runs.size() - count; r < runs.size(); ++r) ++runs[r].k_end;
    return;
  }
  for (const pruned_run &o : offsets) {
    runs.push_back(
        {static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(k + 1), o.begin, o.end});
  }
  previous_count = count;
}

// Whether the inputs j >= radix / 2 of butterfly (i, k) of a first pass
// all lie outside the nonzero set.
bool upper_inputs_zero(const pruned_pass &p, const flags &nonzero, std::size_t i, std::size_t k) {
  for (std::size_t j = p.radix / 2; j < p.radix; ++j) {
    if (nonzero[in_slot(p, i, j, k)]) return false;
  }
  return true;
}

// Adds offset i to the runs of one group.
void add_offset(std::vector<pruned_run> &offsets, std::size_t i) {
  const auto at = static_cast<std::uint32_t>(i);
  if (!offsets.empty() && offsets.back().end == at) {
    ++offsets.back().end;
  } else {
    offsets.push_back({0, 0, at, at + 1});
  }
}

// Backward from the kept outputs: the butterflies to run (live ones with a
// kept output; in the first pass, apart those whose upper inputs are all
// outside `upper_zero_inputs`, the nonzero set, when given) and, per pass, the output slots that a
// butterfly run after it reads (or that are kept) but no live butterfly
// writes. Returns the input slots that the butterflies of the first pass
// read.
flags mark_needed(pruned_schedule &schedule, flags needed, const flags *upper_zero_inputs,
                  const std::vector<flags> &live_butterflies,
                  const std::vector<flags> &live_outputs,
                  std::vector<std::vector<std::uint32_t>> &zeros) {
  zeros.assign(schedule.passes.size(), {});
  for (std::size_t n = schedule.passes.size(); n-- > 0;) {
    pruned_pass &p = schedule.passes[n];
    for (std::size_t s = 0; s < needed.size(); ++s) {
      if (needed[s] && !live_outputs[n][s]) zeros[n].push_back(static_cast<std::uint32_t>(s));
    }
    flags read(needed.size(), 0);
    std::size_t previous_count = 0;
    std::size_t previous_zero_count = 0;
    std::vector<pruned_run> offsets;
    std::vector<pruned_run> zero_offsets;
    std::vector<pruned_run> zero_runs;
    for (std::size_t k = 0; k < p.l1; ++k) {
      offsets.clear();
      zero_offsets.clear();
      for (std::size_t i = 0; i < p.ido; ++i) {
        if (!live_butterflies[n][i + p.ido * k]) continue;
        bool any = false;
        for (std::size_t j = 0; j < p.radix; ++j) any = any || needed[out_slot(p, i, k, j)] != 0;
        if (!any) continue;
        const bool upper_zero = n == 0 && upper_zero_inputs != nullptr &&
                                upper_inputs_zero(p, *upper_zero_inputs, i, k);
        add_offset(upper_zero ? zero_offsets : offsets, i);
        const std::size_t inputs = upper_zero ? p.radix / 2 : p.radix;
        for (std::size_t j = 0; j < inputs; ++j) read[in_slot(p, i, j, k)] = 1;
      }
      add_group(p.runs, previous_count, offsets, k);
      add_group(zero_runs, previous_zero_count, zero_offsets, k);
    }
    p.upper_zero_from = static_cast<std::uint32_t>(p.runs.size());
    p.runs.insert(p.runs.end(), zero_runs.begin(), zero_runs.end());
    needed = std::move(read);
  }
  return needed;
}

// The input slots read but outside the nonzero set, in stretches of +0.
std::vector<pruned_zeros> input_zeros(const flags &read, const flags &nonzero) {
  std::vector<pruned_zeros> out;
  for (std::size_t s = 0; s < read.size(); ++s) {
    if (!read[s] || nonzero[s]) continue;
    const auto at = static_cast<std::uint32_t>(s);
    if (!out.empty() && out.back().end == at) {
      ++out.back().end;
    } else {
      out.push_back({at, at + 1, false, false});
    }
  }
  return out;
}

// Every butterfly of a pass, for the transform of zeros.
pruned_pass full_pass(const pruned_pass &p) {
  pruned_pass full;
  full.radix = p.radix;
  full.l1 = p.l1;
  full.ido = p.ido;
  full.twiddle_offset = p.twiddle_offset;
  full.runs.push_back({0, static_cast<std::uint32_t>(p.l1), 0, static_cast<std::uint32_t>(p.ido)});
  full.upper_zero_from = 1;  // none
  return full;
}

// The zeros that skipped butterflies leave: pocketfft's passes over +0 in
// one direction, each pass's output read at the slots of `zeros`; none
// after the last pass with zeros to record.
template <bool fwd>
void record_zeros(pruned_schedule &schedule, const std::vector<std::vector<std::uint32_t>> &zeros) {
  using point = fft_baseline::pruned_point<double>;
  std::size_t passes = 0;
  for (std::size_t n = 0; n < zeros.size(); ++n) {
    if (!zeros[n].empty()) passes = n + 1;
  }
  if (passes == 0) return;
  std::vector<point> a(schedule.length, point{0.0, 0.0});
  std::vector<point> b(schedule.length, point{0.0, 0.0});
  for (std::size_t n = 0; n < passes; ++n) {
    pruned_pass &p = schedule.passes[n];
    fft_baseline::run_pruned_pass<fwd>(schedule, full_pass(p), false, a.data(), b.data());
    std::vector<pruned_zeros> &out = p.zeros[fwd ? 1 : 0];
    for (const std::uint32_t s : zeros[n]) {
      // Zeros in, zeros out: only their signs are left to record.
      const bool negative_real = std::signbit(b[s].r);
      const bool negative_imaginary = std::signbit(b[s].i);
      if (!out.empty() && out.back().end == s && out.back().negative_real == negative_real &&
          out.back().negative_imaginary == negative_imaginary) {
        ++out.back().end;
      } else {
        out.push_back({s, s + 1, negative_real, negative_imaginary});
      }
    }
    std::swap(a, b);
  }
}

// Reallocates `v` to its size; throws when memory is refused.
template <typename T>
void fit(std::vector<T> &v) {
  std::vector<T>(v.begin(), v.end()).swap(v);
}

flags flags_of(const bool *set, std::size_t length) {
  flags out(length, 1);
  if (set != nullptr) {
    for (std::size_t s = 0; s < length; ++s) out[s] = set[s] ? 1 : 0;
  }
  return out;
}

// The schedule of a plan; false for a length it cannot run (memory throws).
bool build_schedule(pruned_schedule &schedule, std::size_t length, const bool *kept,
                    const bool *nonzero, bool upper_zero) {
  if (length == 0 || length > UINT32_MAX) return false;
  schedule.length = static_cast<std::uint32_t>(length);
  const flags kept_flags = flags_of(kept, length);
  for (std::size_t s = 0; s < length; ++s) {
    if (kept_flags[s]) schedule.kept.push_back(static_cast<std::uint32_t>(s));
  }
  const flags nonzero_flags = flags_of(nonzero, length);
  if (length == 1) {
    schedule.input_zeros = input_zeros(kept_flags, nonzero_flags);
    return true;
  }
  const std::vector<std::size_t> factors = cfftp_factors(length);
  for (const std::size_t ip : factors) {
    if (!has_pass(ip)) return false;
  }
  lay_out_passes(schedule, factors);
  std::vector<flags> live_butterflies;
  std::vector<flags> live_outputs;
  mark_live(schedule.passes, nonzero_flags, live_butterflies, live_outputs);
  std::vector<std::vector<std::uint32_t>> zeros;
  const flags read = mark_needed(schedule, kept_flags, upper_zero ? &nonzero_flags : nullptr,
                                 live_butterflies, live_outputs, zeros);
  schedule.input_zeros = input_zeros(read, nonzero_flags);
  record_zeros<false>(schedule, zeros);
  record_zeros<true>(schedule, zeros);
  // What the plan holds is what it needs (shrink_to_fit would hide a
  // refused allocation).
  fit(schedule.kept);
  fit(schedule.input_zeros);
  for (pruned_pass &p : schedule.passes) {
    fit(p.runs);
    for (std::vector<pruned_zeros> &z : p.zeros) fit(z);
  }
  return true;
}

cfft_pruned_plan make_pruned(std::size_t length, const bool *kept, const bool *nonzero,
                             bool upper_zero, bool real_input) {
  try {
    std::unique_ptr<cfft_pruned_plan_s> plan(new cfft_pruned_plan_s);
    if (!build_schedule(plan->schedule, length, kept, nonzero, upper_zero)) return nullptr;
    plan->schedule.real_input = real_input;
    return plan.release();
  } catch (...) {
    return nullptr;
  }
}

// The scratch of one transform: pocketfft's own array of `length` points
// of `lanes` doubles each, none for one point, as its pass_all allocates.
pocketfft::detail::arr<double> pass_scratch(const pruned_schedule &schedule, std::size_t lanes) {
  const std::size_t points = schedule.passes.empty() ? 0 : schedule.length;
  return pocketfft::detail::arr<double>(2 * lanes * points);
}

pq_status run_scalar(cfft_pruned_plan plan, double *data, double scale, bool forward) {
  if (plan == nullptr || data == nullptr) return PQ_ERR_NULL_POINTER;
  try {
    pocketfft::detail::arr<double> scratch = pass_scratch(plan->schedule, 1);
    fft_baseline::run_pruned<double>(plan->schedule, data, scratch.data(), scale, forward);
  } catch (const std::bad_alloc &) {
    return PQ_ERR_NO_MEMORY;
  }
  return PQ_OK;
}

// The baseline lane path, as fft_baseline::exec_pairs runs the full
// transforms: lanes 2 half and 2 half + 1 of every point in a pair array,
// transformed as two lanes, the kept points put back.
pq_status run_pairs(const pruned_schedule &schedule, double *data, double scale, bool forward) {
  const std::size_t groups = 2 * schedule.length;  // re and im of every point
  try {
    pocketfft::detail::arr<double> pair(2 * groups);
    for (std::size_t half = 0; half < 2; ++half) {
      take_lane_pair(data, groups, half, pair.data());
      {
        pocketfft::detail::arr<double> scratch = pass_scratch(schedule, 2);
        fft_baseline::run_pruned<lanes2>(schedule, pair.data(), scratch.data(), scale, forward);
      }
      for (const std::uint32_t s : schedule.kept) {
        for (std::size_t g = 2 * s; g < 2 * s + 2; ++g) {
          data[4 * g + 2 * half] = pair[2 * g];
          data[4 * g + 2 * half + 1] = pair[2 * g + 1];
        }
      }
    }
  } catch (const std::bad_alloc &) {
    return PQ_ERR_NO_MEMORY;
  }
  return PQ_OK;
}

pq_status run_lanes(cfft_pruned_plan plan, double *data, double scale, bool forward) {
  if (plan == nullptr || data == nullptr) return PQ_ERR_NULL_POINTER;
  if (reinterpret_cast<std::uintptr_t>(data) % kLanesAlignment != 0) {
    return PQ_ERR_INVALID_ARGUMENT;
  }
  if (!plan->avx2) return run_pairs(plan->schedule, data, scale, forward);
  try {
    pocketfft::detail::arr<double> scratch = pass_scratch(plan->schedule, kLanes);
    fft_avx2::run_pruned_lanes(plan->schedule, data, scratch.data(), scale, forward);
  } catch (const std::bad_alloc &) {
    return PQ_ERR_NO_MEMORY;
  }
  return PQ_OK;
}

pq_status run_lanes_filled(cfft_pruned_plan plan, fft_lanes_fill fill, const void *context,
                           double *data, double scale) {
  if (plan == nullptr || fill == nullptr || data == nullptr) return PQ_ERR_NULL_POINTER;
  if (reinterpret_cast<std::uintptr_t>(data) % kLanesAlignment != 0) {
    return PQ_ERR_INVALID_ARGUMENT;
  }
  if (!plan->avx2 || plan->schedule.passes.empty()) {
    fill(context, data);
    return run_lanes(plan, data, scale, true);
  }
  try {
    pocketfft::detail::arr<double> scratch = pass_scratch(plan->schedule, kLanes);
    fill(context, scratch.data());
    fft_avx2::run_pruned_lanes_from(plan->schedule, scratch.data(), data, scale, true);
  } catch (const std::bad_alloc &) {
    return PQ_ERR_NO_MEMORY;
  }
  return PQ_OK;
}

std::size_t count_butterflies(const pruned_schedule &schedule) {
  std::size_t count = 0;
  for (const pruned_pass &p : schedule.passes) {
    for (const pruned_run &run : p.runs) {
      count += std::size_t{run.k_end - run.k_begin} * (run.end - run.begin);
    }
  }
  return count;
}

}  // namespace

cfft_pruned_plan make_cfft_pruned_plan(std::size_t length, const bool *kept, const bool *nonzero,
                                       bool allow_avx2) {
  cfft_pruned_plan plan = make_pruned(length, kept, nonzero, false, false);
  if (plan != nullptr) plan->avx2 = allow_avx2 && fft_lanes_use_avx2();
  return plan;
}
cfft_pruned_plan make_cfft_pruned_plan_upper_zero(std::size_t length, const bool *kept,
                                                  const bool *nonzero, bool allow_avx2) {
  cfft_pruned_plan plan = make_pruned(length, kept, nonzero, true, false);
  if (plan != nullptr) plan->avx2 = allow_avx2 && fft_lanes_use_avx2();
  return plan;
}
cfft_pruned_plan make_cfft_pruned_plan_real_input(std::size_t length, const bool *kept,
                                                  const bool *nonzero, bool allow_avx2) {
  cfft_pruned_plan plan = make_pruned(length, kept, nonzero, false, true);
  if (plan != nullptr) plan->avx2 = allow_avx2 && fft_lanes_use_avx2();
  return plan;
}
void destroy_cfft_pruned_plan(cfft_pruned_plan plan) { delete plan; }
pq_status cfft_pruned_forward(cfft_pruned_plan plan, double *data, double scale) {
  return run_scalar(plan, data, scale, true);
}
pq_status cfft_pruned_backward(cfft_pruned_plan plan, double *data, double scale) {
  return run_scalar(plan, data, scale, false);
}
pq_status cfft_pruned_forward_lanes(cfft_pruned_plan plan, double *data, double scale) {
  return run_lanes(plan, data, scale, true);
}
pq_status cfft_pruned_backward_lanes(cfft_pruned_plan plan, double *data, double scale) {
  return run_lanes(plan, data, scale, false);
}

pq_status cfft_pruned_forward_lanes_filled(cfft_pruned_plan plan, fft_lanes_fill fill,
                                           const void *context, double *data, double scale) {
  return run_lanes_filled(plan, fill, context, data, scale);
}

std::size_t cfft_pruned_butterflies(cfft_pruned_plan plan) {
  return plan ? count_butterflies(plan->schedule) : 0;
}
std::size_t cfft_pruned_full_butterflies(cfft_pruned_plan plan) {
  if (plan == nullptr) return 0;
  std::size_t count = 0;
  for (const pruned_pass &p : plan->schedule.passes) count += p.l1 * p.ido;
  return count;
}

}  // namespace pq
