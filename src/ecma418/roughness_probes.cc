/*
 * Chains the block grid, loudness and modulation spectrum steps for one block of a band signal
 * held in contiguous memory.
 */
#include "ecma418/roughness_probes.h"

#include "core/checks.h"
#include "core/constants.h"

namespace pq {

double ecma_roughness_block_time_s(std::size_t block, std::size_t count) {
  // The last block sits at `count` itself, not on a hop multiple, so 48000 samples put it at 1 s.
  return static_cast<double>(ecma_roughness_block_start(block, count)) / kSampleRateHz;
}

pq_status ecma_modulation_spectrum(std::size_t band, std::size_t block_start,
                                   const double *band_signal,
                                   const ecma_envelope_analysis &analysis, double *loudness,
                                   double *spectrum) {
  // The caller must provide 16384 readable samples from `block_start` on; nothing here checks the
  // length.
  const ecma_block_view block = ecma_contiguous_block(band_signal + block_start);
  const double specific_loudness = ecma_block_specific_loudness(band, ecma_rectified_energy(block));
  // Tested before the store, so a non-finite loudness leaves both outputs untouched.
  if (!is_finite_double(specific_loudness)) return PQ_ERR_NUMERICAL;
  *loudness = specific_loudness;
  if (specific_loudness == 0.0) return PQ_OK;
  return ecma_block_modulation_spectrum(block, specific_loudness, analysis, spectrum);
}

}  // namespace pq
