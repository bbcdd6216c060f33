// Pruned complex transforms: pocketfft's own passes run on only the
// butterflies that connect a possibly nonzero input with a kept output.
// Every kept output has the bits the full transform (cfft_forward,
// cfft_backward and their lane forms in core/fft.h) gives it, on every lane
// path: each butterfly that runs is pocketfft's butterfly on the same
// operands, and each one skipped either feeds no kept output or has only
// zero inputs. In a plan made with make_cfft_pruned_plan_upper_zero, a
// butterfly of the first pass whose inputs j >= radix / 2 all lie outside
// `nonzero` (as the upper half of an analytic signal's spectrum) takes
// those as the constant +0 instead of loading them; see pass_frame in
// fft_pruned_passes.h for why that leaves every bit.
//
// Why skipping the latter is exact. Such a butterfly reads only inputs
// outside the `nonzero` set, which count as +0 (the value the full
// transform of the same signal reads there), or zeros of other skipped
// ones. Zeros in, pocketfft's arithmetic gives zeros
// out: x + 0, x - 0 and 0 w with finite w. Their signs depend on the
// twiddles alone, never on the data, so the plan computes them once (a full
// transform of +0) and writes each where a kept butterfly reads it; the
// kept butterflies then see the very operands of the full transform, signs
// of zero included. The plan refuses lengths whose factorisation pocketfft
// runs with passes other than 2, 3, 4, 5 and 8.
//
// Outputs outside `kept` hold unspecified values after a transform (the
// scratch of the passes). Inputs outside `nonzero` are never read: the plan
// writes +0 where a kept butterfly reads one, so the caller need not clear
// them.
#pragma once

#include <cstddef>
#include <memory>

#include "core/fft.h"
#include "psyquant.h"

namespace pq {

struct cfft_pruned_plan_s;
using cfft_pruned_plan = cfft_pruned_plan_s *;

// A plan for `length` points, for scalar and lane transforms alike.
// `kept` and `nonzero` hold `length` flags each: the outputs wanted and the
// inputs that may be nonzero; null stands for all of them. `allow_avx2` as
// for make_cfft_lanes_plan. Null on failure: length 0, a factor outside 2,
// 3, 4, 5 and 8, more than 2^32 - 1 points, or memory.
cfft_pruned_plan make_cfft_pruned_plan(std::size_t length, const bool *kept, const bool *nonzero,
                                       bool allow_avx2 = true);
// The same, with the first pass's butterflies that have an upper half of
// inputs outside `nonzero` run on the constant +0 there: fewer loads, and
// the first pass reads none of those inputs.
cfft_pruned_plan make_cfft_pruned_plan_upper_zero(std::size_t length, const bool *kept,
                                                  const bool *nonzero, bool allow_avx2 = true);
// The same for inputs whose imaginary parts are all +0, as of a real
// signal: the first pass takes them as that constant and reads none of
// them (a plan of one point has no pass and copies them).
cfft_pruned_plan make_cfft_pruned_plan_real_input(std::size_t length, const bool *kept,
                                                  const bool *nonzero, bool allow_avx2 = true);
void destroy_cfft_pruned_plan(cfft_pruned_plan plan);  // accepts null

// In place over `length` complex values, as cfft_forward and cfft_backward:
// PQ_OK; PQ_ERR_NULL_POINTER; PQ_ERR_NO_MEMORY (the scratch refused).
pq_status cfft_pruned_forward(cfft_pruned_plan plan, double *data, double scale);
pq_status cfft_pruned_backward(cfft_pruned_plan plan, double *data, double scale);

// The same in four lanes, laid out as cfft_forward_lanes reads them; data
// aligned to kLanesAlignment (else PQ_ERR_INVALID_ARGUMENT).
pq_status cfft_pruned_forward_lanes(cfft_pruned_plan plan, double *data, double scale);
pq_status cfft_pruned_backward_lanes(cfft_pruned_plan plan, double *data, double scale);

// The forward lane transform of the points that `fill` writes into the
// array it is given (`length` points in the lane layout, aligned), with the
// kept outputs in `data`. On AVX2 that array is the scratch of the passes,
// so with an odd number of passes the last one writes into `data` and no
// copy follows; on the baseline path it is `data` itself. Either way the
// kept outputs have the bits of cfft_pruned_forward_lanes on the same points.
using fft_lanes_fill = void (*)(const void *context, double *points);
pq_status cfft_pruned_forward_lanes_filled(cfft_pruned_plan plan, fft_lanes_fill fill,
                                           const void *context, double *data, double scale);

// Butterflies one transform runs, and the full transform's count; 0 for null.
std::size_t cfft_pruned_butterflies(cfft_pruned_plan plan);
std::size_t cfft_pruned_full_butterflies(cfft_pruned_plan plan);

struct fft_pruned_plan_destroyer {
  void operator()(cfft_pruned_plan_s *plan) const noexcept { destroy_cfft_pruned_plan(plan); }
};
using owned_cfft_pruned_plan = std::unique_ptr<cfft_pruned_plan_s, fft_pruned_plan_destroyer>;

}  // namespace pq
