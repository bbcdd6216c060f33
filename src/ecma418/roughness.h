// ECMA-418-2 roughness: the block and frame grids, the working memory of one
// call, the envelope modulation spectrum of one band and block, and the
// analysis behind pq_roughness_ecma.
//
// Each band signal is cut into blocks of 16384 samples (0.34 s), one every
// 4096 samples plus one that ends with the signal; a block's envelope,
// sampled at 1500 Hz, gives a 257-bin modulation spectrum weighted by the
// square of the block's specific loudness. The block stage
// (roughness_block.h) turns the spectra into block roughness, the frame
// stage (roughness_frames.h) into specific roughness at 50 frames per second.
#pragma once

#include <cstddef>

#include "core/fft.h"
#include "core/fft_pruned_complex.h"
#include "ecma418/front_end.h"
#include "ecma418/roughness_block.h"
#include "psyquant.h"

namespace pq {

// Shortest accepted signal: 0.32 s.
inline constexpr std::size_t kEcmaRoughnessMinSamples = 15360;
// Longest accepted signal: with its 16384 leading zeros it stays within
// PQ_MAX_SAMPLES.
inline constexpr std::size_t kEcmaRoughnessMaxSamples = 1152921504606830591u;
// Samples per output frame (50 frames per second).
inline constexpr std::size_t kEcmaRoughnessHop = 960;
// Analysis blocks: length, and the distance between block starts.
inline constexpr std::size_t kEcmaRoughnessBlockSamples = 16384;
inline constexpr std::size_t kEcmaRoughnessBlockHop = 4096;
// Zeros put in front of the signal, so that block w ends at 4096 * w.
inline constexpr std::size_t kEcmaRoughnessLeadZeros = kEcmaRoughnessBlockSamples;
// The envelope is every 32nd sample of the analytic signal: 512 points at
// 1500 Hz per block.
inline constexpr std::size_t kEcmaEnvelopeDecimation = 32;
inline constexpr std::size_t kEcmaEnvelopePoints = 512;

// Output frames of a signal of `count` samples: count / 960 + 1.
std::size_t ecma_roughness_frame_total(std::size_t count);
// Analysis blocks: ceil(count / 4096) + 1.
std::size_t ecma_roughness_block_count(std::size_t count);
// Start of block `block` in the pre-processed signal: 4096 * block, except
// for the last block, which starts at `count` and so ends with the signal.
std::size_t ecma_roughness_block_start(std::size_t block, std::size_t count);

// Periodic Hann window of 512 points divided by its RMS, sqrt(3/8).
void ecma_envelope_window(double *window);

// What the modulation spectrum of a block needs besides the band signal:
// plans of 16384 and 512 points, a work array of 16384 complex values, the
// envelope window and, where present, the pruned inverse of the analytic
// signal (make_ecma_envelope_inverse_plan), which gives the points the
// envelope reads with the bits of the full inverse; without it the block
// plan runs the full inverse.
struct ecma_envelope_analysis {
  cfft_plan block_plan;
  cfft_plan envelope_plan;
  double *work;
  const double *window;
  cfft_pruned_plan inverse_plan = nullptr;
};

// The inverse of 16384 points that keeps every 32nd output, the points the
// envelope at 1500 Hz reads, scalar and in lanes, of a spectrum that is 0
// above the Nyquist bin (those points are not read); null on failure.
cfft_pruned_plan make_ecma_envelope_inverse_plan(bool allow_avx2 = true);

// The forward transform of 16384 points of a real block with every output
// kept, for the lane path; it does not read the imaginary parts, taken as
// +0. Null on failure.
cfft_pruned_plan make_ecma_block_forward_plan(bool allow_avx2 = true);

// A block of 16384 band samples as it lies in a ring: `first` holds the
// first `first_count` samples, `second` the rest (null when first_count is
// the whole block).
struct ecma_block_view {
  const double *first;
  std::size_t first_count;
  const double *second;
};

// The view of a block of 16384 contiguous samples.
inline ecma_block_view ecma_contiguous_block(const double *block) {
  return {block, kEcmaRoughnessBlockSamples, nullptr};
}

// Sum of the squares of the positive samples of a block of 16384 samples,
// in index order from 0: the energy of the half-wave rectified block.
double ecma_rectified_energy(const ecma_block_view &block);
inline double ecma_rectified_energy(const double *block) {
  return ecma_rectified_energy(ecma_contiguous_block(block));
}

// Specific loudness of a block of band `band` from its rectified energy
// (effective pressure sqrt(2 * energy / 16384)); NaN when not finite.
double ecma_block_specific_loudness(std::size_t band, double energy);

// Modulation spectrum (257 bins, into `spectrum`) of a block whose specific
// loudness is `loudness` (not 0): the analytic signal's envelope at
// 1500 Hz, windowed, transformed, and scaled so that the spectrum carries
// the squared loudness. PQ_ERR_NUMERICAL when a transform fails.
pq_status ecma_block_modulation_spectrum(const ecma_block_view &block, double loudness,
                                         const ecma_envelope_analysis &analysis, double *spectrum);

// What four modulation spectra computed side by side need: lane plans of
// 16384 and 512 points, a lane work array of 16384 complex points (8 *
// 16384 doubles, allocate_lanes_array) and the envelope window.
struct ecma_envelope_lanes_analysis {
  cfft_lanes_plan block_plan;
  cfft_lanes_plan envelope_plan;
  double *work;
  const double *window;
  cfft_pruned_plan inverse_plan = nullptr;  // as in ecma_envelope_analysis
  // The forward transform of the blocks on pocketfft's passes without the
  // final copy (make_ecma_block_forward_plan), which gives the bits of the
  // block plan's; with it the block plan may be null.
  cfft_pruned_plan forward_plan = nullptr;
};
inline constexpr std::size_t kEcmaEnvelopeLanesWork = 2 * kLanes * kEcmaRoughnessBlockSamples;

// The modulation spectra of four blocks, one per lane of the transforms:
// spectra[l] receives, bit for bit, what ecma_block_modulation_spectrum
// gives for blocks[l] and loudness[l] (not 0). The four views must be cut at
// the same place (equal first_count), as the band rings of one engine are.
pq_status ecma_block_modulation_spectra_lanes(const ecma_block_view blocks[4],
                                              const double loudness[4],
                                              const ecma_envelope_lanes_analysis &analysis,
                                              double *const spectra[4]);

}  // namespace pq
