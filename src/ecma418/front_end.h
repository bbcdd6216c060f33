// Front end of the ECMA-418-2 hearing model, shared by its tonality and its
// roughness: fade-in, zero lead and the outer and middle ear filter, the 53
// complex auditory band filters, and the specific loudness nonlinearity
// applied block by block.
//
// The first two stages are resumable state objects (ecma_preprocessor,
// ecma_band_filter) that carry their filter state from one chunk of a
// recording to the next. However a recording is cut into chunks, they give
// the bits of the whole-array forms the tests use (front_end_whole.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "psyquant.h"

namespace pq {

// Auditory bands, 0.5 Bark_HMS apart: band k sits at 0.5 * (k + 1) Bark_HMS.
inline constexpr std::size_t kEcmaBands = PQ_ECMA_BANDS;
inline constexpr double kEcmaBandSpacingBark = 0.5;

// The Bark_HMS critical-band-rate scale. A band at z Bark_HMS has its centre
// at f_c = kEcmaBarkHmsCentreScaleHz * sinh(kEcmaBarkHmsRate * z)
// and the bandwidth hypot(kEcmaBarkHmsBandwidthFloorHz,
// kEcmaBarkHmsRate * f_c) in Hz. The centre scale is 81.9289 / 0.1618,
// written as the double the model uses.
inline constexpr double kEcmaBarkHmsRate = 0.1618;
inline constexpr double kEcmaBarkHmsBandwidthFloorHz = 81.9289;
inline constexpr double kEcmaBarkHmsCentreScaleHz = 506.3590852904821;

// Length of the raised-cosine fade-in at the start of a signal: 5 ms.
inline constexpr std::size_t kEcmaFadeInSamples = 240;

// Second-order sections of the outer and middle ear filter at 48 kHz, one
// row per section: b0, b1, b2, a1, a2 (a0 = 1). The free field runs rows 0
// to 7, the diffuse field rows 2 to 7. In row 6, b1 and a1 differ in their
// last digit.
inline constexpr std::size_t kEcmaOuterMiddleEarSectionCount = 8;
inline constexpr std::size_t kEcmaDiffuseFieldFirstSection = 2;
inline constexpr double kEcmaOuterMiddleEarSections[kEcmaOuterMiddleEarSectionCount][5] = {
    {1.015896020255593, -1.925298877776079, 0.922118060364679, -1.925298877776079,
     0.938014080620272},
    {0.958943219304445, -1.806088011849494, 0.876438777856084, -1.806088011849494,
     0.83538199716053},
    {0.961371976333197, -1.763632154338248, 0.821787991845146, -1.763632154338248,
     0.783159968178343},
    {2.225803503609735, -1.434650484792157, -0.498204282194628, -1.434650484792157,
     0.727599221415107},
    {0.471735128494163, -0.366091796830044, 0.24414470388502, -0.366091796830044,
     -0.284120167620817},
    {0.115267139824401, 0.0, -0.115267139824401, -1.796002566692014, 0.805837815618546},
    {0.988029297230954, -1.91243380293387, 0.926131550180785, -1.912433802933871,
     0.914160847411739},
    {1.952237687301361, 0.162319983017519, -0.667994113035186, 0.162319983017519,
     0.284243574266175},
};

// Exponents of the loudness nonlinearity, v0 to v8: v0 applies below 15 dB,
// v_i above the breakpoint (i * 10 + 5) dB re 20 uPa.
inline constexpr std::size_t kEcmaLoudnessBreakpoints = 8;
inline constexpr double kEcmaLoudnessExponents[kEcmaLoudnessBreakpoints + 1] = {
    1.0, 0.6602, 0.0864, 0.6384, 0.0328, 0.4068, 0.2082, 0.3994, 0.6434};

// Specific loudness at the threshold of hearing, in sone per Bark_HMS, by
// band 0 to 52; subtracted from the output of the nonlinearity.
inline constexpr double kEcmaThresholdLoudness[kEcmaBands] = {
    0.331,  0.1625, 0.1051, 0.0757, 0.0576, 0.0453, 0.0365, 0.0298, 0.0247, 0.0207,  // 0-9
    0.0176, 0.0151, 0.0131, 0.0115, 0.0103, 0.0093, 0.0086, 0.0081, 0.0077, 0.0074,  // 10-19
    0.0073, 0.0072, 0.0071, 0.0072, 0.0073, 0.0074, 0.0076, 0.0079, 0.0082, 0.0086,  // 20-29
    0.0092, 0.01,   0.0109, 0.0122, 0.0138, 0.0157, 0.0172, 0.018,  0.018,  0.0177,  // 30-39
    0.0176, 0.0177, 0.0182, 0.019,  0.0202, 0.0217, 0.0237, 0.0263, 0.0296, 0.0339,  // 40-49
    0.0398, 0.0485, 0.0622,                                                          // 50-52
};

// Streaming pre-processor: the zero lead, the fade-in of the first 5 ms of
// the recording and the outer and middle ear filter, whose section states
// carry from one call to the next. The output is the pre-processed signal
// of ecma_preprocess (front_end_whole.h) without its zero tail: `lead_zeros` exact zeros, then
// one filtered sample per recording sample. A zero tail is the filter's
// response to zeros (ecma_preprocessor_zeros).
struct ecma_preprocessor {
  std::size_t first_section;    // 0 for the free field, 2 for the diffuse field
  std::uint64_t lead_left;      // lead zeros still to be written
  std::uint64_t faded_samples;  // recording samples taken, counted up to the fade length
  double s1[kEcmaOuterMiddleEarSectionCount];  // transposed direct form II states
  double s2[kEcmaOuterMiddleEarSectionCount];
};

// Starts a recording: every section at rest, `lead_zeros` zeros owed.
// PQ_ERR_NULL_POINTER for a null `p`; PQ_ERR_INVALID_ARGUMENT for an invalid
// sound field.
pq_status ecma_preprocessor_init(ecma_preprocessor *p, int sound_field, std::uint64_t lead_zeros);

// Writes the next pre-processed samples into out[0 .. room - 1]: first the
// lead zeros still owed, then one sample for each recording sample taken
// from input[0 .. count - 1], as many as fit. *consumed receives the number
// of recording samples taken, *written the number of samples written. `out`
// may equal `input` when no lead is owed; otherwise they must not overlap.
// The samples are not checked (the caller has tested them for finiteness).
// PQ_ERR_NUMERICAL when a filter output is not finite; the preprocessor is
// then of no further use.
pq_status ecma_preprocessor_run(ecma_preprocessor *p, const double *input, std::size_t count,
                                double *out, std::size_t room, std::size_t *consumed,
                                std::size_t *written);

// Writes `count` samples of the filter's response to zeros (the zero tail
// behind the recording) into `out`, after any lead zeros still owed, which
// count among the `count`. PQ_ERR_NUMERICAL as ecma_preprocessor_run.
pq_status ecma_preprocessor_zeros(ecma_preprocessor *p, std::size_t count, double *out);

// Centre frequency in Hz of band k (0 to 52); no validation.
double ecma_band_centre_hz(std::size_t k);

// Bandwidth in Hz of band k (0 to 52) on the Bark_HMS scale; no validation.
double ecma_band_bandwidth_hz(std::size_t k);

// Resumable auditory band filter: the recursion coefficients of one band
// (A_1 to A_5 and B_1 to B_4 as real and imaginary parts) and its five
// complex state values, which carry from one call to the next.
struct ecma_band_filter {
  double a_re[5], a_im[5];  // A_1 .. A_5
  double b_re[4], b_im[4];  // B_1 .. B_4
  double s_re[5], s_im[5];  // S_1 .. S_5
};

// Coefficients of band `band` (0 to 52), state at rest.
// PQ_ERR_NULL_POINTER for a null `f`; PQ_ERR_INVALID_ARGUMENT for a band
// above 52.
pq_status ecma_band_filter_init(ecma_band_filter *f, std::size_t band);

// Puts the state back to rest, keeping the band.
void ecma_band_filter_rest(ecma_band_filter *f);

// Filters the next `count` samples of the band's input into `output` (which
// may equal `input`). PQ_ERR_NUMERICAL when an output sample is not finite,
// with the output written up to and including it; the filter is then of no
// further use.
pq_status ecma_band_filter_run(ecma_band_filter *f, const double *input, std::size_t count,
                               double *output);

// Runs four band filters over the same `count` input samples, one band per
// lane of a vector; outputs[l] receives band filter filters[l]'s output,
// bit for bit what ecma_band_filter_run gives it. PQ_ERR_NUMERICAL when an
// output sample of any of the four is not finite (the outputs are written
// in full); the four filters are then of no further use.
pq_status ecma_band_filter_run_lanes(ecma_band_filter *const filters[4], const double *input,
                                     std::size_t count, double *const outputs[4]);

// Specific loudness in sone per Bark_HMS of band `band` for an effective
// pressure `rms` in Pa; NaN for an invalid argument or a non-finite result.
double ecma_specific_loudness(std::size_t band, double rms);

// The same for bands first_band to first_band + 3 and their four pressures,
// each lane with the scalar function's bits.
void ecma_specific_loudness_lanes(std::size_t first_band, const double *rms, double *loudness);
// The same for any four bands, lane l of band bands[l].
void ecma_specific_loudness_lanes(const std::size_t bands[4], const double *rms, double *loudness);

}  // namespace pq
