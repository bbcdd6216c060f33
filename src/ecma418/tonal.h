// Tonality after the ECMA-418-2 hearing model: the band groups, the frame
// grid and the stages of the analysis, each a step over one block or one
// frame (block autocorrelation, tonal components of a band, the frame tracks
// and their smoothing, specific tonality and combined loudness of a frame).
// The stream engine (tonal_engine.h) chains them over a signal of any length.
#pragma once

#include <cstddef>

#include "core/fft.h"
#include "core/fft_pruned_real.h"
#include "core/lanes.h"
#include "ecma418/front_end.h"
#include "psyquant.h"

namespace pq {

// Output frame grid: one frame every 256 samples, frame 0 at the first sample.
inline constexpr std::size_t kEcmaTonalHop = 256;
inline constexpr std::size_t kEcmaTonalMinSamples = 14592;  // 0.304 s
inline constexpr std::size_t kEcmaTonalPlaneCount = PQ_ECMA_TONAL_PLANES;
inline constexpr std::size_t kEcmaTonalValuesPerFrame = kEcmaTonalPlaneCount * kEcmaBands;
// Largest accepted sample count (2^60 - 32769) and frame count (the largest
// F with 265 * F <= 2^60 - 1) of the one-shot export.
inline constexpr std::size_t kEcmaTonalMaxSamples = 1152921504606814207u;
inline constexpr std::size_t kEcmaTonalMaxFrames = 4350647187195648u;

// Zeros in front of the pre-processed signal, and the step to whose multiple
// the signal plus a second lead's worth of zeros is padded.
inline constexpr std::size_t kEcmaTonalLeadZeros = 8192;
inline constexpr std::size_t kEcmaTonalPadHop = 2048;
// Length of the lag-window spectrum (2.9296875 Hz resolution) and the size
// of the block energy arrays (largest block length plus one).
inline constexpr std::size_t kEcmaTonalSpectrumLength = 16384;
inline constexpr std::size_t kEcmaTonalSpectrumBins = kEcmaTonalSpectrumLength / 2 + 1;
inline constexpr std::size_t kEcmaTonalEnergyLength = 8193;

// Frames of a signal of `count` samples: (count + 255) / 256 + 1.
inline constexpr std::size_t ecma_tonal_frame_total(std::size_t count) {
  return ((count + 255) >> 8) + 1;
}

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

inline constexpr std::size_t kEcmaTonalGroupCount = 4;
inline constexpr ecma_tonal_group kEcmaTonalGroups[kEcmaTonalGroupCount] = {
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

// Stored lags of a group: the end lag of its reference band (at most 3w/4).
std::size_t ecma_tonal_group_lags(const ecma_tonal_group &group);

// Strongest bin of a half-complex spectrum of kEcmaTonalSpectrumLength
// points: its power, its index (the lowest among equal maxima, 0 when every
// power is 0), and whether the total of all bin powers, summed in bin order,
// is finite. `powers` receives the kEcmaTonalSpectrumBins powers.
struct ecma_tonal_spectrum_peak {
  double power;
  std::size_t bin;
  bool total_finite;
};
ecma_tonal_spectrum_peak ecma_tonal_find_peak(const double *spectrum, double *powers);

// The same for four lane-interleaved spectra (spectrum l in lane l, see
// core/fft.h), bit for bit what ecma_tonal_find_peak gives each; the
// powers are not kept.
void ecma_tonal_find_peaks_lanes(const double *spectra, ecma_tonal_spectrum_peak peaks[kLanes]);

// Scratch arrays of the block stages; the lane stages need kLanes times
// each size, the transform buffer aligned for the lane transforms.
struct ecma_tonal_scratch {
  double *fft_buffer;     // kEcmaTonalSpectrumLength
  double *prefix_energy;  // kEcmaTonalEnergyLength
  double *suffix_energy;  // kEcmaTonalEnergyLength
};

// Loudness-weighted normalised autocorrelation of one block of w samples of
// band `band` into row[0..lags) (lags <= 3w/4); a silent block gives a row
// of zeros. `block_plan` is a pruned real transform plan of length 2w (the
// block's spectrum, its upper half padding, and the inverse).
pq_status ecma_tonal_block_acf(const double *block, std::size_t w, std::size_t band,
                               std::size_t lags, rfft_pruned_plan block_plan,
                               ecma_tonal_scratch &scratch, double *row);

// ecma_tonal_block_acf for four blocks of w samples at once, block l
// (blocks[l], of band bands[l]: any bands, any blocks) into rows[l], each
// row bit for bit the one ecma_tonal_block_acf gives; the four transforms
// run in the lanes of `block_plan` of length 2w (the blocks' spectra, their
// upper halves padding, and the inverse). Fails when any of the four would.
pq_status ecma_tonal_block_acf_lanes(const double *const blocks[kLanes], std::size_t w,
                                     const std::size_t bands[kLanes], std::size_t lags,
                                     rfft_pruned_lanes_plan block_plan,
                                     const ecma_tonal_scratch &scratch, double *const rows[kLanes]);

// Bands averaged for an own band and their count.
struct ecma_tonal_neighbours {
  std::size_t first;
  std::size_t last;
  std::size_t divisor;
};
ecma_tonal_neighbours ecma_tonal_averaged_bands(std::size_t band);

// True when an own band is smoothed over three blocks (for a block with a
// block on either side).
bool ecma_tonal_band_is_time_smoothed(std::size_t band);

// Average of the ACF rows of the bands of `neighbours` at one block, for
// the lag-0 entry and the window lags only (the only entries the band
// reads). rows[i] is the row of band neighbours.first + i. A band averaged
// alone gets its row back: x / 1.0 + 0.0 is x for every stored value (all
// are +0 or positive). Returns the averaged row (`out` or rows[0]).
const double *ecma_tonal_average_rows(const double *const *rows,
                                      const ecma_tonal_neighbours &neighbours,
                                      const ecma_tonal_lag_window &window, double *out);

// Tonal estimate, loudness and tonal frequency of one block of a band.
struct ecma_tonal_block_result {
  double tonal;
  double loudness;
  double frequency_hz;
};

// Analyses a block of a band from its averaged ACF row `now`, smoothed with
// the rows of the blocks before and after when `before` and `after` are not
// null. `spectrum_plan` has length kEcmaTonalSpectrumLength.
pq_status ecma_tonal_analyse_block(const double *before, const double *now, const double *after,
                                   const ecma_tonal_lag_window &window,
                                   rfft_pruned_plan spectrum_plan, ecma_tonal_scratch &scratch,
                                   ecma_tonal_block_result *result);

// The first step of ecma_tonal_analyse_block: the block loudness (smoothed
// when `before` and `after` are not null), and for a block of loudness
// other than 0 its lag window less its mean into e[stride * tau] (other
// entries untouched). A silent block writes nothing and gives 0.
double ecma_tonal_window_lags(const double *before, const double *now, const double *after,
                              const ecma_tonal_lag_window &window, double *e, std::size_t stride);

// The rest of ecma_tonal_analyse_block for four blocks at once: lane l of
// scratch.fft_buffer holds block l's lag window (from
// ecma_tonal_window_lags with stride kLanes, the other entries up to the
// longest window's end 0, those past it never read) and
// loudness[l] its loudness; the four spectra run in the lanes of
// `spectrum_plan` (length kEcmaTonalSpectrumLength). results[l] is bit
// for bit what ecma_tonal_analyse_block gives block l. Fails when any of the
// four would.
pq_status ecma_tonal_spectra_lanes(const double loudness[kLanes],
                                   const ecma_tonal_lag_window *const windows[kLanes],
                                   rfft_pruned_lanes_plan spectrum_plan,
                                   ecma_tonal_scratch &scratch,
                                   ecma_tonal_block_result *const results[kLanes]);

// The lags of four lane-interleaved lag windows that their spectra read:
// up to the end of the longest window.
std::size_t ecma_tonal_spectra_lags(const ecma_tonal_lag_window *const windows[kLanes]);

// Smoothing low-pass state of the three frame tracks of a band (tonal
// loudness, loudness, tonal-to-noise ratio).
struct ecma_tonal_track_state {
  double s[3][3];
};

// Tonal loudness, noise loudness and tonal frequency of a band in one frame.
struct ecma_tonal_band_frame {
  double tonal_loudness;
  double noise_loudness;
  double frequency_hz;
};

// Ratio scale c / f_c^p of a band of a group.
double ecma_tonal_ratio_scale(const ecma_tonal_group &group, std::size_t band);

// One frame of a band: the block values interpolated at rho / r of the way
// from block `at` to block `next` (r = w / 1024), the tracks passed through
// their smoothing, and the tonal loudness weighted by the tonal-to-noise
// ratio.
ecma_tonal_band_frame ecma_tonal_band_frame_step(const ecma_tonal_block_result &at,
                                                 const ecma_tonal_block_result &next,
                                                 std::size_t rho, std::size_t r, double ratio_scale,
                                                 ecma_tonal_track_state &tracks);

// Specific tonality and combined specific loudness of the 53 bands of one
// frame from their tonal loudness t and noise loudness u.
void ecma_tonal_combine_frame(const double *t, const double *u, double *tonality, double *loudness);

}  // namespace pq
