// Placeholder: every call takes the accurate phase until the fast path lands.
#include "core/elementary.h"
#include "core/elementary_accurate.h"

namespace pq {

double cr_sin(double x) { return accurate_sin(x); }
double cr_cos(double x) { return accurate_cos(x); }
void cr_sincos(double x, double *sine, double *cosine) {
  *sine = accurate_sin(x);
  *cosine = accurate_cos(x);
}

}  // namespace pq
