// Facts of the metrics that the command and the Python package print: the
// shortest accepted signals, the ECMA-418-2 band centres, and the loudness
// level of a loudness.
#include <cmath>
#include <cstddef>

#include "core/checks.h"
#include "core/constants.h"
#include "ecma418/front_end.h"
#include "psyquant.h"

namespace {

// Shortest signal of each one-shot function in 48 kHz samples, in the order
// of the PQ_METRIC_ constants: the limits of the frame count functions.
constexpr std::size_t kShortestSignalSamples[PQ_METRIC_COUNT] = {
    256,    // stationary loudness: the third-octave bank's settling
    1,      // time-varying loudness
    9600,   // Daniel and Weber roughness: one 0.2 s frame
    12000,  // Aures tonality: one 0.25 s frame
    14592,  // ECMA-418-2 tonality
    15360,  // ECMA-418-2 roughness
    1,      // sound level
};

// Centre frequencies in Hz of the 53 ECMA-418-2 auditory filters, taken
// from the front end's ecma_band_centre_hz(k), so that the reported centres
// are the ones the filter bank runs at, to the last bit.
struct ecma_band_centres {
  double hz[PQ_ECMA_BANDS];
  ecma_band_centres() {
    for (std::size_t k = 0; k < PQ_ECMA_BANDS; ++k) hz[k] = pq::ecma_band_centre_hz(k);
  }
};

// Loudness level: 1 sone is 40 phon; the law above 1 sone and the power law
// below it, whose two branches meet within 0.007 phon at 1 sone.
constexpr double kPhonAtOneSone = 40.0;
constexpr double kPhonPerDecade = 33.22;
constexpr double kLowBranchOffsetSone = 0.0005;
constexpr double kLowBranchExponent = 0.35;

}  // namespace

extern "C" {

PQ_API pq_status pq_metric_shortest_signal(pq_metric metric, size_t *samples) {
  if (samples == nullptr) return PQ_ERR_NULL_POINTER;
  if (metric < 0 || metric >= PQ_METRIC_COUNT) return PQ_ERR_INVALID_ARGUMENT;
  *samples = kShortestSignalSamples[metric];
  return PQ_OK;
}

PQ_API const double *pq_ecma_band_centres_hz(void) {
  static const ecma_band_centres centres;
  return centres.hz;
}

PQ_API pq_status pq_loudness_level_phon(double loudness_sone, double *phon) {
  if (phon == nullptr) return PQ_ERR_NULL_POINTER;
  if (!pq::is_finite_double(loudness_sone)) return PQ_ERR_NON_FINITE_INPUT;
  if (loudness_sone < 0.0) return PQ_ERR_INVALID_ARGUMENT;
  if (loudness_sone >= 1.0) {
    *phon = kPhonAtOneSone + kPhonPerDecade * std::log10(loudness_sone);
  } else {
    *phon = kPhonAtOneSone * std::pow(loudness_sone + kLowBranchOffsetSone, kLowBranchExponent);
  }
  return PQ_OK;
}

PQ_API pq_status pq_rms_pressure_pa(double level_db, double *pressure_pa) {
  if (pressure_pa == nullptr) return PQ_ERR_NULL_POINTER;
  if (!pq::is_finite_double(level_db)) return PQ_ERR_NON_FINITE_INPUT;
  *pressure_pa = pq::kReferencePressurePa * std::pow(10.0, level_db / 20.0);
  return PQ_OK;
}

}  // extern "C"
