#include "loudness/third_octave_levels.h"

#include <cstring>

#include "core/checks.h"
#include "loudness/third_octave_bank.h"
#include "loudness/third_octave_filter.h"

namespace pq {

pq_status third_octave_levels(const double *signal, std::size_t count, std::size_t start,
                              double levels[28]) {
  if (signal == nullptr || levels == nullptr) return PQ_ERR_NULL_POINTER;
  if (count < kMinLevelSamples) return PQ_ERR_INPUT_TOO_SHORT;
  if (start >= count) return PQ_ERR_INVALID_ARGUMENT;

  // A sum of squares never returns to a finite value once it has become
  // infinite or NaN, so testing it at the end of a band is the same as
  // testing it after every sample.
  double sums[kFilterBands];
  band_sums_of_squares(signal, count, start, sums);
  const double measured_samples = static_cast<double>(count - start);
  double band_levels[kFilterBands];
  for (std::size_t b = 0; b < kFilterBands; ++b) {
    const double sum = sums[b];
    if (!is_finite_double(sum)) return PQ_ERR_NUMERICAL;
    band_levels[b] = mean_square_to_level_db(sum / measured_samples);
  }
  std::memcpy(levels, band_levels, sizeof band_levels);
  return PQ_OK;
}

}  // namespace pq
