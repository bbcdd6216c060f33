// The settings check that both loudness analysers share.
#pragma once

#include "core/checks.h"
#include "core/constants.h"
#include "psyquant.h"

namespace pq {

// Tests the settings of a loudness analyser: PQ_ERR_NULL_POINTER,
// PQ_ERR_INVALID_SAMPLE_RATE, PQ_ERR_INVALID_SOUND_FIELD, then
// PQ_ERR_INVALID_ARGUMENT for a negative thread count. The analysers start
// no threads, so any count from 0 up is accepted and changes nothing.
inline pq_status check_loudness_stream_settings(const pq_stream_settings *settings) {
  if (settings == nullptr) return PQ_ERR_NULL_POINTER;
  if (settings->sample_rate != kSampleRate) return PQ_ERR_INVALID_SAMPLE_RATE;
  if (!is_valid_sound_field(settings->sound_field)) return PQ_ERR_INVALID_SOUND_FIELD;
  if (settings->threads < 0) return PQ_ERR_INVALID_ARGUMENT;
  return PQ_OK;
}

// True when every sample of the chunk is finite.
inline bool all_finite(const double *samples, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (!is_finite_double(samples[i])) return false;
  }
  return true;
}

}  // namespace pq
