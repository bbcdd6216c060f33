/*
 * metric_dump: runs one metric of libpsyquant on a signal read from a file
 * and writes the raw results, so that the Python tests can compare the
 * binding with the C library called directly from C.
 *
 *   metric_dump LIBRARY METRIC FIELD INPUT OUTPUT
 *
 * LIBRARY is the path of libpsyquant.so; its functions are looked up at run
 * time, so that this program builds while metrics are still missing.
 * INPUT holds native doubles: the signal in Pa at 48 kHz (for "levels" the
 * 28 third-octave levels, for "sharpness" one 240-point pattern). OUTPUT
 * receives native doubles:
 *   levels, stationary   N, then the 240-point pattern
 *   time                 F loudness values, then 240 F pattern values
 *   sharpness            the sharpness
 *   dw, aures            one value per frame
 *   ecma_tonal           the five planes, 265 F values
 *   ecma_roughness       53 F values
 * The exit status is the library's status (0 on success), 100 for a usage
 * or file error, or 101 when the library lacks the metric's functions.
 */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "psyquant.h"

enum { kUsageError = 100, kMissingFunction = 101 };

typedef pq_status (*frame_count_fn)(size_t, int, size_t *);
typedef pq_status (*levels_fn)(const double *, size_t, pq_sound_field, double *, double *, size_t);
typedef pq_status (*stationary_fn)(const double *, size_t, int, pq_sound_field, double *, double *,
                                   size_t);
typedef pq_status (*time_fn)(const double *, size_t, int, pq_sound_field, double *, size_t,
                             double *, size_t, size_t *);
typedef pq_status (*sharpness_fn)(const double *, size_t, double *);
typedef pq_status (*dw_fn)(const double *, size_t, int, double *, size_t, size_t *);
typedef pq_status (*field_framed_fn)(const double *, size_t, int, pq_sound_field, double *, size_t,
                                     size_t *);

static void *library;

/* The function `name` of the library, or null. */
static void *function(const char *name) { return dlsym(library, name); }

static double *read_doubles(const char *path, size_t *count) {
  FILE *file = fopen(path, "rb");
  if (!file) return NULL;
  size_t capacity = 1024, used = 0;
  double *values = malloc(capacity * sizeof *values);
  while (values) {
    used += fread(values + used, sizeof *values, capacity - used, file);
    if (used < capacity) break;
    capacity *= 2;
    double *grown = realloc(values, capacity * sizeof *values);
    if (!grown) free(values);
    values = grown;
  }
  fclose(file);
  *count = used;
  return values;
}

static int write_doubles(const char *path, const double *values, size_t count) {
  FILE *file = fopen(path, "wb");
  if (!file) return 0;
  const size_t written = fwrite(values, sizeof *values, count, file);
  return fclose(file) == 0 && written == count;
}

/* Output buffer of values_per_frame * frames doubles, frames from `count_fn`. */
static double *framed_buffer(const char *count_name, size_t count, size_t values_per_frame,
                             size_t *size, pq_status *status) {
  void *symbol = function(count_name);
  if (!symbol) {
    *status = kMissingFunction;
    return NULL;
  }
  frame_count_fn count_fn;
  memcpy(&count_fn, &symbol, sizeof count_fn);
  size_t frames = 0;
  *status = count_fn(count, PQ_SAMPLE_RATE, &frames);
  if (*status != PQ_OK) return NULL;
  *size = values_per_frame * frames;
  double *buffer = calloc(*size, sizeof *buffer);
  if (!buffer) *status = PQ_ERR_NO_MEMORY;
  return buffer;
}

/* Looks up `name` as a function of type `type`; leaves the program with
 * kMissingFunction when the library lacks it. */
#define LOOK_UP(type, variable, name)            \
  type variable;                                 \
  do {                                           \
    void *symbol = function(name);               \
    if (!symbol) return kMissingFunction;        \
    memcpy(&variable, &symbol, sizeof variable); \
  } while (0)

