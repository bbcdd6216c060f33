// Summary rules: how a time series of a metric becomes the few numbers that
// the report prints. Plain functions over arrays, free of I/O and of the
// library, so that the rules can be checked on constructed series.
#pragma once

#include <cstddef>
#include <vector>

namespace pq::cli {

// Loudness level in phon of a loudness in sone after ISO 532-1:
// 40 + 33.22 * log10(N) for N >= 1 sone, 40 * (N + 0.0005)^0.35 below.
double loudness_level_phon(double loudness_sone);

// Percentile p (0..100) of a series with linear interpolation between the
// closest ranks: the sorted values v[0..n-1] are read at the position
// p / 100 * (n - 1). NaN for an empty series.
double percentile(const std::vector<double> &values, double p);

// The value exceeded during `percent` % of the time: the percentile
// 100 - percent of the frame values (N5 is exceeded_percent_of_time(N, 5)).
double exceeded_percent_of_time(const std::vector<double> &values, double percent);

struct MeanAndMaximum {
  double mean = 0.0;         // arithmetic mean, summed in frame order
  double maximum = 0.0;      // largest value
  std::size_t at_frame = 0;  // first frame holding the largest value
};

// Mean and maximum over all frames; NaN for both when the series is empty.
MeanAndMaximum mean_and_maximum(const std::vector<double> &values);

// Frames of the ECMA-418-2 analyses that stand for instants before this
// time are left out of their representative values (the hearing model's
// settling time): 0.3 s, as a count of 48 kHz samples so that the test is
// exact.
constexpr std::size_t kEcmaSettlingSamples = 14400;
constexpr std::size_t kEcmaTonalHopSamples = 256;      // tonality frame step
constexpr std::size_t kEcmaRoughnessHopSamples = 960;  // roughness frame step
constexpr std::size_t kEcmaBands = 53;

// Time-dependent ECMA-418-2 tonality of one frame: the largest specific
// tonality over the 53 bands and the tonal frequency of that band (the
// lowest such band on ties).
struct FrameTonality {
  double tonality_tu = 0.0;
  double frequency_hz = 0.0;
};
FrameTonality frame_tonality(const double *specific_tonality, const double *tonal_frequency_hz);

// Representative ECMA-418-2 tonality: the mean of the time-dependent
// tonality over the frames at or after 0.3 s whose value exceeds 0.02 tu;
// 0 when no frame qualifies. Frame f stands for the time 256 f / 48000 s.
constexpr double kEcmaTonalityFloorTu = 0.02;
double ecma_representative_tonality(const std::vector<double> &tonality_tu);

// Time-dependent ECMA-418-2 roughness of one frame: half the sum of its 53
// specific values (asper per Bark_HMS, bands 0.5 Bark_HMS apart), summed in
// band order.
double frame_roughness(const double *specific_roughness);

// Representative ECMA-418-2 roughness: the 90th percentile (see
// `percentile`) of the time-dependent roughness over the frames at or after
// 0.3 s. Frame s stands for the time s / 50 s. NaN when no frame qualifies.
constexpr double kEcmaRoughnessPercentile = 90.0;
double ecma_representative_roughness(const std::vector<double> &roughness_asper);

}  // namespace pq::cli
