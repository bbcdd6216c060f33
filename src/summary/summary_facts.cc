// Facts of the metrics that the command and the Python package print: the
// shortest accepted signals, the ECMA-418-2 band centres, and the loudness
// level of a loudness.
#include <cmath>
#include <cstddef>

#include "core/checks.h"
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

// Centre frequencies in Hz of the 53 ECMA-418-2 auditory filters, the
// values of the front end's ecma_band_centre_hz(k) =
// 506.3590852904821 Hz * sinh(0.1618 * 0.5 (k + 1)), written out to the last
// bit (tests/summary checks them against that function).
constexpr double kEcmaBandCentresHz[PQ_ECMA_BANDS] = {
    41.009148715056952,  // band 0, 0.5 Bark_HMS
    82.286840932649298,  // band 1, 1.0 Bark_HMS
    124.10337868030051,  // band 2, 1.5 Bark_HMS
    166.73259255100055,  // band 3, 2.0 Bark_HMS
    210.45363485007303,  // band 4, 2.5 Bark_HMS
    255.55280759063885,  // band 5, 3.0 Bark_HMS
    302.32543730808527,  // band 6, 3.5 Bark_HMS
    351.07780897053942,  // band 7, 4.0 Bark_HMS
    402.12917164932719,  // band 8, 4.5 Bark_HMS
    455.81382908330988,  // band 9, 5.0 Bark_HMS
    512.48332882691045,  // band 10, 5.5 Bark_HMS
    572.50876431720053,  // band 11, 6.0 Bark_HMS
    636.2832049348641,   // band 12, 6.5 Bark_HMS
    704.22426997199329,  // band 13, 7.0 Bark_HMS
    776.77686336204533,  // band 14, 7.5 Bark_HMS
    854.41608708000558,  // band 15, 8.0 Bark_HMS
    937.65035229081241,  // band 16, 8.5 Bark_HMS
    1027.0247086190259,  // band 17, 9.0 Bark_HMS
    1123.1244133410648,  // band 18, 9.5 Bark_HMS
    1226.5787638724396,  // band 19, 10.0 Bark_HMS
    1338.0652186465666,  // band 20, 10.5 Bark_HMS
    1458.3138333702416,  // band 21, 11.0 Bark_HMS
    1588.1120417060677,  // band 22, 11.5 Bark_HMS
    1728.3098116875572,  // band 23, 12.0 Bark_HMS
    1879.8252116330764,  // band 24, 12.5 Bark_HMS
    2043.6504220063591,  // band 25, 13.0 Bark_HMS
    2220.8582325915309,  // band 26, 13.5 Bark_HMS
    2412.6090675286264,  // band 27, 14.0 Bark_HMS
    2620.1585842121904,  // band 28, 14.5 Bark_HMS
    2844.8658958134583,  // band 29, 15.0 Bark_HMS
    3088.2024712702996,  // band 30, 15.5 Bark_HMS
    3351.7617710254617,  // band 31, 16.0 Bark_HMS
    3637.2696816115767,  // band 32, 16.5 Bark_HMS
    3946.5958174125717,  // band 33, 17.0 Bark_HMS
    4281.765763609721,   // band 34, 17.5 Bark_HMS
    4644.9743404837773,  // band 35, 18.0 Bark_HMS
    5038.5999759329288,  // band 36, 18.5 Bark_HMS
    5465.2202803232303,  // band 37, 19.0 Bark_HMS
    5927.6289256616292,  // band 38, 19.5 Bark_HMS
    6428.853939622737,   // band 39, 20.0 Bark_HMS
    6972.1775342257079,  // band 40, 20.5 Bark_HMS
    7561.1575990068113,  // band 41, 21.0 Bark_HMS
    8199.650999433281,   // band 42, 21.5 Bark_HMS
    8891.8388331252572,  // band 43, 22.0 Bark_HMS
    9642.253809273152,   // band 44, 22.5 Bark_HMS
    10455.809930541354,  // band 45, 23.0 Bark_HMS
    11337.834671826558,  // band 46, 23.5 Bark_HMS
    12294.103866589576,  // band 47, 24.0 Bark_HMS
    13330.879529209504,  // band 48, 24.5 Bark_HMS
    14454.950861035479,  // band 49, 25.0 Bark_HMS
    15673.678708659214,  // band 50, 25.5 Bark_HMS
    16995.043765537994,  // band 51, 26.0 Bark_HMS
    18427.698832610618,  // band 52, 26.5 Bark_HMS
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

PQ_API const double *pq_ecma_band_centres_hz(void) { return kEcmaBandCentresHz; }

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

}  // extern "C"
