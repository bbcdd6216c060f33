// The ECMA-418-2 tonality exports and the driver that owns the working
// memory and runs the front end and the analysis stages group by group.
#include <cstdint>
#include <cstdlib>

#include "core/checks.h"
#include "ecma418/tonal.h"

namespace pq {
namespace {

// Byte sizes of every array must stay below 2^63.
constexpr std::size_t kMaxArrayBytes = static_cast<std::size_t>(INT64_MAX);

std::size_t tonal_frame_count(std::size_t count) { return ((count + 255) >> 8) + 1; }

double *allocate_zeroed(std::size_t count) {
  return static_cast<double *>(std::calloc(count, sizeof(double)));
}

// Working memory of one call; every pointer is null or owned.
struct call_memory {
  double *preprocessed = nullptr;
  double *band_signal = nullptr;
  double *fft_buffer = nullptr;
  double *prefix_energy = nullptr;
  double *suffix_energy = nullptr;
  double *tonal_track = nullptr;
  double *loudness_track = nullptr;
  double *ratio_track = nullptr;
  rfft_plan spectrum_plan = nullptr;
};

void release_call_memory(call_memory &m) {
  std::free(m.preprocessed);
  std::free(m.band_signal);
  std::free(m.fft_buffer);
  std::free(m.prefix_energy);
  std::free(m.suffix_energy);
  std::free(m.tonal_track);
  std::free(m.loudness_track);
  std::free(m.ratio_track);
  destroy_rfft_plan(m.spectrum_plan);
  m = call_memory{};
}

bool allocate_call_memory(call_memory &m, std::size_t samples, std::size_t frames) {
  m.band_signal = allocate_zeroed(samples);
  m.fft_buffer = allocate_zeroed(ECMA_TONAL_SPECTRUM_LENGTH);
  m.prefix_energy = allocate_zeroed(ECMA_TONAL_ENERGY_LENGTH);
  m.suffix_energy = allocate_zeroed(ECMA_TONAL_ENERGY_LENGTH);
  m.tonal_track = allocate_zeroed(frames);
  m.loudness_track = allocate_zeroed(frames);
  m.ratio_track = allocate_zeroed(frames);
  m.spectrum_plan = make_rfft_plan(ECMA_TONAL_SPECTRUM_LENGTH);
  return m.band_signal != nullptr && m.fft_buffer != nullptr && m.prefix_energy != nullptr &&
         m.suffix_energy != nullptr && m.tonal_track != nullptr && m.loudness_track != nullptr &&
         m.ratio_track != nullptr && m.spectrum_plan != nullptr;
}

ecma_tonal_workspace make_workspace(const call_memory &m, std::size_t samples, std::size_t frames) {
  return {m.preprocessed,  samples,         m.band_signal, m.fft_buffer,
          m.prefix_energy, m.suffix_energy, m.tonal_track, m.loudness_track,
          m.ratio_track,   m.spectrum_plan, frames};
}

void release_group(ecma_tonal_group_state &state) {
  std::free(state.acf_store);
  std::free(state.averaged_acf);
  std::free(state.tonal_estimate);
  destroy_rfft_plan(state.block_plan);
  state.acf_store = nullptr;
  state.averaged_acf = nullptr;
  state.tonal_estimate = nullptr;
  state.block_loudness = nullptr;
  state.tonal_frequency = nullptr;
  state.block_plan = nullptr;
}

// Sizes the group for a pre-processed signal of `samples` and allocates its
// arrays and plan.
pq_status prepare_group(const ecma_tonal_group &group, std::size_t samples,
                        ecma_tonal_group_state &state) {
  state = ecma_tonal_group_state{};
  state.group = &group;
  state.block_count = (samples - ECMA_TONAL_LEAD_ZEROS) / (group.block_length / 4) + 1;
  state.lag_count = ecma_tonal_band_lag_window(group.reference_band).end_lag;
  const std::size_t analysed = group.last_analysed_band - group.first_analysed_band + 1;
  std::size_t rows = 0;
  if (!checked_size_mul(state.block_count, state.lag_count, &rows)) return PQ_ERR_SIZE_OVERFLOW;
  if (rows > kMaxArrayBytes / (sizeof(double) * analysed)) return PQ_ERR_SIZE_OVERFLOW;

  state.acf_store = allocate_zeroed(analysed * rows);
  state.averaged_acf = allocate_zeroed(rows);
  state.tonal_estimate = allocate_zeroed(3 * state.block_count);
  state.block_plan = make_rfft_plan(2 * group.block_length);
  if (state.acf_store == nullptr || state.averaged_acf == nullptr ||
      state.tonal_estimate == nullptr || state.block_plan == nullptr) {
    return PQ_ERR_NO_MEMORY;
  }
  state.block_loudness = state.tonal_estimate + state.block_count;
  state.tonal_frequency = state.block_loudness + state.block_count;
  return PQ_OK;
}

// Autocorrelation of the group's analysed bands, then the components of its
// own bands.
pq_status analyse_group(ecma_tonal_workspace &work, ecma_tonal_group_state &state, double *planes) {
  const ecma_tonal_group &group = *state.group;
  for (std::size_t b = group.first_analysed_band; b <= group.last_analysed_band; ++b) {
    const pq_status status = ecma_tonal_band_acf(work, state, b, b - group.first_analysed_band);
    if (status != PQ_OK) return status;
  }
  for (std::size_t j = group.first_own_band; j <= group.last_own_band; ++j) {
    const pq_status status = ecma_tonal_band_components(work, state, j, planes);
    if (status != PQ_OK) return status;
  }
  return PQ_OK;
}

pq_status run_groups(ecma_tonal_workspace &work, double *planes) {
  for (const ecma_tonal_group &group : ECMA_TONAL_GROUPS) {
    ecma_tonal_group_state state{};
    pq_status status = prepare_group(group, work.preprocessed_count, state);
    if (status == PQ_OK) status = analyse_group(work, state, planes);
    release_group(state);
    if (status != PQ_OK) return status;
  }
  return PQ_OK;
}

pq_status scan_output(const double *planes, std::size_t values) {
  for (std::size_t i = 0; i < values; ++i) {
    if (!is_finite_double(planes[i])) return PQ_ERR_NUMERICAL;
  }
  return PQ_OK;
}

}  // namespace

pq_status ecma_tonal_compute(const double *signal, std::size_t count, int sound_field,
                             double *planes, std::size_t planes_capacity, std::size_t *frames) {
  if (frames == nullptr || planes == nullptr) return PQ_ERR_NULL_POINTER;
  if (count < ECMA_TONAL_MIN_SAMPLES) {
    *frames = 0;
    return PQ_ERR_INPUT_TOO_SHORT;
  }
  if (count > ECMA_TONAL_MAX_SAMPLES || tonal_frame_count(count) > ECMA_TONAL_MAX_FRAMES) {
    *frames = 0;
    return PQ_ERR_SIZE_OVERFLOW;
  }
  const std::size_t frame_count = tonal_frame_count(count);
  *frames = frame_count;
  const std::size_t values = ECMA_TONAL_VALUES_PER_FRAME * frame_count;
  if (planes_capacity < values) return PQ_ERR_OUTPUT_TOO_SMALL;

  call_memory memory;
  std::size_t samples = 0;
  const pq_status pre_status =
      ecma_preprocess(signal, count, ECMA_TONAL_LEAD_ZEROS, ECMA_TONAL_PAD_HOP, 1, sound_field,
                      &memory.preprocessed, &samples);
  if (pre_status != PQ_OK) return pre_status;
  if (!allocate_call_memory(memory, samples, frame_count)) {
    release_call_memory(memory);
    return PQ_ERR_NO_MEMORY;
  }

  ecma_tonal_workspace work = make_workspace(memory, samples, frame_count);
  pq_status status = run_groups(work, planes);
  if (status == PQ_OK) {
    ecma_tonal_frame_combine(planes, frame_count);
    status = scan_output(planes, values);
  }
  release_call_memory(memory);
  return status;
}

}  // namespace pq

