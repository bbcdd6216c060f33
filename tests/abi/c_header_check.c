/* Compiled as pedantic C99: the public header is plain C. */
#include <stdio.h>
#include <string.h>

#include "psyquant.h"

int main(void) {
  const double *bark = pq_bark_axis();
  const double *centres = pq_third_octave_centres_hz();

  if (pq_abi_version() != 1) return 1;
  if (strcmp(pq_status_string(PQ_ERR_NUMERICAL), "numerical calculation failed") != 0) return 1;
  if (bark[PQ_BARK_POINTS - 1] != 24.0) return 1;
  if (centres[PQ_THIRD_OCTAVE_BANDS - 1] != 12500.0) return 1;
  /* The cast makes the shift 64 bits wide where size_t is, since shifting a plain int by 60 is
     undefined. This many doubles take 2^63 - 8 bytes. */
  if (PQ_MAX_SAMPLES != (((size_t)1 << 60) - 1)) return 1;

  printf("psyquant %s\n", pq_version_string());
  return 0;
}
