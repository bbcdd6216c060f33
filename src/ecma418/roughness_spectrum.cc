// Block grid and the envelope modulation spectrum of one band and block.
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "core/checks.h"
#include "core/constants.h"
#include "core/elementary.h"
#include "core/lanes.h"
#include "ecma418/roughness.h"

namespace pq {

namespace {

constexpr double kInverseEnvelopePoints = 0.001953125;    // 1 / 512
constexpr double kHannRms = 0.6123724356957945;           // sqrt(3 / 8)
constexpr double kInverseBlockSamples = 6.103515625e-05;  // 1 / 16384
constexpr std::size_t kNyquistBin = kEcmaRoughnessBlockSamples / 2;

static_assert(kEcmaEnvelopeDecimation * kEcmaEnvelopePoints == kEcmaRoughnessBlockSamples);

// Flags of the points the envelope reads, every kEcmaEnvelopeDecimation-th.
std::unique_ptr<bool[]> envelope_points() {
  std::unique_ptr<bool[]> kept(new (std::nothrow) bool[kEcmaRoughnessBlockSamples]);
  if (kept == nullptr) return kept;
  for (std::size_t i = 0; i < kEcmaRoughnessBlockSamples; ++i) {
    kept[i] = i % kEcmaEnvelopeDecimation == 0;
  }
  return kept;
}

// Flags of the points an analytic signal's spectrum may have nonzero:
// frequencies 0 to the Nyquist bin. The pruned inverse never reads the
// others, so they need not be cleared.
std::unique_ptr<bool[]> one_sided_points() {
  std::unique_ptr<bool[]> nonzero(new (std::nothrow) bool[kEcmaRoughnessBlockSamples]);
  if (nonzero == nullptr) return nonzero;
  for (std::size_t i = 0; i < kEcmaRoughnessBlockSamples; ++i) nonzero[i] = i <= kNyquistBin;
  return nonzero;
}

// Adds the rectified energies of `count` samples to `sum`, in index order.
double add_rectified(const double *samples, std::size_t count, double sum) {
  for (std::size_t i = 0; i < count; ++i) sum = sum + rectified_energy(samples[i]);
  return sum;
}

}  // namespace

std::size_t ecma_roughness_frame_total(std::size_t count) { return count / kEcmaRoughnessHop + 1; }

std::size_t ecma_roughness_block_count(std::size_t count) {
  const std::size_t whole = count / kEcmaRoughnessBlockHop;
  const std::size_t hops = count % kEcmaRoughnessBlockHop == 0 ? whole : whole + 1;
  return hops + 1;
}

std::size_t ecma_roughness_block_start(std::size_t block, std::size_t count) {
  if (block + 1 == ecma_roughness_block_count(count)) return count;
  return kEcmaRoughnessBlockHop * block;
}

cfft_pruned_plan make_ecma_envelope_inverse_plan(bool allow_avx2) {
  const std::unique_ptr<bool[]> kept = envelope_points();
  const std::unique_ptr<bool[]> one_sided = one_sided_points();
  if (kept == nullptr || one_sided == nullptr) return nullptr;
  return make_cfft_pruned_plan_upper_zero(kEcmaRoughnessBlockSamples, kept.get(), one_sided.get(),
                                          allow_avx2);
}

cfft_pruned_plan make_ecma_block_forward_plan(bool allow_avx2) {
  return make_cfft_pruned_plan_real_input(kEcmaRoughnessBlockSamples, nullptr, nullptr, allow_avx2);
}

void ecma_envelope_window(double *window) {
  window[0] = 0.0;
  for (std::size_t m = 1; m < kEcmaEnvelopePoints; ++m) {
    window[m] = (0.5 - 0.5 * std::cos((static_cast<double>(m) * kTwoPi) * kInverseEnvelopePoints)) /
                kHannRms;
  }
}

double ecma_rectified_energy(const ecma_block_view &block) {
  const double sum = add_rectified(block.first, block.first_count, 0.0);
  return add_rectified(block.second, kEcmaRoughnessBlockSamples - block.first_count, sum);
}

double ecma_block_specific_loudness(std::size_t band, double energy) {
  // Twice the mean square as (energy + energy) times 1/16384, in this order
  // for the last bits.
  const double pressure = std::sqrt((energy + energy) * kInverseBlockSamples);
  return ecma_specific_loudness(band, pressure);
}

pq_status ecma_block_modulation_spectrum(const ecma_block_view &block, double loudness,
                                         const ecma_envelope_analysis &analysis, double *spectrum) {
  double *work = analysis.work;
  for (std::size_t i = 0; i < block.first_count; ++i) {
    work[2 * i] = block.first[i];
    work[2 * i + 1] = 0.0;
  }
  for (std::size_t i = block.first_count; i < kEcmaRoughnessBlockSamples; ++i) {
    work[2 * i] = block.second[i - block.first_count];
    work[2 * i + 1] = 0.0;
  }

  // Analytic signal: positive frequencies doubled, negative ones removed.
  if (cfft_forward(analysis.block_plan, work, 1.0) != PQ_OK) return PQ_ERR_NUMERICAL;
  for (std::size_t k = 1; k < kNyquistBin; ++k) {
    work[2 * k] = work[2 * k] * 2.0;
    work[2 * k + 1] = work[2 * k + 1] * 2.0;
  }
  if (analysis.inverse_plan != nullptr) {
    // The pruned inverse takes the negative frequencies as +0 unread.
    if (cfft_pruned_backward(analysis.inverse_plan, work, kInverseBlockSamples) != PQ_OK)
      return PQ_ERR_NUMERICAL;
  } else {
    std::memset(work + 2 * (kNyquistBin + 1), 0,
                2 * (kEcmaRoughnessBlockSamples - kNyquistBin - 1) * sizeof(double));
    if (cfft_backward(analysis.block_plan, work, kInverseBlockSamples) != PQ_OK)
      return PQ_ERR_NUMERICAL;
  }

  // Windowed envelope at 1500 Hz, written over the front of the work array
  // (sample m goes to slot m, read from slot 32 m, which is never behind).
  double energy = 0.0;
  for (std::size_t m = 0; m < kEcmaEnvelopePoints; ++m) {
    const std::size_t i = kEcmaEnvelopeDecimation * m;
    const double e = std::hypot(work[2 * i], work[2 * i + 1]) * analysis.window[m];
    work[2 * m] = e;
    work[2 * m + 1] = 0.0;
    energy = energy + e * e;
  }
  if (cfft_forward(analysis.envelope_plan, work, 1.0) != PQ_OK) return PQ_ERR_NUMERICAL;

  const double scale = energy > 0.0 ? loudness * loudness / energy : 0.0;
  for (std::size_t k = 0; k < kEcmaModulationBins; ++k) {
    const double re = work[2 * k];
    const double im = work[2 * k + 1];
    spectrum[k] = (re * re + im * im) * scale;
  }
  return PQ_OK;
}

namespace {

// Point j of lane l: real part at 8 j + l, imaginary part at 8 j + 4 + l.
constexpr std::size_t kPoint = 2 * kLanes;

// Point `point` as `values`, with imaginary parts +0 where `imaginary`
// (else left alone, for a transform that does not read them).
template <bool imaginary>
__attribute__((always_inline)) inline void store_point(double *point, const lanes4 &values) {
  const lanes4 zero{};
  std::memcpy(point, &values, sizeof values);
  if (imaginary) std::memcpy(point + kLanes, &zero, sizeof zero);
}

// Points 0 to 3 at `point` from samples `at` to `at` + 3 of the four
// sources, one per lane: a transpose of four by four samples.
template <bool imaginary>
__attribute__((always_inline)) inline void copy_four_points(const double *const from[4],
                                                            std::size_t at, double *point) {
  lanes4 points[kLanes];
  load_transposed(from, at, points);
  for (std::size_t q = 0; q < kLanes; ++q) store_point<imaginary>(point + q * kPoint, points[q]);
}

// Samples 0 to count - 1 of the four sources as the points from `point`
// on, one source per lane.
template <bool imaginary>
__attribute__((always_inline)) inline void copy_points(const double *const from[4],
                                                       std::size_t count, double *point) {
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) copy_four_points<imaginary>(from, i, point + kPoint * i);
  for (; i < count; ++i) {
    for (std::size_t l = 0; l < kLanes; ++l) {
      point[kPoint * i + l] = from[l][i];
      if (imaginary) point[kPoint * i + kLanes + l] = 0.0;
    }
  }
}

// Copies the four blocks into the lanes of the work array as complex points
// with imaginary part 0: the transpose into the lanes is this copy.
// Without `imaginary` only the real parts are written, for the forward
// plan, which takes the imaginary parts as +0 unread.
template <bool imaginary>
__attribute__((always_inline)) inline void copy_blocks(const ecma_block_view blocks[4],
                                                       double *work) {
  const std::size_t first_count = blocks[0].first_count;
  const double *const first[4] = {blocks[0].first, blocks[1].first, blocks[2].first,
                                  blocks[3].first};
  copy_points<imaginary>(first, first_count, work);
  const double *const second[4] = {blocks[0].second, blocks[1].second, blocks[2].second,
                                   blocks[3].second};
  copy_points<imaginary>(second, kEcmaRoughnessBlockSamples - first_count,
                         work + kPoint * first_count);
}
PQ_VECTOR_CLONES void copy_blocks_to_lanes(const ecma_block_view blocks[4], double *work) {
  copy_blocks<true>(blocks, work);
}
PQ_VECTOR_CLONES void copy_real_parts_to_lanes(const ecma_block_view blocks[4], double *work) {
  copy_blocks<false>(blocks, work);
}

// Doubles points 1 to 8191 of the four spectra, the positive frequencies.
PQ_VECTOR_CLONES void double_positive_frequencies(double *work) {
  for (std::size_t v = kPoint; v < kPoint * kNyquistBin; ++v) work[v] = work[v] * 2.0;
}

// copy_real_parts_to_lanes as the fill of the forward plan's transform;
// `context` holds the four views.
void fill_blocks(const void *context, double *points) {
  copy_real_parts_to_lanes(static_cast<const ecma_block_view *>(context), points);
}

// The spectra of the four blocks in the work array.
pq_status forward_blocks(const ecma_block_view blocks[4],
                         const ecma_envelope_lanes_analysis &analysis) {
  if (analysis.forward_plan != nullptr) {
    return cfft_pruned_forward_lanes_filled(analysis.forward_plan, fill_blocks, blocks,
                                            analysis.work, 1.0);
  }
  copy_blocks_to_lanes(blocks, analysis.work);
  return cfft_forward_lanes(analysis.block_plan, analysis.work, 1.0);
}

}  // namespace

