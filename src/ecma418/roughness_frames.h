// From block roughness to specific roughness on the output frames of the
// ECMA-418-2 roughness: shape-preserving cubic interpolation of each band's
// block values onto 50 frames per second, then a per-frame exponent that
// depends on how the roughness is spread over the bands, the calibration,
// and a smoothing that follows rises fast and falls slowly.
#pragma once

#include <cstddef>

#include "psyquant.h"

namespace pq {

inline constexpr double kEcmaRoughnessFramesPerSecond = 50.0;

// Slope of the shape-preserving cubic at an inner point: the weighted
// harmonic mean of the secants beside it (`secant_before` over the width
// `h_before` to the left, `secant` over `h` to the right), 0 where they
// differ in sign.
double ecma_pchip_inner_slope(double h_before, double h, double secant_before, double secant);

// Slope at an end point from the three-point formula: `near` is the secant
// next to it over width `h_near`, `far` the one after over `h_far`; limited
// so that the cubic keeps the shape of the data.
double ecma_pchip_end_slope(double h_near, double h_far, double near, double far);

// Value at `time` of the cubic Hermite piece from (t_a, y_a) with slope d_a
// to (t_g, y_g) with slope d_g, clamped at 0.
double ecma_pchip_piece_value(double t_a, double t_g, double y_a, double y_g, double d_a,
                              double d_g, double time);

// Slopes of the shape-preserving (Fritsch-Carlson) piecewise cubic through
// the points (times[w], values[w * stride]), w = 0 to count - 1 (count >= 3,
// times increasing), into slopes[0 .. count - 1].
void ecma_pchip_slopes(const double *times, const double *values, std::size_t stride,
                       std::size_t count, double *slopes);

// Value at `time` (in [times[a], times[a + 1]]) of the cubic Hermite piece
// between points a and a + 1, clamped at 0.
double ecma_pchip_value(const double *times, const double *values, std::size_t stride,
                        const double *slopes, std::size_t a, double time);

// Interpolates every band's block roughness (block_roughness[53 * w + z],
// at the increasing block times) onto frames s = 0 to frame_count - 1 at
// s / 50 seconds, writing roughness[53 * s + z]. `slopes` holds block_count
// doubles of scratch. block_count >= 3; the last frame must not lie after
// the last block time.
void ecma_interpolate_frames(const double *block_times, const double *block_roughness,
                             std::size_t block_count, std::size_t frame_count, double *roughness,
                             double *slopes);

// Exponent of the output transform for a frame of concentration `z`
// (1 for equal bands, sqrt(53) for one band alone, 0 for silence).
double ecma_roughness_exponent(double concentration);

// Concentration of the 53 values of one frame: sqrt(53 * sum of squares)
// over their sum, 0 when the sum is not positive.
double ecma_roughness_concentration(const double *frame);

// Keep factors of the smoothing per frame: exp(-1 / (tau * 50)) for the
// rising and the falling time constant.
struct ecma_roughness_smoothing {
  double rise_keep;
  double fall_keep;
};
ecma_roughness_smoothing ecma_roughness_smoothing_factors();

// Transforms one frame of 53 interpolated values in place: power law with
// the frame's exponent, calibration, and, unless `previous` is null (frame
// 0), the rise-fast, fall-slow smoothing against the previous frame's
// results. PQ_ERR_NUMERICAL when a result is not finite; the bands before it
// are transformed already.
pq_status ecma_transform_frame(double *frame, const double *previous,
                               const ecma_roughness_smoothing &smoothing);

// Transforms frame after frame in place: power law with the frame's
// exponent, calibration, and rise-fast, fall-slow smoothing against the
// previous frame. PQ_ERR_NUMERICAL when a result is not finite; the frames
// before it are transformed already.
pq_status ecma_transform_frames(double *roughness, std::size_t frame_count);

// Interpolation followed by the output transform.
pq_status ecma_roughness_frames(const double *block_times, const double *block_roughness,
                                std::size_t block_count, std::size_t frame_count, double *roughness,
                                double *slopes);

}  // namespace pq
