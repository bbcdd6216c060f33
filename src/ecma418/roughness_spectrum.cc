// Block grid, working memory and the envelope modulation spectrum of one
// band and block.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/checks.h"
#include "ecma418/roughness.h"

namespace pq {

namespace {

constexpr double kSampleRateHz = 48000.0;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kInverseEnvelopePoints = 0.001953125;    // 1 / 512
constexpr double kHannRms = 0.6123724356957945;           // sqrt(3 / 8)
constexpr double kInverseBlockSamples = 6.103515625e-05;  // 1 / 16384
constexpr std::size_t kNyquistBin = ECMA_ROUGHNESS_BLOCK_SAMPLES / 2;
// A block is four chunks of one hop each.
constexpr std::size_t kChunkSamples = ECMA_ROUGHNESS_BLOCK_HOP;
constexpr std::size_t kChunksPerBlock = ECMA_ROUGHNESS_BLOCK_SAMPLES / ECMA_ROUGHNESS_BLOCK_HOP;
static_assert(kChunksPerBlock == 4, "the side-by-side sums have four lanes");

// Squares of the positive samples of one piece, +0 for the others. The
// test x > 0 is made on the bits, as a signed integer, so that it compiles
// to a select rather than a branch on the sign of noise; for every value
// but NaN (band samples are finite) it is the same test.
constexpr std::size_t kPieceSamples = 512;
static_assert(kChunkSamples % kPieceSamples == 0, "a chunk is whole pieces");
void rectified_squares(const double *samples, double *squares) {
  for (std::size_t i = 0; i < kPieceSamples; ++i) {
    std::uint64_t bits;
    std::memcpy(&bits, samples + i, sizeof bits);
    const bool positive = static_cast<std::int64_t>(bits) > 0;
    bits &= static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(positive);
    double kept;
    std::memcpy(&kept, &bits, sizeof kept);
    squares[i] = kept * kept;
  }
}

// Adds the rectified squares of one chunk, in index order, to each of four
// running sums.
void add_chunk(const double *samples, double *lane) {
  double squares[kPieceSamples];
  double s0 = lane[0], s1 = lane[1], s2 = lane[2], s3 = lane[3];
  for (std::size_t piece = 0; piece < kChunkSamples; piece += kPieceSamples) {
    rectified_squares(samples + piece, squares);
    for (std::size_t i = 0; i < kPieceSamples; ++i) {
      s0 = s0 + squares[i];
      s1 = s1 + squares[i];
      s2 = s2 + squares[i];
      s3 = s3 + squares[i];
    }
  }
  lane[0] = s0, lane[1] = s1, lane[2] = s2, lane[3] = s3;
}

// The same for two chunks and their own four sums at once: eight
// independent chains of additions.
void add_chunk_pair(const double *samples_a, double *lane_a, const double *samples_b,
                    double *lane_b) {
  double squares_a[kPieceSamples];
  double squares_b[kPieceSamples];
  double a0 = lane_a[0], a1 = lane_a[1], a2 = lane_a[2], a3 = lane_a[3];
  double b0 = lane_b[0], b1 = lane_b[1], b2 = lane_b[2], b3 = lane_b[3];
  for (std::size_t piece = 0; piece < kChunkSamples; piece += kPieceSamples) {
    rectified_squares(samples_a + piece, squares_a);
    rectified_squares(samples_b + piece, squares_b);
    for (std::size_t i = 0; i < kPieceSamples; ++i) {
      a0 = a0 + squares_a[i];
      a1 = a1 + squares_a[i];
      a2 = a2 + squares_a[i];
      a3 = a3 + squares_a[i];
      b0 = b0 + squares_b[i];
      b1 = b1 + squares_b[i];
      b2 = b2 + squares_b[i];
      b3 = b3 + squares_b[i];
    }
  }
  lane_a[0] = a0, lane_a[1] = a1, lane_a[2] = a2, lane_a[3] = a3;
  lane_b[0] = b0, lane_b[1] = b1, lane_b[2] = b2, lane_b[3] = b3;
}

// Running energies of the blocks first_block to end_block - 1 (all starting
// at multiples of the hop), walking their chunks first_block to
// end_block + 2. Block w is chunks w to w + 3, and every chunk belongs to
// four consecutive blocks: its squares go to all four sums (lane w % 4 for
// block w), so each block's sum runs over its samples in index order from
// 0. Lanes of blocks outside the range carry values that are never used.
struct energy_stream {
  std::size_t first_block;
  std::size_t end_block;
  std::size_t chunk;  // the next chunk
  std::size_t end_chunk;
  double lane[kChunksPerBlock];
};

energy_stream make_energy_stream(std::size_t first_block, std::size_t end_block) {
  return {
      first_block, end_block, first_block, end_block + kChunksPerBlock - 1, {0.0, 0.0, 0.0, 0.0}};
}

bool has_chunk(const energy_stream &stream) { return stream.chunk < stream.end_chunk; }

const double *begin_chunk(energy_stream &stream, const double *band_signal) {
  const std::size_t c = stream.chunk;
  if (c >= stream.first_block && c < stream.end_block) stream.lane[c % kChunksPerBlock] = 0.0;
  return band_signal + kChunkSamples * c;
}

void end_chunk(energy_stream &stream, double *energy) {
  const std::size_t c = stream.chunk++;
  if (c + 1 < kChunksPerBlock) return;
  const std::size_t done = c + 1 - kChunksPerBlock;  // its last chunk was c
  if (done >= stream.first_block && done < stream.end_block) {
    energy[done] = stream.lane[done % kChunksPerBlock];
  }
}

// calloc of count doubles, or null when the byte size does not fit.
double *zeroed_doubles(std::size_t count) {
  std::size_t bytes = 0;
  if (!checked_size_mul(count, sizeof(double), &bytes)) return nullptr;
  return static_cast<double *>(std::calloc(count, sizeof(double)));
}

}  // namespace

std::size_t ecma_roughness_frame_total(std::size_t count) { return count / ECMA_ROUGHNESS_HOP + 1; }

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
  double squares[kPieceSamples];
  double sum = 0.0;
  for (std::size_t piece = 0; piece < ECMA_ROUGHNESS_BLOCK_SAMPLES; piece += kPieceSamples) {
    rectified_squares(block + piece, squares);
    for (std::size_t i = 0; i < kPieceSamples; ++i) sum = sum + squares[i];
  }
  return sum;
}

void ecma_rectified_energies(const double *band_signal, std::size_t count, double *energy) {
  // The blocks that start at multiples of the hop, in two halves walked
  // side by side.
  const std::size_t aligned = ecma_roughness_block_count(count) - 1;
  energy_stream low = make_energy_stream(0, aligned / 2);
  energy_stream high = make_energy_stream(aligned / 2, aligned);
  while (has_chunk(low) && has_chunk(high)) {
    const double *low_chunk = begin_chunk(low, band_signal);
    const double *high_chunk = begin_chunk(high, band_signal);
    add_chunk_pair(low_chunk, low.lane, high_chunk, high.lane);
    end_chunk(low, energy);
    end_chunk(high, energy);
  }
  energy_stream *const streams[] = {&low, &high};
  for (energy_stream *stream : streams) {
    while (has_chunk(*stream)) {
      add_chunk(begin_chunk(*stream, band_signal), stream->lane);
      end_chunk(*stream, energy);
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
                                         const ecma_envelope_analysis &analysis, double *spectrum) {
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
  const double specific_loudness = ecma_block_specific_loudness(band, ecma_rectified_energy(block));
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
