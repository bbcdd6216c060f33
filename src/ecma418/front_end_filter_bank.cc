// The 53 auditory band filters: fifth-order complex band-passes with their
// pole at the band centre, of which the band signal is twice the real part.
#include <cmath>

#include "core/checks.h"
#include "core/constants.h"
#include "core/lanes.h"
#include "ecma418/front_end.h"

namespace pq {
namespace {

// Pole radius d = exp(-Δf * kRadiusNumerator / kRadiusDenominator), where
// kRadiusDenominator is 70 times the sample rate.
constexpr double kRadiusNumerator = 512.0;
constexpr double kRadiusDenominator = 3360000.0;

constexpr int kOrder = 5;
// Binomial coefficients of (1 - d e^{iω} z^-1)^5, m = 0..5.
constexpr double kPoleBinomial[kOrder + 1] = {1.0, 5.0, 10.0, 10.0, 5.0, 1.0};
// Numerator weights of the terms (d e^{iω} z^-1)^m, m = 0..4.
constexpr double kZeroWeights[kOrder] = {0.0, 1.0, 11.0, 11.0, 1.0};

// Coefficients A_1..A_5 and B_1..B_4 of band `band` into f (the state is
// left alone). A_0 = 1 and B_0 = 0 do not enter the recursion.
void set_band_coefficients(std::size_t band, ecma_band_filter *f) {
  const double centre = ecma_band_centre_hz(band);
  const double bandwidth = ecma_band_bandwidth_hz(band);
  const double d = std::exp((-bandwidth * kRadiusNumerator) / kRadiusDenominator);
  // The grouping of the denominator fixes the last bits of the gain.
  const double gain =
      std::pow(1.0 - d, 5.0) / ((((11.0 * d) * d) * d + ((11.0 * d) * d + d)) + ((d * d) * d) * d);
  const double omega = (centre * kTwoPi) / kSampleRateHz;

  for (int m = 1; m <= kOrder; ++m) {
    const double a = kPoleBinomial[m] * std::pow(-d, static_cast<double>(m));
    const double angle = static_cast<double>(m) * omega;
    const double cos_angle = std::cos(angle);
    const double sin_angle = std::sin(angle);
    f->a_re[m - 1] = a * cos_angle;
    f->a_im[m - 1] = a * sin_angle;
    if (m < kOrder) {
      const double b = (std::pow(d, static_cast<double>(m)) * gain) * kZeroWeights[m];
      f->b_re[m - 1] = b * cos_angle;
      f->b_im[m - 1] = b * sin_angle;
    }
  }
}

}  // namespace

double ecma_band_centre_hz(std::size_t k) {
  double t = static_cast<double>(k + 1);
  t = t * kEcmaBandSpacingBark;
  t = t * kEcmaBarkHmsRate;
  return std::sinh(t) * kEcmaBarkHmsCentreScaleHz;
}

double ecma_band_bandwidth_hz(std::size_t k) {
  return std::hypot(kEcmaBarkHmsBandwidthFloorHz, kEcmaBarkHmsRate * ecma_band_centre_hz(k));
}

pq_status ecma_band_filter_init(ecma_band_filter *f, std::size_t band) {
  if (f == nullptr) return PQ_ERR_NULL_POINTER;
  if (band >= kEcmaBands) return PQ_ERR_INVALID_ARGUMENT;
  set_band_coefficients(band, f);
  ecma_band_filter_rest(f);
  return PQ_OK;
}

void ecma_band_filter_rest(ecma_band_filter *f) {
  for (int m = 0; m < kOrder; ++m) {
    f->s_re[m] = 0.0;
    f->s_im[m] = 0.0;
  }
}

pq_status ecma_band_filter_run(ecma_band_filter *f, const double *input, std::size_t count,
                               double *output) {
  const double a1r = f->a_re[0], a1i = f->a_im[0];
  const double a2r = f->a_re[1], a2i = f->a_im[1];
  const double a3r = f->a_re[2], a3i = f->a_im[2];
  const double a4r = f->a_re[3], a4i = f->a_im[3];
  const double a5r = f->a_re[4], a5i = f->a_im[4];
  const double b1r = f->b_re[0], b1i = f->b_im[0];
  const double b2r = f->b_re[1], b2i = f->b_im[1];
  const double b3r = f->b_re[2], b3i = f->b_im[2];
  const double b4r = f->b_re[3], b4i = f->b_im[3];
  double s1r = f->s_re[0], s1i = f->s_im[0];
  double s2r = f->s_re[1], s2i = f->s_im[1];
  double s3r = f->s_re[2], s3i = f->s_im[2];
  double s4r = f->s_re[3], s4i = f->s_im[3];
  double s5r = f->s_re[4], s5i = f->s_im[4];

  pq_status status = PQ_OK;
  for (std::size_t j = 0; j < count; ++j) {
    const double x = input[j];
    // b_0 = 0: the output depends on the inputs before this one only.
    const double yr = s1r;
    const double yi = s1i;
    s1r = (b1r * x - (a1r * yr - a1i * yi)) + s2r;
    s1i = (b1i * x - (a1r * yi + a1i * yr)) + s2i;
    s2r = (b2r * x - (a2r * yr - a2i * yi)) + s3r;
    s2i = (b2i * x - (a2r * yi + a2i * yr)) + s3i;
    s3r = (b3r * x - (a3r * yr - a3i * yi)) + s4r;
    s3i = (b3i * x - (a3r * yi + a3i * yr)) + s4i;
    s4r = (b4r * x - (a4r * yr - a4i * yi)) + s5r;
    s4i = (b4i * x - (a4r * yi + a4i * yr)) + s5i;
    s5r = -(a5r * yr - a5i * yi);
    s5i = -(a5r * yi + a5i * yr);
    const double out = yr + yr;  // twice the real part
    output[j] = out;
    if (!is_finite_double(out)) {
      status = PQ_ERR_NUMERICAL;
      break;
    }
  }
  f->s_re[0] = s1r, f->s_im[0] = s1i;
  f->s_re[1] = s2r, f->s_im[1] = s2i;
  f->s_re[2] = s3r, f->s_im[2] = s3i;
  f->s_re[3] = s4r, f->s_im[3] = s4i;
  f->s_re[4] = s5r, f->s_im[4] = s5i;
  return status;
}

namespace {

// The recursion of ecma_band_filter_run with four bands side by side: each
// lane does that band's operations in the same order.
PQ_VECTOR_CLONES pq_status ecma_band_filter_run_lanes_impl(ecma_band_filter *const f[4],
                                                           const double *input, std::size_t count,
                                                           double *const outputs[4]) {
  lanes4 ar[kOrder], ai[kOrder], br[kOrder - 1], bi[kOrder - 1], sr[kOrder], si[kOrder];
  for (int m = 0; m < kOrder; ++m) {
    for (int l = 0; l < 4; ++l) {
      ar[m][l] = f[l]->a_re[m];
      ai[m][l] = f[l]->a_im[m];
      sr[m][l] = f[l]->s_re[m];
      si[m][l] = f[l]->s_im[m];
      if (m < kOrder - 1) {
        br[m][l] = f[l]->b_re[m];
        bi[m][l] = f[l]->b_im[m];
      }
    }
  }
  double *const out0 = outputs[0];
  double *const out1 = outputs[1];
  double *const out2 = outputs[2];
  double *const out3 = outputs[3];
  // x - x is 0 for a finite x and NaN otherwise; the sum stays 0 while
  // every output is finite.
  lanes4 check = {0.0, 0.0, 0.0, 0.0};
  for (std::size_t j = 0; j < count; ++j) {
    const double xs = input[j];
    const lanes4 x = {xs, xs, xs, xs};
    const lanes4 yr = sr[0];
    const lanes4 yi = si[0];
    for (int m = 0; m < kOrder - 1; ++m) {
      sr[m] = (br[m] * x - (ar[m] * yr - ai[m] * yi)) + sr[m + 1];
      si[m] = (bi[m] * x - (ar[m] * yi + ai[m] * yr)) + si[m + 1];
    }
    sr[kOrder - 1] = -(ar[kOrder - 1] * yr - ai[kOrder - 1] * yi);
    si[kOrder - 1] = -(ar[kOrder - 1] * yi + ai[kOrder - 1] * yr);
    const lanes4 out = yr + yr;  // twice the real part
    out0[j] = out[0];
    out1[j] = out[1];
    out2[j] = out[2];
    out3[j] = out[3];
    check = check + (out - out);
  }
  for (int m = 0; m < kOrder; ++m) {
    for (int l = 0; l < 4; ++l) {
      f[l]->s_re[m] = sr[m][l];
      f[l]->s_im[m] = si[m][l];
    }
  }
  for (int l = 0; l < 4; ++l) {
    if (check[l] != 0.0) return PQ_ERR_NUMERICAL;
  }
  return PQ_OK;
}

}  // namespace

pq_status ecma_band_filter_run_lanes(ecma_band_filter *const filters[4], const double *input,
                                     std::size_t count, double *const outputs[4]) {
  return ecma_band_filter_run_lanes_impl(filters, input, count, outputs);
}

}  // namespace pq
