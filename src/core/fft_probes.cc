/*
 * Null-checks each plan handle, then asks the plan nested inside for its length.
 */
#include "core/fft_probes.h"

#include "core/fft_plans.h"

namespace pq {

std::size_t cfft_length(cfft_plan plan) { return plan ? plan->plan.length() : 0; }
std::size_t rfft_length(rfft_plan plan) { return plan ? plan->plan.length() : 0; }

}  // namespace pq
