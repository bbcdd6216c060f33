// The summary rules as the command computed them before they became
// library exports (tools/summaries.cc of psyquant 0.2), frozen here so that
// the exports can be held to the same bits.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace frozen {

// Plain reference arithmetic that gives tests a bit-exact answer to compare against. Per-frame
// helpers reduce 53 bands to one value, and the representative ones drop the frames before sample
// 14400, then average or take a percentile. Operation order is part of the result, since
// regrouping a sum can change its last bits.
inline double loudness_level_phon(double loudness_sone) {
  if (loudness_sone >= 1.0) return 40.0 + 33.22 * std::log10(loudness_sone);
  return 40.0 * std::pow(loudness_sone + 0.0005, 0.35);
}

// Interpolates linearly between sorted ranks: four values at p = 50 give position 1.5, halfway
// between the second and third.
inline double percentile(const std::vector<double> &values, double p) {
  if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
  std::vector<double> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  const double position = p / 100.0 * static_cast<double>(sorted.size() - 1);
  const double lower_rank = std::floor(position);
  const std::size_t lower = static_cast<std::size_t>(lower_rank);
  if (lower + 1 >= sorted.size()) return sorted.back();
  const double fraction = position - lower_rank;
  // Skipping the arithmetic on an exact rank keeps a stored -0.0, which adding +0.0 would turn
  // into +0.0.
  if (fraction == 0.0) return sorted[lower];
  return sorted[lower] + fraction * (sorted[lower + 1] - sorted[lower]);
}

inline double exceeded_percent_of_time(const std::vector<double> &values, double percent) {
  return percentile(values, 100.0 - percent);
}

struct FrameTonality {
  double tonality_tu = 0.0;
  double frequency_hz = 0.0;
};
inline FrameTonality frame_tonality(const double *specific_tonality,
                                    const double *tonal_frequency_hz) {
  FrameTonality result{specific_tonality[0], tonal_frequency_hz[0]};
  for (std::size_t band = 1; band < 53; ++band) {
    // The strict comparison keeps the lowest band on ties.
    if (specific_tonality[band] > result.tonality_tu) {
      result.tonality_tu = specific_tonality[band];
      result.frequency_hz = tonal_frequency_hz[band];
    }
  }
  return result;
}

inline double ecma_representative_tonality(const std::vector<double> &tonality_tu) {
  double sum = 0.0;
  std::size_t counted = 0;
  for (std::size_t frame = 0; frame < tonality_tu.size(); ++frame) {
    // Frame 56 starts at sample 14336 and is skipped; frame 57, at 14592, is the first counted.
    if (frame * 256 < 14400) continue;
    if (!(tonality_tu[frame] > 0.02)) continue;
    sum += tonality_tu[frame];
    ++counted;
  }
  return counted == 0 ? 0.0 : sum / static_cast<double>(counted);
}

inline double frame_roughness(const double *specific_roughness) {
  double sum = 0.0;
  for (std::size_t band = 0; band < 53; ++band) sum += specific_roughness[band];
  return 0.5 * sum;
}

inline double ecma_representative_roughness(const std::vector<double> &roughness_asper) {
  std::vector<double> settled;
  for (std::size_t frame = 0; frame < roughness_asper.size(); ++frame) {
    if (frame * 960 >= 14400) settled.push_back(roughness_asper[frame]);
  }
  // With 15 frames or fewer nothing has settled, and the result is NaN.
  return percentile(settled, 90.0);
}

}  // namespace frozen
