// Internal hooks of the two loudness analysers, for the tests only.
#pragma once

#include <cstdint>

#include "psyquant.h"

namespace pq {

// Lets a fresh analyser go on as if `samples` samples of silence had been
// pushed: a silent start leaves every filter, smoothing, decay and
// weighting state at exactly 0, so only the sample counter moves. This
// reaches counts like 2^40 without running them. Ignored unless the
// analyser has seen no sample yet.
void skip_leading_silence(pq_loudness_time_analyser *analyser, std::uint64_t samples);
void skip_leading_silence(pq_loudness_stationary_analyser *analyser, std::uint64_t samples);

}  // namespace pq
