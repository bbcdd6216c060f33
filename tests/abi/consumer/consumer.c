/*
 * Prints the library's version and succeeds only with ABI 1.
 */
#include <stdio.h>

#include "psyquant.h"

int main(void) {
  printf("psyquant %s (ABI %d)\n", pq_version_string(), pq_abi_version());
  return pq_abi_version() == 1 ? 0 : 1;
}
