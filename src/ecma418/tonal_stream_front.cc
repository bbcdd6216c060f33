// The front end of the tonality stream, slice by slice. The arithmetic is
// that of front_end_preprocess.cc and front_end_filter_bank.cc, step for
// step, with the filter states kept between slices.
#include "ecma418/tonal_stream_front.h"

#include <cmath>

#include "core/checks.h"
#include "core/constants.h"

namespace pq {
namespace {

// Runs a signal through a fade and ear filter in place, and through single band filters from one
// buffer into another. Each stream is started once and then run over consecutive slices, which
// must follow each other in signal order without gaps, as the recursions resume from the stored
// states. A false return means a non-finite output stopped the run early; start the stream again
// before further use.
constexpr double kFadeInSamples = 240.0;

// Centre frequency and bandwidth as in the band filter bank.
constexpr double kBarkScale = 0.1618;
constexpr double kBandwidthFloorHz = 81.9289;
// Pole radius d = exp(-Δf * kRadiusNumerator / kRadiusDenominator), where
// kRadiusDenominator is 70 times the sample rate.
constexpr double kRadiusNumerator = 512.0;
constexpr double kRadiusDenominator = 3360000.0;
constexpr int kOrder = 5;
// Binomial coefficients of (1 - d e^{iω} z^-1)^5, m = 0..5.
constexpr double kPoleBinomial[kOrder + 1] = {1.0, 5.0, 10.0, 10.0, 5.0, 1.0};
// Numerator weights of the terms (d e^{iω} z^-1)^m, m = 0..4.
constexpr double kZeroWeights[kOrder] = {0.0, 1.0, 11.0, 11.0, 1.0};

}  // namespace

void ecma_tonal_ear_stream_start(ecma_tonal_ear_stream &ear, int sound_field) {
  ear = ecma_tonal_ear_stream{};
  // The cascade runs from this index on, so a diffuse field leaves out the sections before it.
  ear.first_section = sound_field == PQ_FIELD_DIFFUSE ? ECMA_DIFFUSE_FIELD_FIRST_SECTION : 0;
}

bool ecma_tonal_ear_stream_run(ecma_tonal_ear_stream &ear, double *x, std::size_t count) {
  // The index counts from the start of the signal, so a fade cut by a slice end goes on in the
  // next slice: weight 0 at n = 0, 0.5 at n = 120.
  for (std::size_t i = 0; i < count && ear.position + i < ECMA_FADE_IN_SAMPLES; ++i) {
    const double n = static_cast<double>(ear.position + i);
    const double weight = 0.5 - 0.5 * std::cos((n * kPi) / kFadeInSamples);
    x[i] = weight * x[i];
  }
  ear.position += count;
  // Section by section over the slice: each section's output depends only
  // on its input sequence, so this is the section-by-section pass over the
  // whole signal.
  for (std::size_t s = ear.first_section; s < ECMA_OUTER_MIDDLE_EAR_SECTION_COUNT; ++s) {
    const double(&section)[5] = ECMA_OUTER_MIDDLE_EAR_SECTIONS[s];
    const double b0 = section[0], b1 = section[1], b2 = section[2];
    const double a1 = section[3], a2 = section[4];
    double s1 = ear.state[s][0];
    double s2 = ear.state[s][1];
    for (std::size_t i = 0; i < count; ++i) {
      const double in = x[i];
      const double y = b0 * in + s1;
      x[i] = y;
      // s1 takes in the old s2, so it must be updated first.
      s1 = (b1 * in - a1 * y) + s2;
      s2 = b2 * in - a2 * y;
      if (!is_finite_double(y)) return false;
    }
    ear.state[s][0] = s1;
    ear.state[s][1] = s2;
  }
  return true;
}

void ecma_tonal_band_stream_start(ecma_tonal_band_stream &filter, std::size_t band) {
  filter = ecma_tonal_band_stream{};
  const double centre = ecma_band_centre_hz(band);
  const double bandwidth = std::hypot(kBandwidthFloorHz, kBarkScale * centre);
  // At a centre of 1000 Hz the bandwidth is hypot(81.93, 161.8) = 181.4 Hz and d is exp(-0.02764)
  // = 0.9727.
  const double d = std::exp((-bandwidth * kRadiusNumerator) / kRadiusDenominator);
  // The divisor is the sum of kZeroWeights[m] * d^m, which gives the complex filter gain 1 at its
  // centre frequency.
  const double gain =
      std::pow(1.0 - d, 5.0) / ((((11.0 * d) * d) * d + ((11.0 * d) * d + d)) + ((d * d) * d) * d);
  const double omega = (centre * kTwoPi) / kSampleRateHz;
  for (int m = 0; m <= kOrder; ++m) {
    // The power of -d brings the alternating signs: a[1] is -5d before its rotation by omega.
    const double a = m == 0 ? 1.0 : kPoleBinomial[m] * std::pow(-d, static_cast<double>(m));
    const double angle = static_cast<double>(m) * omega;
    const double cos_angle = std::cos(angle);
    const double sin_angle = std::sin(angle);
    filter.a[m][0] = a * cos_angle;
    filter.a[m][1] = a * sin_angle;
    if (m < kOrder) {
      const double b = (std::pow(d, static_cast<double>(m)) * gain) * kZeroWeights[m];
      filter.b[m][0] = b * cos_angle;
      filter.b[m][1] = b * sin_angle;
    }
  }
}

bool ecma_tonal_band_stream_run(ecma_tonal_band_stream &filter, const double *in, std::size_t count,
                                double *out) {
  const double a1r = filter.a[1][0], a1i = filter.a[1][1];
  const double a2r = filter.a[2][0], a2i = filter.a[2][1];
  const double a3r = filter.a[3][0], a3i = filter.a[3][1];
  const double a4r = filter.a[4][0], a4i = filter.a[4][1];
  const double a5r = filter.a[5][0], a5i = filter.a[5][1];
  const double b1r = filter.b[1][0], b1i = filter.b[1][1];
  const double b2r = filter.b[2][0], b2i = filter.b[2][1];
  const double b3r = filter.b[3][0], b3i = filter.b[3][1];
  const double b4r = filter.b[4][0], b4i = filter.b[4][1];
  double s1r = filter.s[0][0], s1i = filter.s[0][1];
  double s2r = filter.s[1][0], s2i = filter.s[1][1];
  double s3r = filter.s[2][0], s3i = filter.s[2][1];
  double s4r = filter.s[3][0], s4i = filter.s[3][1];
  double s5r = filter.s[4][0], s5i = filter.s[4][1];
  bool finite = true;
  for (std::size_t j = 0; j < count; ++j) {
    const double x = in[j];
    // b[0] is zero through its weight, so the output is the first state alone and x reaches it one
    // sample later. Copy it before s1 changes, as all five updates use it.
    const double yr = s1r;
    const double yi = s1i;
    // Each state adds the next one's old value, so the updates must run from s1 to s5.
    s1r = (b1r * x - (a1r * yr - a1i * yi)) + s2r;
    s1i = (b1i * x - (a1r * yi + a1i * yr)) + s2i;
    s2r = (b2r * x - (a2r * yr - a2i * yi)) + s3r;
    s2i = (b2i * x - (a2r * yi + a2i * yr)) + s3i;
    s3r = (b3r * x - (a3r * yr - a3i * yi)) + s4r;
    s3i = (b3i * x - (a3r * yi + a3i * yr)) + s4i;
    s4r = (b4r * x - (a4r * yr - a4i * yi)) + s5r;
    s4i = (b4i * x - (a4r * yi + a4i * yr)) + s5i;
    // The numerator ends at m = 4, leaving only feedback here.
    s5r = -(a5r * yr - a5i * yi);
    s5i = -(a5r * yi + a5i * yr);
    // Twice the real part adds the output of the conjugate filter, so a real tone at the centre
    // keeps its amplitude.
    const double y = yr + yr;
    out[j] = y;
    if (!is_finite_double(y)) {
      finite = false;
      break;
    }
  }
  filter.s[0][0] = s1r, filter.s[0][1] = s1i;
  filter.s[1][0] = s2r, filter.s[1][1] = s2i;
  filter.s[2][0] = s3r, filter.s[2][1] = s3i;
  filter.s[3][0] = s4r, filter.s[3][1] = s4i;
  filter.s[4][0] = s5r, filter.s[4][1] = s5i;
  return finite;
}

}  // namespace pq
