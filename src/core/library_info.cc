// Status messages, version and the two reference axes.
#include <cstddef>

#include "psyquant.h"
#include "version.h"

namespace {

// Nominal third-octave centre frequencies, Hz, bands 0..27.
constexpr double kThirdOctaveCentresHz[PQ_THIRD_OCTAVE_BANDS] = {
    25,  31.5, 40,   50,   63,   80,   100,  125,  160,  200,  250,  315,  400,   500,
    630, 800,  1000, 1250, 1600, 2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000, 12500};

// Bark positions of a specific loudness pattern: element i is the correctly
// rounded quotient (i + 1) / 10, which differs from (i + 1) * 0.1 in 85 places.
struct bark_axis {
  double values[PQ_BARK_POINTS];
  constexpr bark_axis() : values() {
    // Both operands are exact, so the division rounds just once. With i = 2 it gives the double
    // nearest 0.3, while 3 * 0.1 gives 0.30000000000000004.
    for (std::size_t i = 0; i < PQ_BARK_POINTS; ++i) values[i] = static_cast<double>(i + 1) / 10.0;
  }
};
// Built at compile time, so the table is ready before any dynamic initialiser runs.
constexpr bark_axis kBarkAxis;

// Indexed directly by status code, so the order must follow the values of pq_status.
constexpr const char *kStatusMessages[] = {
    "success",
    "null pointer",
    "invalid argument",
    "invalid sample rate",
    "invalid sound field",
    "input contains NaN or infinity",
    "input is too short",
    "output buffer is too small",
    "size calculation overflow",
    "memory allocation failed",
    "numerical calculation failed",
};
constexpr int kStatusCount = sizeof kStatusMessages / sizeof kStatusMessages[0];
// Catches a missing or surplus message, but not two that are swapped.
static_assert(kStatusCount == PQ_ERR_NUMERICAL + 1, "one message per status code");

}  // namespace

extern "C" {

int pq_abi_version(void) { return PSYQUANT_ABI_VERSION; }

const char *pq_version_string(void) { return PSYQUANT_VERSION_STRING; }

const char *pq_status_string(pq_status status) {
  // A C caller can pass any integer, so both ends are checked before indexing: with eleven
  // messages, 0 to 10 are looked up.
  if (status < 0 || status >= kStatusCount) return "unknown status";
  return kStatusMessages[status];
}

const double *pq_third_octave_centres_hz(void) { return kThirdOctaveCentresHz; }

// Points into static storage: valid for the whole program and not to be freed.
const double *pq_bark_axis(void) { return kBarkAxis.values; }

pq_status pq_array_sizes(size_t *third_octave_bands, size_t *bark_points, size_t *ecma_bands,
                         size_t *ecma_tonal_planes) {
  // All four pointers are checked before the first write, so a null one leaves every output
  // untouched.
  if (third_octave_bands == nullptr || bark_points == nullptr || ecma_bands == nullptr ||
      ecma_tonal_planes == nullptr) {
    return PQ_ERR_NULL_POINTER;
  }
  *third_octave_bands = PQ_THIRD_OCTAVE_BANDS;
  *bark_points = PQ_BARK_POINTS;
  *ecma_bands = PQ_ECMA_BANDS;
  *ecma_tonal_planes = PQ_ECMA_TONAL_PLANES;
  return PQ_OK;
}

}  // extern "C"
