// Resumable front end of the tonality stream: the fade-in and the outer and
// middle ear filter, and the auditory band filters, each carrying its state
// from one slice of samples to the next. Run over consecutive slices they
// give the bits of ecma_preprocess and ecma_auditory_filter over the whole
// signal.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ecma418/front_end.h"

namespace pq {

// Fade-in and ear filter from rest; `position` counts the signal samples
// passed so far.
struct ecma_tonal_ear_stream {
  std::size_t first_section;
  double state[ECMA_OUTER_MIDDLE_EAR_SECTION_COUNT][2];
  std::uint64_t position;
};
void ecma_tonal_ear_stream_start(ecma_tonal_ear_stream &ear, int sound_field);
// Fades and filters the next `count` signal samples in place; false when a
// filtered sample is not finite.
bool ecma_tonal_ear_stream_run(ecma_tonal_ear_stream &ear, double *x, std::size_t count);

// One auditory band filter from rest: its recursion coefficients and state.
struct ecma_tonal_band_stream {
  double a[6][2];
  double b[5][2];
  double s[5][2];
};
void ecma_tonal_band_stream_start(ecma_tonal_band_stream &filter, std::size_t band);
// Filters the next `count` samples of `in` into `out`; false when an output
// sample is not finite.
bool ecma_tonal_band_stream_run(ecma_tonal_band_stream &filter, const double *in, std::size_t count,
                                double *out);

}  // namespace pq
