// Real forward transforms of zero-padded signals: only a leading run of the
// input is given, the rest is +0 and never read. The passes are pocketfft's
// own (fft_pruned_real_passes.h), so every output equals rfft_forward's bit
// for bit, signed zeros included; butterflies whose operands are all
// padding are not run, and the values they would give are known when the
// plan is made (see below). Lengths: powers of two from 2.
//
// Why nothing moves: a butterfly of a pass reads `factor` rows of the
// pass's input. Rows past the valid prefix hold padding, and in the first
// pass padding is +0. A butterfly all of whose rows are padding gives, in
// every position a of its output block, one fixed value: the same
// operations on the same operands (the padding values of its rows, which by
// the same argument one pass earlier depend on the position in the row
// only). Those values are all zeros, +0 or -0 as the twiddles' signs make
// them; the plan holds them per pass, and a butterfly that mixes valid and
// padding rows reads them in place of the rows that were never written. The
// valid prefix grows by the factor in each pass, and the last pass (one
// butterfly over the whole array) writes every output.
//
// Besides, the transform makes no final copy (pocketfft copies the result
// back when the pass count is odd; here the last pass then runs in place)
// and the caller sets no padding.
#pragma once

#include <cstddef>
#include <memory>

#include "core/fft.h"
#include "psyquant.h"

namespace pq {

struct rfft_pruned_plan_s;
struct rfft_pruned_lanes_plan_s;
using rfft_pruned_plan = rfft_pruned_plan_s *;
using rfft_pruned_lanes_plan = rfft_pruned_lanes_plan_s *;

// Null on failure (a length that is not a power of two from 2, or memory).
rfft_pruned_plan make_rfft_pruned_plan(std::size_t length);
void destroy_rfft_pruned_plan(rfft_pruned_plan plan);  // accepts null

// The half-complex spectrum (core/fft.h) of the real signal whose first
// `nonzero` samples are data[0 .. nonzero) and whose others are +0, into
// all `length` doubles of `data`: rfft_forward's result bit for bit.
// data[nonzero ..) need not be set.
// Returns what rfft_forward returns.
pq_status rfft_forward_pruned(rfft_pruned_plan plan, double *data, std::size_t nonzero,
                              double scale);

// The same for four signals in the lanes of `data` (core/fft.h's real lane
// layout, aligned to kLanesAlignment), each lane padded from `nonzero`;
// each lane rfft_forward_lanes's result bit for bit, AVX2 unless
// `allow_avx2` is false or the processor lacks it.
rfft_pruned_lanes_plan make_rfft_pruned_lanes_plan(std::size_t length, bool allow_avx2 = true);
void destroy_rfft_pruned_lanes_plan(rfft_pruned_lanes_plan plan);  // accepts null
pq_status rfft_forward_pruned_lanes(rfft_pruned_lanes_plan plan, double *data, std::size_t nonzero,
                                    double scale);

// The backward transform on the same plans: the real signal of the
// half-complex spectrum in all `length` doubles of `data`, in place,
// rfft_backward's (rfft_backward_lanes's) result bit for bit. Nothing is
// pruned but pocketfft's final copy: where its pass count is odd, the
// first pass runs in place (fft_real_backward_passes.h). Returns what
// rfft_backward returns; it holds no more heap than the forward transform.
pq_status rfft_backward_pruned(rfft_pruned_plan plan, double *data, double scale);
pq_status rfft_backward_pruned_lanes(rfft_pruned_lanes_plan plan, double *data, double scale);

// The heap that one pruned transform of `length` points holds while it
// runs, in bytes, as fft_scratch_bytes and fft_lanes_scratch_bytes count
// it: a quarter (or half) more than the full transform's for three passes
// or more, whose middle passes run in parts of the array (see
// fft_pruned_real_passes.h).
std::size_t rfft_pruned_scratch_bytes(std::size_t length);
std::size_t rfft_pruned_lanes_scratch_bytes(std::size_t length);

struct fft_pruned_plan_destroyer {
  void operator()(rfft_pruned_plan_s *plan) const noexcept { destroy_rfft_pruned_plan(plan); }
  void operator()(rfft_pruned_lanes_plan_s *plan) const noexcept {
    destroy_rfft_pruned_lanes_plan(plan);
  }
};
using owned_rfft_pruned_plan = std::unique_ptr<rfft_pruned_plan_s, fft_pruned_plan_destroyer>;
using owned_rfft_pruned_lanes_plan =
    std::unique_ptr<rfft_pruned_lanes_plan_s, fft_pruned_plan_destroyer>;

}  // namespace pq
