// Constant tables of the roughness model of Daniel and Weber: the Bark scale,
// the threshold of hearing, the outer-ear transfer, the modulation weightings
// and the channel weights. Every table is read by linear interpolation
// (dw_interpolate.h).
#pragma once

#include <cstddef>

namespace pq {

// One breakpoint of a piecewise-linear curve.
struct dw_point {
  double x;
  double y;
};

// The critical bands: Bark number z, the band edge at z in Hz, the band
// centre at z + 0.5 in Hz, and z + 0.5.
struct dw_bark_row {
  double z;
  double edge_hz;
  double centre_hz;
  double centre_z;
};

constexpr std::size_t kDwBarkRows = 25;
constexpr dw_bark_row kDwBarkTable[kDwBarkRows] = {
    {0, 0, 50, 0.5},          {1, 100, 150, 1.5},      {2, 200, 250, 2.5},
    {3, 300, 350, 3.5},       {4, 400, 450, 4.5},      {5, 510, 570, 5.5},
    {6, 630, 700, 6.5},       {7, 770, 840, 7.5},      {8, 920, 1000, 8.5},
    {9, 1080, 1170, 9.5},     {10, 1270, 1370, 10.5},  {11, 1480, 1600, 11.5},
    {12, 1720, 1850, 12.5},   {13, 2000, 2150, 13.5},  {14, 2320, 2500, 14.5},
    {15, 2700, 2900, 15.5},   {16, 3150, 3400, 16.5},  {17, 3700, 4000, 17.5},
    {18, 4400, 4800, 18.5},   {19, 5300, 5800, 19.5},  {20, 6400, 7000, 20.5},
    {21, 7700, 8500, 21.5},   {22, 9500, 10500, 22.5}, {23, 12000, 13500, 23.5},
    {24, 15500, 20000, 24.5},
};

// Frequency (Hz) to Bark: the pairs (edge, z) and (centre, z + 0.5) of every
// band, which in this order already ascend in frequency.
constexpr std::size_t kDwBarkPoints = 2 * kDwBarkRows;
struct dw_bark_points {
  dw_point points[kDwBarkPoints];
  constexpr dw_bark_points() : points() {
    for (std::size_t row = 0; row < kDwBarkRows; ++row) {
      points[2 * row] = {kDwBarkTable[row].edge_hz, kDwBarkTable[row].z};
      points[2 * row + 1] = {kDwBarkTable[row].centre_hz, kDwBarkTable[row].centre_z};
    }
  }
};
constexpr dw_bark_points kDwFrequencyToBark;

constexpr bool dw_is_ascending(const dw_point *points, std::size_t count) {
  for (std::size_t i = 1; i < count; ++i) {
    if (points[i].x < points[i - 1].x) return false;
  }
  return true;
}
static_assert(dw_is_ascending(kDwFrequencyToBark.points, kDwBarkPoints));

// Threshold of hearing as a minimum excitation level: x in Bark, y in dB.
constexpr std::size_t kDwThresholdPoints = 27;
constexpr dw_point kDwThresholdTable[kDwThresholdPoints] = {
    {0, 130},  {0.01, 70}, {0.17, 60}, {0.8, 30},  {1, 25},    {1.5, 20}, {2, 15},
    {3.3, 10}, {4, 8.1},   {5, 6.3},   {6, 5},     {8, 3.5},   {10, 2.5}, {12, 1.7},
    {13.3, 0}, {15, -2.5}, {16, -4},   {17, -3.7}, {18, -1.5}, {19, 1.4}, {20, 3.8},
    {21, 5},   {22, 7.5},  {23, 15},   {24, 48},   {24.5, 60}, {25, 130},
};
static_assert(dw_is_ascending(kDwThresholdTable, kDwThresholdPoints));
// Outside (0, 25) Bark the threshold is taken as 130 dB.
constexpr double kDwThresholdOutsideDb = 130.0;
constexpr double kDwThresholdUpperBark = 25.0;

// Transfer of the outer ear: x in Bark, y in dB.
constexpr std::size_t kDwOuterEarPoints = 22;
constexpr dw_point kDwOuterEarTable[kDwOuterEarPoints] = {
    {0, 0},      {10, 0},      {12, 1.15},    {13, 2.31},  {14, 3.85},    {15, 5.62},
    {16, 6.92},  {16.5, 7.38}, {17, 6.92},    {18, 4.23},  {18.5, 2.31},  {19, 0},
    {20, -1.43}, {21, -2.59},  {21.5, -3.57}, {22, -5.19}, {22.5, -7.41}, {23, -11.3},
    {23.5, -20}, {24, -40},    {25, -130},    {26, -999},
};
static_assert(dw_is_ascending(kDwOuterEarTable, kDwOuterEarPoints));
// At and above 26 Bark the outer-ear exponent is -999 / 20.
constexpr double kDwOuterEarUpperBark = 26.0;
constexpr double kDwOuterEarUpperExponent = -49.95;

// Modulation weightings of the channel envelopes: x is the modulation
// frequency in Hz, y the weight. Curve c serves the channels from its
// first_channel up to the next curve's first channel.
constexpr std::size_t kDwModulationCurveCount = 5;
constexpr std::size_t kDwMaxCurvePoints = 20;
struct dw_modulation_curve {
  std::size_t first_channel;
  std::size_t point_count;
  dw_point points[kDwMaxCurvePoints];
};
// clang-format off
constexpr dw_modulation_curve kDwModulationCurves[kDwModulationCurveCount] = {
    // channels 0 to 3 (0.5 to 2.0 Bark)
    {0, 15, {{0, 0}, {17, 0.8}, {23, 0.95}, {25, 0.975}, {32, 1.0}, {37, 0.975}, {48, 0.9},
             {67, 0.8}, {90, 0.7}, {114, 0.6}, {171, 0.4}, {206, 0.3}, {247, 0.2}, {294, 0.1},
             {358, 0}}},
    // channels 4 to 14 (2.5 to 7.5 Bark)
    {4, 14, {{0, 0}, {32, 0.8}, {43, 0.95}, {56, 1.0}, {69, 0.975}, {92, 0.9}, {120, 0.8},
             {142, 0.7}, {165, 0.6}, {231, 0.4}, {277, 0.3}, {331, 0.2}, {397, 0.1},
             {502, 0}}},
    // channels 15 to 19 (8.0 to 10.0 Bark)
    {15, 20, {{0, 0}, {23.5, 0.4}, {34, 0.6}, {47, 0.8}, {56, 0.9}, {63, 0.95}, {79, 1.0},
              {100, 0.975}, {115, 0.95}, {135, 0.9}, {159, 0.85}, {172, 0.8}, {194, 0.7},
              {215, 0.6}, {244, 0.5}, {290, 0.4}, {348, 0.3}, {415, 0.2}, {500, 0.1},
              {645, 0}}},
    // channels 20 to 40 (10.5 to 20.5 Bark)
    {20, 18, {{0, 0}, {19, 0.4}, {44, 0.8}, {52.5, 0.9}, {58, 0.95}, {75, 1.0}, {101.5, 0.95},
              {114.5, 0.9}, {132.5, 0.85}, {143.5, 0.8}, {165.5, 0.7}, {197.5, 0.6},
              {241, 0.5}, {290, 0.4}, {348, 0.3}, {415, 0.2}, {500, 0.1}, {645, 0}}},
    // channels 41 to 46 (21.0 to 23.5 Bark)
    {41, 19, {{0, 0}, {15, 0.4}, {41, 0.8}, {49, 0.9}, {53, 0.965}, {64, 0.99}, {71, 1.0},
              {88, 0.95}, {94, 0.9}, {106, 0.85}, {115, 0.8}, {137, 0.7}, {180, 0.6},
              {238, 0.5}, {290, 0.4}, {348, 0.3}, {415, 0.2}, {500, 0.1}, {645, 0}}},
};
// clang-format on

// Each curve ascends over its points and falls to 0 at its last point, after
// which the table holds no further points.
constexpr bool dw_curves_are_well_formed() {
  for (const dw_modulation_curve &curve : kDwModulationCurves) {
    if (!dw_is_ascending(curve.points, curve.point_count)) return false;
    const dw_point last = curve.points[curve.point_count - 1];
    if (last.x <= 0.0 || last.y != 0.0) return false;
    for (std::size_t i = curve.point_count; i < kDwMaxCurvePoints; ++i) {
      if (curve.points[i].x != 0.0 || curve.points[i].y != 0.0) return false;
    }
  }
  return true;
}
static_assert(dw_curves_are_well_formed());

// Envelope bins 0 and 1 (0 Hz and 5 Hz) always get the weight 0.
constexpr std::size_t kDwFirstWeightedBin = 2;

// Roughness weight g of a channel over its Bark number: x in Bark, y
// dimensionless. Below 0 Bark g is 0.15, above 24 Bark 0.3.
constexpr std::size_t kDwChannelWeightPoints = 25;
constexpr dw_point kDwChannelWeightTable[kDwChannelWeightPoints] = {
    {0, 0.15},  {1, 0.26},  {2, 0.38},  {3, 0.47},  {4, 0.54},  {5, 0.65},  {6, 0.76},
    {7, 0.83},  {8, 0.9},   {9, 0.98},  {10, 0.98}, {11, 0.9},  {12, 0.8},  {13, 0.7},
    {14, 0.62}, {15, 0.54}, {16, 0.49}, {17, 0.43}, {18, 0.39}, {19, 0.35}, {20, 0.3},
    {21, 0.3},  {22, 0.3},  {23, 0.3},  {24, 0.3},
};

}  // namespace pq
