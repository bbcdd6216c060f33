// What every analyser and its engine share: where the recording stands,
// the settings tests of create in their order, the settings of a one-shot
// export's engine, and the memory figures. The calls themselves are in
// core/analyser_shell.h.
#pragma once

#include <cstddef>

#include "core/checks.h"
#include "core/constants.h"
#include "psyquant.h"

namespace pq {

// Where the recording of an analyser stands; every analyser object derives
// from it.
struct analyser_state {
  pq_status failure = PQ_OK;  // PQ_OK, or the status every later call repeats until reset
  bool finished = false;      // finish has been called
};

// Whether a metric reads the sound field of its settings; the others
// accept any value there.
enum class sound_field_use { ignored, checked };

// The settings of a create, tested in this order: null
// (PQ_ERR_NULL_POINTER), the sample rate (PQ_ERR_INVALID_SAMPLE_RATE), the
// sound field where the metric has one (PQ_ERR_INVALID_SOUND_FIELD), a
// negative thread count (PQ_ERR_INVALID_ARGUMENT).
inline pq_status check_stream_settings(const pq_stream_settings *settings, sound_field_use field) {
  if (settings == nullptr) return PQ_ERR_NULL_POINTER;
  if (settings->sample_rate != kSampleRate) return PQ_ERR_INVALID_SAMPLE_RATE;
  if (field == sound_field_use::checked && !is_valid_sound_field(settings->sound_field)) {
    return PQ_ERR_INVALID_SOUND_FIELD;
  }
  if (settings->threads < 0) return PQ_ERR_INVALID_ARGUMENT;
  return PQ_OK;
}

// The settings of a one-shot export's engine: its sound field (any value
// where the metric has none) and no threads.
inline pq_stream_settings one_shot_settings(pq_sound_field field) {
  pq_stream_settings settings{};
  settings.sample_rate = kSampleRate;
  settings.sound_field = field;
  settings.threads = 0;
  return settings;
}

// The heap bytes of an analyser: held from create to destroy, and the most
// held at once during a push or finish (held included).
struct memory_figures {
  std::size_t held = 0;
  std::size_t peak = 0;
};

}  // namespace pq
