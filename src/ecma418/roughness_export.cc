// The ECMA-418-2 roughness exports and the analysis that drives the front
// end, the modulation spectra, the block stage and the frame stage.
#include <cstdlib>

#include "core/checks.h"
#include "ecma418/roughness.h"
#include "ecma418/roughness_frames.h"
#include "psyquant.h"

namespace pq {

namespace {

constexpr int kSampleRate = 48000;

// Front end, band filters and modulation spectra of every band and block.
pq_status analyse_bands(const double *preprocessed, std::size_t length, std::size_t count,
                        ecma_roughness_workspace &workspace) {
  double window[ECMA_ENVELOPE_POINTS];
  ecma_envelope_window(window);
  const ecma_envelope_analysis analysis{workspace.block_plan, workspace.envelope_plan,
                                        workspace.fft_work, window};
  const std::size_t blocks = workspace.block_count;
  // Until the frame stage needs its slopes, that array holds the rectified
  // energies of the blocks of the band in hand.
  double *energy = workspace.slopes;
  for (std::size_t z = 0; z < ECMA_BANDS; ++z) {
    const pq_status filtered = ecma_auditory_filter(preprocessed, length, z, workspace.band_signal);
    if (filtered != PQ_OK) return filtered;
    ecma_rectified_energies(workspace.band_signal, count, energy);
    for (std::size_t w = 0; w < blocks; ++w) {
      const double loudness = ecma_block_specific_loudness(z, energy[w]);
      if (!is_finite_double(loudness)) return PQ_ERR_NUMERICAL;
      workspace.block_loudness[ECMA_BANDS * w + z] = loudness;
      if (loudness == 0.0) continue;  // silent: the spectrum stays 0
      const pq_status status = ecma_block_modulation_spectrum(
          workspace.band_signal + ecma_roughness_block_start(w, count), loudness, analysis,
          workspace.spectra + ECMA_BLOCK_SPECTRUM_VALUES * w + ECMA_MODULATION_BINS * z);
      if (status != PQ_OK) return PQ_ERR_NUMERICAL;
    }
  }
  return PQ_OK;
}

// Everything after the allocation: spectra, block roughness and frames.
pq_status run_analysis(const double *preprocessed, std::size_t length, std::size_t count,
                       std::size_t frame_count, ecma_roughness_workspace &workspace,
                       double *roughness) {
  const std::size_t blocks = workspace.block_count;
  for (std::size_t w = 0; w < blocks; ++w) {
    workspace.block_times[w] = ecma_roughness_block_time_s(w, count);
  }
  const pq_status analysed = analyse_bands(preprocessed, length, count, workspace);
  if (analysed != PQ_OK) return analysed;
  for (std::size_t w = 0; w < blocks; ++w) {
    if (ecma_block_roughness(w, workspace.spectra + ECMA_BLOCK_SPECTRUM_VALUES * w,
                             workspace.block_loudness + ECMA_BANDS * w,
                             workspace.block_roughness) != PQ_OK) {
      return PQ_ERR_NUMERICAL;
    }
  }
  if (ecma_roughness_frames(workspace.block_times, workspace.block_roughness, blocks, frame_count,
                            roughness, workspace.slopes) != PQ_OK) {
    return PQ_ERR_NUMERICAL;
  }
  return PQ_OK;
}

}  // namespace

pq_status ecma_roughness_compute(const double *signal, std::size_t count, int sound_field,
                                 double *roughness, std::size_t roughness_capacity,
                                 std::size_t *frames) {
  if (frames == nullptr || roughness == nullptr) return PQ_ERR_NULL_POINTER;
  if (count < ECMA_ROUGHNESS_MIN_SAMPLES) {
    *frames = 0;
    return PQ_ERR_INPUT_TOO_SHORT;
  }
  if (count > ECMA_ROUGHNESS_MAX_SAMPLES) {
    *frames = 0;
    return PQ_ERR_SIZE_OVERFLOW;
  }
  const std::size_t frame_count = ecma_roughness_frame_total(count);
  *frames = frame_count;
  if (roughness_capacity / ECMA_BANDS < frame_count) return PQ_ERR_OUTPUT_TOO_SMALL;
  std::size_t spectrum_values = 0;
  if (!checked_size_mul(ecma_roughness_block_count(count), ECMA_BLOCK_SPECTRUM_VALUES,
                        &spectrum_values) ||
      spectrum_values > PQ_MAX_SAMPLES) {
    return PQ_ERR_SIZE_OVERFLOW;
  }

  double *preprocessed = nullptr;
  std::size_t length = 0;
  const pq_status prepared =
      ecma_preprocess(signal, count, ECMA_ROUGHNESS_LEAD_ZEROS, ECMA_ROUGHNESS_BLOCK_HOP, 0,
                      sound_field, &preprocessed, &length);
  if (prepared != PQ_OK) return prepared;

  ecma_roughness_workspace workspace;
  pq_status status = ecma_roughness_allocate(count, &workspace);
  if (status == PQ_OK) {
    status = run_analysis(preprocessed, length, count, frame_count, workspace, roughness);
  }
  ecma_roughness_release(&workspace);
  std::free(preprocessed);
  return status;
}

}  // namespace pq

extern "C" {

pq_status pq_ecma_roughness_frame_count(size_t count, int sample_rate, size_t *frames) {
  if (frames == nullptr) return PQ_ERR_NULL_POINTER;
  *frames = 0;
  if (sample_rate != pq::kSampleRate) return PQ_ERR_INVALID_SAMPLE_RATE;
  if (count < pq::ECMA_ROUGHNESS_MIN_SAMPLES) return PQ_ERR_INPUT_TOO_SHORT;
  if (count > pq::ECMA_ROUGHNESS_MAX_SAMPLES) return PQ_ERR_SIZE_OVERFLOW;
  *frames = pq::ecma_roughness_frame_total(count);
  return PQ_OK;
}

pq_status pq_roughness_ecma(const double *signal, size_t count, int sample_rate,
                            pq_sound_field sound_field, double *roughness,
                            size_t roughness_capacity, size_t *frames) {
  if (frames == nullptr) return PQ_ERR_NULL_POINTER;
  *frames = 0;
  if (sample_rate != pq::kSampleRate) return PQ_ERR_INVALID_SAMPLE_RATE;
  if (!pq::is_valid_sound_field(sound_field)) return PQ_ERR_INVALID_SOUND_FIELD;
  return pq::ecma_roughness_compute(signal, count, sound_field, roughness, roughness_capacity,
                                    frames);
}

}  // extern "C"
