// The settings of a streaming analyser at the library's sample rate, for
// the tests and the fuzz targets.
#pragma once

#include "psyquant.h"

namespace pq_reliability {

inline pq_stream_settings stream_settings(pq_sound_field field = PQ_FIELD_FREE, int threads = 0) {
  pq_stream_settings settings{};
  settings.sample_rate = PQ_SAMPLE_RATE;
  settings.sound_field = field;
  settings.threads = threads;
  return settings;
}

}  // namespace pq_reliability
