// Placeholder: every call takes the accurate phase until the fast path lands.
#include "core/elementary.h"
#include "core/elementary_accurate.h"

namespace pq {

double cr_hypot(double x, double y) { return accurate_hypot(x, y); }

}  // namespace pq