pq_status ecma_block_modulation_spectra_lanes(const ecma_block_view blocks[4],
                                              const double loudness[4],
                                              const ecma_envelope_lanes_analysis &analysis,
                                              double *const spectra[4]) {
  double *work = analysis.work;

  // Analytic signals: positive frequencies doubled, negative ones removed.
  if (forward_blocks(blocks, analysis) != PQ_OK) return PQ_ERR_NUMERICAL;
  double_positive_frequencies(work);
  if (analysis.inverse_plan != nullptr) {
    // The pruned inverse takes the negative frequencies as +0 unread.
    if (cfft_pruned_backward_lanes(analysis.inverse_plan, work, kInverseBlockSamples) != PQ_OK)
      return PQ_ERR_NUMERICAL;
  } else {
    std::memset(work + kPoint * (kNyquistBin + 1), 0,
                kPoint * (kEcmaRoughnessBlockSamples - kNyquistBin - 1) * sizeof(double));
    if (cfft_backward_lanes(analysis.block_plan, work, kInverseBlockSamples) != PQ_OK)
      return PQ_ERR_NUMERICAL;
  }

  // Windowed envelopes at 1500 Hz over the front of the work array (point m
  // read from point 32 m, whole before it is written).
  double energy[4] = {0.0, 0.0, 0.0, 0.0};
  for (std::size_t m = 0; m < kEcmaEnvelopePoints; ++m) {
    const double *from = work + kPoint * (kEcmaEnvelopeDecimation * m);
    double e[4];
    cr_hypot_lanes(from, from + kLanes, e);
    for (std::size_t l = 0; l < kLanes; ++l) e[l] = e[l] * analysis.window[m];
    double *to = work + kPoint * m;
    for (std::size_t l = 0; l < kLanes; ++l) {
      to[l] = e[l];
      to[kLanes + l] = 0.0;
      energy[l] = energy[l] + e[l] * e[l];
    }
  }
  if (cfft_forward_lanes(analysis.envelope_plan, work, 1.0) != PQ_OK) return PQ_ERR_NUMERICAL;

  for (std::size_t l = 0; l < kLanes; ++l) {
    const double scale = energy[l] > 0.0 ? loudness[l] * loudness[l] / energy[l] : 0.0;
    double *spectrum = spectra[l];
    for (std::size_t k = 0; k < kEcmaModulationBins; ++k) {
      const double re = work[kPoint * k + l];
      const double im = work[kPoint * k + kLanes + l];
      spectrum[k] = (re * re + im * im) * scale;
    }
  }
  return PQ_OK;
}

}  // namespace pq
