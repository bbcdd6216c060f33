// Placeholder: every call takes the accurate phase until the fast path lands.
#include "core/elementary.h"
#include "core/elementary_accurate.h"

namespace pq {

void cr_log10_lanes(const double *x, double *out) {
  for (std::size_t i = 0; i < kLanes; ++i) out[i] = cr_log10(x[i]);
}
void cr_pow_lanes(const double *x, const double *y, double *out) {
  for (std::size_t i = 0; i < kLanes; ++i) out[i] = cr_pow(x[i], y[i]);
}

}  // namespace pq
