#include "loudness/third_octave_levels.h"

#include <cstring>

#include "core/checks.h"
#include "loudness/third_octave_bank.h"
#include "loudness/third_octave_filter.h"

namespace pq {

pq_status band_power_levels(const band_power_bank &bank, std::uint64_t measured_samples,
                            double levels[28]) {
  // A sum of squares never returns to a finite value once it has become
  // infinite or NaN, so testing it at the end is the same as testing it
  // after every sample.
  const double divisor = static_cast<double>(measured_samples);
  double band_levels[kFilterBands];
  for (std::size_t b = 0; b < kFilterBands; ++b) {
    const double sum = bank.sums[b];
    if (!is_finite_double(sum)) return PQ_ERR_NUMERICAL;
    band_levels[b] = mean_square_to_level_db(sum / divisor);
  }
  std::memcpy(levels, band_levels, sizeof band_levels);
  return PQ_OK;
}

pq_status third_octave_levels(const double *signal, std::size_t count, std::size_t start,
                              double levels[28]) {
  if (signal == nullptr || levels == nullptr) return PQ_ERR_NULL_POINTER;
  if (count < kMinLevelSamples) return PQ_ERR_INPUT_TOO_SHORT;
  if (start >= count) return PQ_ERR_INVALID_ARGUMENT;

  band_power_bank bank{};
  settle_band_filters(bank, signal, start);
  add_band_powers(bank, signal + start, count - start);
  return band_power_levels(bank, count - start, levels);
}

}  // namespace pq
