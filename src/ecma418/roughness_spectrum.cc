// Block grid, working memory and the envelope modulation spectrum of one
// band and block.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/checks.h"
#include "ecma418/roughness.h"

namespace pq {

namespace {

constexpr double kSampleRateHz = 48000.0;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kInverseEnvelopePoints = 0.001953125;   // 1 / 512
constexpr double kHannRms = 0.6123724356957945;          // sqrt(3 / 8)
constexpr double kInverseBlockSamples = 6.103515625e-05;  // 1 / 16384
constexpr std::size_t kNyquistBin = ECMA_ROUGHNESS_BLOCK_SAMPLES / 2;
// A block is four chunks of one hop each.
constexpr std::size_t kChunkSamples = ECMA_ROUGHNESS_BLOCK_HOP;
constexpr std::size_t kChunksPerBlock = ECMA_ROUGHNESS_BLOCK_SAMPLES / ECMA_ROUGHNESS_BLOCK_HOP;
static_assert(kChunksPerBlock == 4, "the side-by-side sums have four lanes");

// Squares of the positive samples of one chunk, 0 for the others (a
// select, not a branch, so that the loop vectorises).
void rectified_squares(const double *samples, double *squares) {
  for (std::size_t i = 0; i < kChunkSamples; ++i) {
    const double x = samples[i];
    squares[i] = x > 0.0 ? x * x : 0.0;
  }
}

// calloc of count doubles, or null when the byte size does not fit.
double *zeroed_doubles(std::size_t count) {
  std::size_t bytes = 0;
  if (!checked_size_mul(count, sizeof(double), &bytes)) return nullptr;
  return static_cast<double *>(std::calloc(count, sizeof(double)));
}

}  // namespace

std::size_t ecma_roughness_frame_total(std::size_t count) {
  return count / ECMA_ROUGHNESS_HOP + 1;
}

std::size_t ecma_roughness_block_count(std::size_t count) {
  const std::size_t whole = count / ECMA_ROUGHNESS_BLOCK_HOP;
  const std::size_t hops = count % ECMA_ROUGHNESS_BLOCK_HOP == 0 ? whole : whole + 1;
  return hops + 1;
}

std::size_t ecma_roughness_block_start(std::size_t block, std::size_t count) {
  if (block + 1 == ecma_roughness_block_count(count)) return count;
  return ECMA_ROUGHNESS_BLOCK_HOP * block;
}

double ecma_roughness_block_time_s(std::size_t block, std::size_t count) {
  return static_cast<double>(ecma_roughness_block_start(block, count)) / kSampleRateHz;
}

void ecma_envelope_window(double *window) {
  window[0] = 0.0;
  for (std::size_t m = 1; m < ECMA_ENVELOPE_POINTS; ++m) {
    window[m] = (0.5 - 0.5 * std::cos((static_cast<double>(m) * kTwoPi) * kInverseEnvelopePoints)) /
                kHannRms;
  }
}

double ecma_rectified_energy(const double *block) {
  double squares[kChunkSamples];
  double sum = 0.0;
  for (std::size_t chunk = 0; chunk < kChunksPerBlock; ++chunk) {
    rectified_squares(block + kChunkSamples * chunk, squares);
    for (std::size_t i = 0; i < kChunkSamples; ++i) sum = sum + squares[i];
  }
  return sum;
}

void ecma_rectified_energies(const double *band_signal, std::size_t count, double *energy) {
  // Blocks 0 to aligned - 1 start at multiples of the hop: block w is made
  // of the hop-long chunks w to w + 3, and every chunk belongs to four
  // consecutive blocks. Each chunk's squares are added to the running sums
  // of those four blocks side by side (lane w % 4 for block w), so that
  // each block's sum still runs over its samples in index order from 0.
  const std::size_t blocks = ecma_roughness_block_count(count);
  const std::size_t aligned = blocks - 1;
  const std::size_t chunks = aligned + kChunksPerBlock - 1;
  double squares[kChunkSamples];
  double lane[kChunksPerBlock] = {0.0, 0.0, 0.0, 0.0};
  for (std::size_t c = 0; c < chunks; ++c) {
    if (c < aligned) lane[c % kChunksPerBlock] = 0.0;  // block c starts
    rectified_squares(band_signal + kChunkSamples * c, squares);
    double s0 = lane[0];
    double s1 = lane[1];
    double s2 = lane[2];
    double s3 = lane[3];
    for (std::size_t i = 0; i < kChunkSamples; ++i) {
      s0 = s0 + squares[i];
      s1 = s1 + squares[i];
      s2 = s2 + squares[i];
      s3 = s3 + squares[i];
    }
    lane[0] = s0;
    lane[1] = s1;
    lane[2] = s2;
    lane[3] = s3;
    if (c + 1 >= kChunksPerBlock) {  // block c - 3 is complete
      const std::size_t done = c + 1 - kChunksPerBlock;
      energy[done] = lane[done % kChunksPerBlock];
    }
  }
  // The last block ends with the signal, wherever that falls.
  energy[aligned] = ecma_rectified_energy(band_signal + count);
}

double ecma_block_specific_loudness(std::size_t band, double energy) {
  const double pressure = std::sqrt((energy + energy) * kInverseBlockSamples);
  return ecma_specific_loudness(band, pressure);
}

pq_status ecma_block_modulation_spectrum(const double *block, double loudness,
                                         const ecma_envelope_analysis &analysis,
                                         double *spectrum) {
  double *work = analysis.work;
  for (std::size_t i = 0; i < ECMA_ROUGHNESS_BLOCK_SAMPLES; ++i) {
    work[2 * i] = block[i];
    work[2 * i + 1] = 0.0;
  }

  // Analytic signal: positive frequencies doubled, negative ones removed.
  if (cfft_forward(analysis.block_plan, work, 1.0) != kFftOk) return PQ_ERR_NUMERICAL;
  for (std::size_t k = 1; k < kNyquistBin; ++k) {
    work[2 * k] = work[2 * k] * 2.0;
    work[2 * k + 1] = work[2 * k + 1] * 2.0;
  }
  std::memset(work + 2 * (kNyquistBin + 1), 0,
              2 * (ECMA_ROUGHNESS_BLOCK_SAMPLES - kNyquistBin - 1) * sizeof(double));
  if (cfft_backward(analysis.block_plan, work, kInverseBlockSamples) != kFftOk) {
    return PQ_ERR_NUMERICAL;
  }

  // Windowed envelope at 1500 Hz, written over the front of the work array
  // (sample m goes to slot m, read from slot 32 m, which is never behind).
  double energy = 0.0;
  for (std::size_t m = 0; m < ECMA_ENVELOPE_POINTS; ++m) {
    const std::size_t i = ECMA_ENVELOPE_DECIMATION * m;
    const double e = std::hypot(work[2 * i], work[2 * i + 1]) * analysis.window[m];
    work[2 * m] = e;
    work[2 * m + 1] = 0.0;
    energy = energy + e * e;
  }
  if (cfft_forward(analysis.envelope_plan, work, 1.0) != kFftOk) return PQ_ERR_NUMERICAL;

  const double scale = energy > 0.0 ? loudness * loudness / energy : 0.0;
  for (std::size_t k = 0; k < ECMA_MODULATION_BINS; ++k) {
    const double re = work[2 * k];
    const double im = work[2 * k + 1];
    spectrum[k] = (re * re + im * im) * scale;
  }
  return PQ_OK;
}

pq_status ecma_modulation_spectrum(std::size_t band, std::size_t block_start,
                                   const double *band_signal,
                                   const ecma_envelope_analysis &analysis, double *loudness,
                                   double *spectrum) {
  const double *block = band_signal + block_start;
  const double specific_loudness =
      ecma_block_specific_loudness(band, ecma_rectified_energy(block));
  if (!is_finite_double(specific_loudness)) return PQ_ERR_NUMERICAL;
  *loudness = specific_loudness;
  if (specific_loudness == 0.0) return PQ_OK;
  return ecma_block_modulation_spectrum(block, specific_loudness, analysis, spectrum);
}

pq_status ecma_roughness_allocate(std::size_t count, ecma_roughness_workspace *workspace) {
  *workspace = ecma_roughness_workspace{};
  const std::size_t blocks = ecma_roughness_block_count(count);
  workspace->block_count = blocks;
  std::size_t spectrum_values = 0;
  std::size_t band_values = 0;
  const bool sizes_fit = count <= ECMA_ROUGHNESS_MAX_SAMPLES &&
                         checked_size_mul(blocks, ECMA_BLOCK_SPECTRUM_VALUES, &spectrum_values) &&
                         checked_size_mul(blocks, ECMA_BANDS, &band_values);
  if (sizes_fit) {
    workspace->band_signal = zeroed_doubles(count + ECMA_ROUGHNESS_LEAD_ZEROS);
    workspace->spectra = zeroed_doubles(spectrum_values);
    workspace->block_loudness = zeroed_doubles(band_values);
    workspace->block_roughness = zeroed_doubles(band_values);
    workspace->block_times = zeroed_doubles(blocks);
    workspace->slopes = zeroed_doubles(blocks);
    workspace->fft_work = zeroed_doubles(2 * ECMA_ROUGHNESS_BLOCK_SAMPLES);
    workspace->block_plan = make_cfft_plan(ECMA_ROUGHNESS_BLOCK_SAMPLES);
    workspace->envelope_plan = make_cfft_plan(ECMA_ENVELOPE_POINTS);
  }
  if (!sizes_fit || workspace->band_signal == nullptr || workspace->spectra == nullptr ||
      workspace->block_loudness == nullptr || workspace->block_roughness == nullptr ||
      workspace->block_times == nullptr || workspace->slopes == nullptr ||
      workspace->fft_work == nullptr || workspace->block_plan == nullptr ||
      workspace->envelope_plan == nullptr) {
    ecma_roughness_release(workspace);
    return PQ_ERR_NO_MEMORY;
  }
  return PQ_OK;
}

void ecma_roughness_release(ecma_roughness_workspace *workspace) {
  std::free(workspace->band_signal);
  std::free(workspace->spectra);
  std::free(workspace->block_loudness);
  std::free(workspace->block_roughness);
  std::free(workspace->block_times);
  std::free(workspace->slopes);
  std::free(workspace->fft_work);
  destroy_cfft_plan(workspace->block_plan);
  destroy_cfft_plan(workspace->envelope_plan);
  *workspace = ecma_roughness_workspace{};
}

}  // namespace pq
