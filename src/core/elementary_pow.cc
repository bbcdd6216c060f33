// Placeholder: every call takes the accurate phase until the fast path lands.
#include "core/elementary.h"
#include "core/elementary_accurate.h"

namespace pq {

double cr_pow(double x, double y) { return accurate_pow(x, y); }

}  // namespace pq