static int run(const char *metric, pq_sound_field field, const double *input, size_t count,
               const char *output_path) {
  pq_status status = PQ_OK;
  double *output = NULL;
  size_t size = 0;
  size_t frames = 0;
  if (strcmp(metric, "levels") == 0) {
    LOOK_UP(levels_fn, levels, "pq_loudness_from_levels");
    size = 1 + PQ_BARK_POINTS;
    output = calloc(size, sizeof *output);
    status =
        output ? levels(input, count, field, output, output + 1, PQ_BARK_POINTS) : PQ_ERR_NO_MEMORY;
  } else if (strcmp(metric, "stationary") == 0) {
    LOOK_UP(stationary_fn, stationary, "pq_loudness_stationary");
    size = 1 + PQ_BARK_POINTS;
    output = calloc(size, sizeof *output);
    status =
        output ? stationary(input, count, PQ_SAMPLE_RATE, field, output, output + 1, PQ_BARK_POINTS)
               : PQ_ERR_NO_MEMORY;
  } else if (strcmp(metric, "time") == 0) {
    LOOK_UP(time_fn, loudness_time, "pq_loudness_time");
    output =
        framed_buffer("pq_loudness_time_frame_count", count, 1 + PQ_BARK_POINTS, &size, &status);
    if (output) {
      const size_t f = size / (1 + PQ_BARK_POINTS);
      status = loudness_time(input, count, PQ_SAMPLE_RATE, field, output, f, output + f,
                             PQ_BARK_POINTS * f, &frames);
    }
  } else if (strcmp(metric, "sharpness") == 0) {
    LOOK_UP(sharpness_fn, sharpness, "pq_sharpness_din");
    size = 1;
    output = calloc(size, sizeof *output);
    status = output ? sharpness(input, count, output) : PQ_ERR_NO_MEMORY;
  } else if (strcmp(metric, "dw") == 0) {
    LOOK_UP(dw_fn, roughness, "pq_roughness_dw");
    output = framed_buffer("pq_roughness_frame_count", count, 1, &size, &status);
    if (output) status = roughness(input, count, PQ_SAMPLE_RATE, output, size, &frames);
  } else if (strcmp(metric, "aures") == 0) {
    LOOK_UP(field_framed_fn, tonality, "pq_tonality_aures");
    output = framed_buffer("pq_tonality_frame_count", count, 1, &size, &status);
    if (output) status = tonality(input, count, PQ_SAMPLE_RATE, field, output, size, &frames);
  } else if (strcmp(metric, "ecma_tonal") == 0) {
    LOOK_UP(field_framed_fn, tonality, "pq_ecma_tonal_analysis");
    output = framed_buffer("pq_ecma_tonal_frame_count", count,
                           (size_t)PQ_ECMA_TONAL_PLANES * PQ_ECMA_BANDS, &size, &status);
    if (output) status = tonality(input, count, PQ_SAMPLE_RATE, field, output, size, &frames);
  } else if (strcmp(metric, "ecma_roughness") == 0) {
    LOOK_UP(field_framed_fn, roughness, "pq_roughness_ecma");
    output = framed_buffer("pq_ecma_roughness_frame_count", count, PQ_ECMA_BANDS, &size, &status);
    if (output) status = roughness(input, count, PQ_SAMPLE_RATE, field, output, size, &frames);
  } else {
    fprintf(stderr, "metric_dump: unknown metric %s\n", metric);
    return kUsageError;
  }
  if (status == PQ_OK && !write_doubles(output_path, output, size)) status = kUsageError;
  free(output);
  return status;
}

int main(int argc, char **argv) {
  if (argc != 6) {
    fprintf(stderr, "usage: metric_dump LIBRARY METRIC FIELD INPUT OUTPUT\n");
    return kUsageError;
  }
  library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    fprintf(stderr, "metric_dump: %s\n", dlerror());
    return kUsageError;
  }
  size_t count = 0;
  double *input = read_doubles(argv[4], &count);
  if (!input) return kUsageError;
  const int status = run(argv[2], atoi(argv[3]), input, count, argv[5]);
  free(input);
  dlclose(library);
  return status;
}
