// Placeholder: every call takes the accurate phase until the fast path lands.
#include "core/elementary.h"
#include "core/elementary_accurate.h"

namespace pq {

double cr_exp(double x) { return accurate_exp(x); }
double cr_expm1(double x) { return accurate_expm1(x); }

}  // namespace pq
