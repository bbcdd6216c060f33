/* A small tour of the C interface: the stationary loudness, the largest
 * time-varying loudness and the sharpness of two built-in sounds, a 1 kHz
 * tone at 40 dB SPL (1 sone by definition) and a white noise at 60 dB SPL. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "psyquant.h"

#define SECONDS 1
#define COUNT (SECONDS * PQ_SAMPLE_RATE)

static const double kPi = 3.14159265358979323846;
static const double kReferencePa = 2e-5;

static void make_tone(double *x, double frequency_hz, double level_db) {
  const double amplitude = kReferencePa * pow(10.0, level_db / 20.0) * sqrt(2.0);
  int i;
  for (i = 0; i < COUNT; ++i) x[i] = amplitude * sin(2.0 * kPi * frequency_hz * i / PQ_SAMPLE_RATE);
}

/* Uniform white noise from a fixed linear congruential sequence, scaled to the level. */
static void make_noise(double *x, double level_db) {
  unsigned long state = 12345UL;
  double sum = 0.0, gain;
  int i;
  for (i = 0; i < COUNT; ++i) {
    state = (state * 1103515245UL + 12345UL) & 0x7fffffffUL;
    x[i] = (double)state / 2147483648.0 - 0.5;
    sum += x[i] * x[i];
  }
  gain = kReferencePa * pow(10.0, level_db / 20.0) / sqrt(sum / COUNT);
  for (i = 0; i < COUNT; ++i) x[i] *= gain;
}

static int report(const char *name, const double *x) {
  double loudness = 0.0, sharpness = 0.0, largest = 0.0;
  double pattern[PQ_BARK_POINTS];
  size_t frames = 0, f;
  double *series, *patterns;
  pq_status status;

  status = pq_loudness_stationary(x, COUNT, PQ_SAMPLE_RATE, PQ_FIELD_FREE, &loudness, pattern,
                                  PQ_BARK_POINTS);
  if (status != PQ_OK) {
    fprintf(stderr, "%s: stationary loudness: %s\n", name, pq_status_string(status));
    return 1;
  }
  status = pq_sharpness_din(pattern, PQ_BARK_POINTS, &sharpness);
  if (status != PQ_OK) {
    fprintf(stderr, "%s: sharpness: %s\n", name, pq_status_string(status));
    return 1;
  }

  /* Size the buffers of the time-varying loudness first. */
  status = pq_loudness_time_frame_count(COUNT, PQ_SAMPLE_RATE, &frames);
  if (status != PQ_OK) return 1;
  series = malloc(frames * sizeof *series);
  patterns = malloc(frames * PQ_BARK_POINTS * sizeof *patterns);
  if (series == NULL || patterns == NULL) {
    free(series);
    free(patterns);
    return 1;
  }
  status = pq_loudness_time(x, COUNT, PQ_SAMPLE_RATE, PQ_FIELD_FREE, series, frames, patterns,
                            frames * PQ_BARK_POINTS, &frames);
  if (status == PQ_OK) {
    for (f = 0; f < frames; ++f) {
      if (series[f] > largest) largest = series[f];
    }
  }
  free(series);
  free(patterns);
  if (status != PQ_OK) {
    fprintf(stderr, "%s: time-varying loudness: %s\n", name, pq_status_string(status));
    return 1;
  }

  printf("%-28s N = %7.3f sone   Nmax = %7.3f sone   S = %5.3f acum\n", name, loudness, largest,
         sharpness);
  return 0;
}

int main(void) {
  static double sound[COUNT];
  int failures = 0;

  printf("psyquant %s, ISO 532-1 loudness (free field) and DIN 45692 sharpness, %d s each\n",
         pq_version_string(), SECONDS);
  make_tone(sound, 1000.0, 40.0);
  failures += report("1 kHz tone, 40 dB SPL", sound);
  make_noise(sound, 60.0);
  failures += report("white noise, 60 dB SPL", sound);
  return failures == 0 ? 0 : 1;
}
