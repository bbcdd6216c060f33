// Placeholder: every call takes the accurate phase until the fast path lands.
#include "core/elementary.h"
#include "core/elementary_accurate.h"

namespace pq {

double cr_log(double x) { return accurate_log(x); }
double cr_log2(double x) { return accurate_log2(x); }
double cr_log10(double x) { return accurate_log10(x); }

}  // namespace pq
