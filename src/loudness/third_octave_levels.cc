/*
 * Turns filter-bank energy into decibel levels, for one signal or for two run interleaved. Both
 * measuring functions check their arguments, run a zeroed bank over the signal, then hand its sums
 * and the count of measured samples to the shared conversion. Results are built in local arrays
 * and copied out last, so a failure leaves the caller's arrays as they were.
 */
#include "loudness/third_octave_levels.h"

#include <cstring>

#include "core/checks.h"
#include "loudness/third_octave_bank.h"
#include "loudness/third_octave_filter.h"

namespace pq {

pq_status band_power_levels(const band_power_bank &bank, std::uint64_t measured_samples,
                            double levels[kFilterBands]) {
  // A sum of squares never returns to a finite value once it has become
  // infinite or NaN, so testing it at the end is the same as testing it
  // after every sample.
  const double divisor = static_cast<double>(measured_samples);
  double band_levels[kFilterBands];
  for (std::size_t b = 0; b < kFilterBands; ++b) {
    const double sum = bank.sums[b];
    if (!is_finite_double(sum)) return PQ_ERR_NUMERICAL;
    // A mean square of 4e-10 reads about 0.01 dB, not 0, because the 1e-12 floor is added first.
    band_levels[b] = mean_square_to_level_db(sum / divisor);
  }
  std::memcpy(levels, band_levels, sizeof band_levels);
  return PQ_OK;
}

pq_status third_octave_levels(const double *signal, std::size_t count, std::size_t start,
                              double levels[kFilterBands]) {
  if (signal == nullptr || levels == nullptr) return PQ_ERR_NULL_POINTER;
  if (count < kMinLevelSamples) return PQ_ERR_INPUT_TOO_SHORT;
  // Keeps count - start at least 1, so the subtraction cannot wrap and the divisor is never 0.
  if (start >= count) return PQ_ERR_INVALID_ARGUMENT;

  band_power_bank bank{};
  // Must come first: the filter states it leaves in the bank carry into the measured stretch.
  settle_band_filters(bank, signal, start);
  add_band_powers(bank, signal + start, count - start);
  return band_power_levels(bank, count - start, levels);
}

pq_status third_octave_levels_pair(const double *first, const double *second, std::size_t count,
                                   std::size_t start, double first_levels[kFilterBands],
                                   double second_levels[kFilterBands]) {
  if (first == nullptr || second == nullptr || first_levels == nullptr ||
      second_levels == nullptr) {
    return PQ_ERR_NULL_POINTER;
  }
  if (count < kMinLevelSamples) return PQ_ERR_INPUT_TOO_SHORT;
  if (start >= count) return PQ_ERR_INVALID_ARGUMENT;

  band_power_bank first_bank{};
  band_power_bank second_bank{};
  // Takes the whole signals and settles up to start itself, so the pointers are not offset.
  add_band_powers_pair(first_bank, second_bank, first, second, start, count);
  // The second signal can still fail after the first has succeeded, so both wait here.
  double measured_first[kFilterBands];
  double measured_second[kFilterBands];
  pq_status rc = band_power_levels(first_bank, count - start, measured_first);
  if (rc != PQ_OK) return rc;
  rc = band_power_levels(second_bank, count - start, measured_second);
  if (rc != PQ_OK) return rc;
  std::memcpy(first_levels, measured_first, sizeof measured_first);
  std::memcpy(second_levels, measured_second, sizeof measured_second);
  return PQ_OK;
}

}  // namespace pq
