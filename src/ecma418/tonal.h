// Tonality after the ECMA-418-2 hearing model: the band groups, the frame
// grid and the stages of the analysis (block autocorrelation, tonal
// components per band, specific tonality and combined loudness per frame).
#pragma once

#include <cstddef>

#include "core/fft.h"
#include "ecma418/front_end.h"
#include "psyquant.h"

namespace pq {

// Output frame grid: one frame every 256 samples, frame 0 at the first sample.
inline constexpr std::size_t ECMA_TONAL_HOP = 256;
inline constexpr std::size_t ECMA_TONAL_MIN_SAMPLES = 14592;  // 0.304 s
inline constexpr std::size_t ECMA_TONAL_PLANE_COUNT = 5;
inline constexpr std::size_t ECMA_TONAL_VALUES_PER_FRAME = ECMA_TONAL_PLANE_COUNT * ECMA_BANDS;
// Largest accepted sample count (2^60 - 32769) and frame count (the largest
// F with 265 * F <= 2^60 - 1).
inline constexpr std::size_t ECMA_TONAL_MAX_SAMPLES = 1152921504606814207u;
inline constexpr std::size_t ECMA_TONAL_MAX_FRAMES = 4350647187195648u;

// Zeros in front of the pre-processed signal, and the step to whose multiple
// its length is padded.
inline constexpr std::size_t ECMA_TONAL_LEAD_ZEROS = 8192;
inline constexpr std::size_t ECMA_TONAL_PAD_HOP = 2048;
// Length of the lag-window spectrum (2.9296875 Hz resolution) and the size
// of the block energy arrays (largest block length plus one).
inline constexpr std::size_t ECMA_TONAL_SPECTRUM_LENGTH = 16384;
inline constexpr std::size_t ECMA_TONAL_ENERGY_LENGTH = 8193;

// A group of bands analysed with one block length. The group computes the
// autocorrelation of its analysed bands (its own bands and the neighbours
// their averaging needs) and writes results for its own bands. The
// reference band fixes the number of stored lags; scale and exponent set the
// tonal-to-noise ratio scale q = scale / f_c^exponent.
struct ecma_tonal_group {
  std::size_t block_length;  // w, samples; blocks overlap by 3/4
  std::size_t first_own_band;
  std::size_t last_own_band;
  std::size_t first_analysed_band;
  std::size_t last_analysed_band;
  std::size_t reference_band;
  double ratio_scale;     // c
  double ratio_exponent;  // p
};

inline constexpr std::size_t ECMA_TONAL_GROUP_COUNT = 4;
inline constexpr ecma_tonal_group ECMA_TONAL_GROUPS[ECMA_TONAL_GROUP_COUNT] = {
    // w     own     analysed ref   c       p
    {8192, 0, 2, 0, 4, 0, 18.21, 0.36},
    {4096, 3, 15, 1, 17, 3, 12.14, 0.36},
    {2048, 16, 24, 15, 25, 16, 417.54, 0.71},
    {1024, 25, 52, 25, 52, 25, 962.68, 0.69},
};

// Lag window of a band, in samples at 48 kHz: lags first_lag to
// first_lag + lag_count - 1 (times t_start to t_end, with t_end also fixing
// the stored lag count of a group's reference band).
struct ecma_tonal_lag_window {
  std::size_t first_lag;
  std::size_t lag_count;
  std::size_t end_lag;  // floor(48000 * t_end)
};
ecma_tonal_lag_window ecma_tonal_band_lag_window(std::size_t band);

// Strongest bin of a half-complex spectrum of ECMA_TONAL_SPECTRUM_LENGTH
// points: its power, its index (the lowest among equal maxima, 0 when every
// power is 0), and whether the total of all bin powers, summed in bin order,
// is finite. `powers` receives the ECMA_TONAL_SPECTRUM_LENGTH / 2 + 1 powers.
struct ecma_tonal_spectrum_peak {
  double power;
  std::size_t bin;
  bool total_finite;
};
ecma_tonal_spectrum_peak ecma_tonal_find_peak(const double *spectrum, double *powers);

// Per-group sizes and working arrays. The ACF store holds, for every
// analysed band, block_count rows of lag_count loudness-weighted normalised
// autocorrelation values.
struct ecma_tonal_group_state {
  const ecma_tonal_group *group;
  std::size_t block_count;  // B
  std::size_t lag_count;    // L
  double *acf_store;        // analysed bands * B * L
  double *averaged_acf;     // B * L
  double *tonal_estimate;   // B
  double *block_loudness;   // B
  double *tonal_frequency;  // B, Hz
  rfft_plan block_plan;     // length 2w
};

// Working arrays of one call shared by all groups.
struct ecma_tonal_workspace {
  const double *preprocessed;  // T samples
  std::size_t preprocessed_count;
  double *band_signal;      // T
  double *fft_buffer;       // ECMA_TONAL_SPECTRUM_LENGTH
  double *prefix_energy;    // ECMA_TONAL_ENERGY_LENGTH
  double *suffix_energy;    // ECMA_TONAL_ENERGY_LENGTH
  double *tonal_track;      // F
  double *loudness_track;   // F
  double *ratio_track;      // F
  rfft_plan spectrum_plan;  // length ECMA_TONAL_SPECTRUM_LENGTH
  std::size_t frame_count;  // F
};

// The analysis behind pq_ecma_tonal_analysis, after its rate and sound-field
// checks.
pq_status ecma_tonal_compute(const double *signal, std::size_t count, int sound_field,
                             double *planes, std::size_t planes_capacity, std::size_t *frames);

// Filters band `band` (position `band_position` among the group's analysed
// bands) and fills its rows of the group's ACF store.
pq_status ecma_tonal_band_acf(ecma_tonal_workspace &work, ecma_tonal_group_state &state,
                              std::size_t band, std::size_t band_position);

// Tonal loudness, noise loudness and tonal frequency of own band `band` for
// every frame: planes 0, 1 and 2.
pq_status ecma_tonal_band_components(ecma_tonal_workspace &work, ecma_tonal_group_state &state,
                                     std::size_t band, double *planes);

// Specific tonality and combined specific loudness of every frame from its
// tonal and noise loudness: planes 3 and 4.
void ecma_tonal_frame_combine(double *planes, std::size_t frame_count);

}  // namespace pq
