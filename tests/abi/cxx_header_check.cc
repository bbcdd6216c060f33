// The public header compiles as C++ and its functions have C linkage.
#include <cstdio>

#include "psyquant.h"

int main() {
  const char *(*message)(pq_status) = &pq_status_string;
  if (message(PQ_OK)[0] != 's') return 1;
  std::printf("psyquant %s\n", pq_version_string());
  return 0;
}