pq_status pq_ecma_tonal_frame_count(size_t count, int sample_rate, size_t *frames) {
  if (frames == nullptr) return PQ_ERR_NULL_POINTER;
  *frames = 0;
  if (sample_rate != PQ_SAMPLE_RATE) return PQ_ERR_INVALID_SAMPLE_RATE;
  if (count < pq::ECMA_TONAL_MIN_SAMPLES) return PQ_ERR_INPUT_TOO_SHORT;
  if (count > pq::ECMA_TONAL_MAX_SAMPLES) return PQ_ERR_SIZE_OVERFLOW;
  const std::size_t frame_count = pq::tonal_frame_count(count);
  if (frame_count > pq::ECMA_TONAL_MAX_FRAMES) return PQ_ERR_SIZE_OVERFLOW;
  *frames = frame_count;
  return PQ_OK;
}

pq_status pq_ecma_tonal_analysis(const double *signal, size_t count, int sample_rate,
                                 pq_sound_field sound_field, double *planes, size_t planes_capacity,
                                 size_t *frames) {
  if (frames == nullptr) return PQ_ERR_NULL_POINTER;
  *frames = 0;
  if (sample_rate != PQ_SAMPLE_RATE) return PQ_ERR_INVALID_SAMPLE_RATE;
  if (!pq::is_valid_sound_field(sound_field)) return PQ_ERR_INVALID_SOUND_FIELD;
  return pq::ecma_tonal_compute(signal, count, sound_field, planes, planes_capacity, frames);
}
