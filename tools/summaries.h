// Summary rules: how a time series of a metric becomes the few numbers that
// the report prints. The rules are the library's single-value exports; these
// are their forms over the program's arrays, with NaN where the library has
// no value (an empty series), so that the report can say "null".
#pragma once

#include <cstddef>
#include <vector>

namespace pq::cli {

// Loudness level in phon of a loudness in sone (pq_loudness_level_phon).
double loudness_level_phon(double loudness_sone);

// Percentile p (0..100) of a series with linear interpolation between the
// closest ranks (pq_percentiles). NaN for an empty series.
double percentile(const std::vector<double> &values, double p);

// The value exceeded during `percent` % of the time (pq_exceeded_values;
// N5 is exceeded_percent_of_time(N, 5)). NaN for an empty series.
double exceeded_percent_of_time(const std::vector<double> &values, double percent);

// The same for several percentages at once, one result per percentage.
std::vector<double> exceeded_percents_of_time(const std::vector<double> &values,
                                              const std::vector<double> &percents);

struct MeanAndMaximum {
  double mean = 0.0;         // arithmetic mean, summed in frame order
  double maximum = 0.0;      // largest value
  std::size_t at_frame = 0;  // first frame holding the largest value
};

// Mean and maximum over all frames; NaN for both when the series is empty.
MeanAndMaximum mean_and_maximum(const std::vector<double> &values);

// Time-dependent ECMA-418-2 tonality of `count` frame records of the
// analyser (265 values each, pq_ecma_tonality_per_frame): the largest
// specific tonality over the bands and the tonal frequency of that band,
// appended to the two series.
void append_frame_tonality(const double *records, std::size_t count,
                           std::vector<double> &tonality_tu, std::vector<double> &frequency_hz);

// Representative ECMA-418-2 tonality (pq_ecma_tonality_representative): 0
// when no frame qualifies.
double ecma_representative_tonality(const std::vector<double> &tonality_tu);

// Time-dependent ECMA-418-2 roughness of `count` frames of 53 specific
// values (pq_ecma_roughness_per_frame), appended to the series.
void append_frame_roughness(const double *specific, std::size_t count,
                            std::vector<double> &roughness_asper);

// Representative ECMA-418-2 roughness (pq_ecma_roughness_representative).
// NaN when no frame qualifies.
double ecma_representative_roughness(const std::vector<double> &roughness_asper);

}  // namespace pq::cli
