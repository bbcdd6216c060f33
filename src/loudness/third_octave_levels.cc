#include "loudness/third_octave_levels.h"

#include <cstring>

#include "core/checks.h"
#include "loudness/third_octave_filter.h"

namespace pq {
namespace {

// Sum of the squared outputs of band `band` from sample `start` on. The
// filter runs over every sample so that it has settled at `start`.
double band_sum_of_squares(const BandFilter &filter, const double *signal, std::size_t count,
                           std::size_t start) {
  BandState state{};
  for (std::size_t i = 0; i < start; ++i) filter_band_sample(filter, state, signal[i]);
  double sum = 0.0;
  for (std::size_t i = start; i < count; ++i) {
    const double y = filter_band_sample(filter, state, signal[i]);
    sum += y * y;
  }
  return sum;
}

}  // namespace

pq_status third_octave_levels(const double *signal, std::size_t count, std::size_t start,
                              double levels[28]) {
  if (signal == nullptr || levels == nullptr) return PQ_ERR_NULL_POINTER;
  if (count < kMinLevelSamples) return PQ_ERR_INPUT_TOO_SHORT;
  if (start >= count) return PQ_ERR_INVALID_ARGUMENT;

  // A sum of squares never returns to a finite value once it has become
  // infinite or NaN, so testing it at the end of a band is the same as
  // testing it after every sample.
  const double measured_samples = static_cast<double>(count - start);
  double band_levels[kFilterBands];
  for (std::size_t b = 0; b < kFilterBands; ++b) {
    const double sum = band_sum_of_squares(BAND_FILTERS[b], signal, count, start);
    if (!is_finite_double(sum)) return PQ_ERR_NUMERICAL;
    band_levels[b] = mean_square_to_level_db(sum / measured_samples);
  }
  std::memcpy(levels, band_levels, sizeof band_levels);
  return PQ_OK;
}

}  // namespace pq
