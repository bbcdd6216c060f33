/*
 * Reduces series of per-frame values to single figures by passing them to the psyquant library and
 * turning a failed status or a missing value into NaN. Only the mean and maximum are computed
 * here. The two append functions extend a series block by block, and the representative functions
 * then take the finished series as a whole.
 */
#include "summaries.h"

#include <cmath>
#include <limits>

#include "psyquant.h"

namespace pq::cli {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The distance between the starts of two successive records: 265 values, which are 5 planes of 53
// bands.
constexpr std::size_t kRecordValues = PQ_ECMA_TONAL_PLANES * PQ_ECMA_BANDS;
}  // namespace

double loudness_level_phon(double loudness_sone) {
  double phon = kNaN;
  return pq_loudness_level_phon(loudness_sone, &phon) == PQ_OK ? phon : kNaN;
}

double percentile(const std::vector<double> &values, double p) {
  double result = kNaN;
  if (values.empty()) return kNaN;
  return pq_percentiles(values.data(), values.size(), &p, 1, &result) == PQ_OK ? result : kNaN;
}

double exceeded_percent_of_time(const std::vector<double> &values, double percent) {
  // Indexing is fine even for an empty series, as the result has one entry per percentage whatever
  // happens.
  return exceeded_percents_of_time(values, {percent})[0];
}

std::vector<double> exceeded_percents_of_time(const std::vector<double> &values,
                                              const std::vector<double> &percents) {
  std::vector<double> results(percents.size(), kNaN);
  if (values.empty() || percents.empty()) return results;
  if (pq_exceeded_values(values.data(), values.size(), percents.data(), percents.size(),
                         results.data()) != PQ_OK) {
    // Overwrites whatever the failed call may have left, so no partial results get out.
    results.assign(percents.size(), kNaN);
  }
  return results;
}

MeanAndMaximum mean_and_maximum(const std::vector<double> &values) {
  MeanAndMaximum result;
  if (values.empty()) {
    result.mean = kNaN;
    result.maximum = kNaN;
    return result;
  }
  double sum = 0.0;
  result.maximum = values[0];
  for (std::size_t i = 0; i < values.size(); ++i) {
    sum += values[i];
    // The strict comparison keeps the first of equal maxima: 1, 3, 3 gives the maximum 3 at frame
    // 1.
    if (values[i] > result.maximum) {
      result.maximum = values[i];
      result.at_frame = i;
    }
  }
  result.mean = sum / static_cast<double>(values.size());
  return result;
}

void append_frame_tonality(const double *records, std::size_t count,
                           std::vector<double> &tonality_tu, std::vector<double> &frequency_hz) {
  // Both series are written from this index, so they must have the same length on entry. New slots
  // start as NaN until the library fills them.
  const std::size_t first = tonality_tu.size();
  tonality_tu.resize(first + count, kNaN);
  frequency_hz.resize(first + count, kNaN);
  if (count == 0) return;
  // The two pointers select a plane within the first record, and the stride of a full record leads
  // to the same plane of the next.
  pq_ecma_tonality_per_frame(records + PQ_ECMA_BANDS * PQ_ECMA_SPECIFIC_TONALITY,
                             records + PQ_ECMA_BANDS * PQ_ECMA_TONAL_FREQUENCY, kRecordValues,
                             count, tonality_tu.data() + first, frequency_hz.data() + first, count);
}

double ecma_representative_tonality(const std::vector<double> &tonality_tu) {
  double representative = 0.0;
  // An empty series gives 0 here, not NaN, the same figure as when no frame qualifies.
  if (tonality_tu.empty()) return 0.0;
  return pq_ecma_tonality_representative(tonality_tu.data(), tonality_tu.size(), &representative) ==
                 PQ_OK
             ? representative
             : kNaN;
}

void append_frame_roughness(const double *specific, std::size_t count,
                            std::vector<double> &roughness_asper) {
  const std::size_t first = roughness_asper.size();
  roughness_asper.resize(first + count, kNaN);
  if (count == 0) return;
  pq_ecma_roughness_per_frame(specific, count, roughness_asper.data() + first, count);
}

double ecma_representative_roughness(const std::vector<double> &roughness_asper) {
  double representative = kNaN;
  // Has no test of its own for an empty series; any status but PQ_OK becomes NaN.
  if (pq_ecma_roughness_representative(roughness_asper.data(), roughness_asper.size(),
                                       &representative) != PQ_OK) {
    return kNaN;
  }
  return representative;
}

}  // namespace pq::cli
