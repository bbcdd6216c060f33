// Placeholder: every call takes the accurate phase until the fast path lands.
#include "core/elementary.h"
#include "core/elementary_accurate.h"

namespace pq {

double cr_atan(double x) { return accurate_atan(x); }
double cr_atan2(double y, double x) { return accurate_atan2(y, x); }

}  // namespace pq
