// Placeholder: every call takes the accurate phase until the fast path lands.
#include "core/elementary.h"
#include "core/elementary_accurate.h"

namespace pq {

double cr_sinh(double x) { return accurate_sinh(x); }
double cr_tanh(double x) { return accurate_tanh(x); }

}  // namespace pq
