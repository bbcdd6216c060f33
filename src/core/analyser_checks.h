// The checks and the life cycle that every streaming analyser shares: the
// settings tests of create in their order, the state tests that open push
// and finish, the failed state, reset and destroy.
//
// Analyser is the public state type, derived from analyser_state.
#pragma once

#include <cstddef>

#include "core/checks.h"
#include "core/constants.h"
#include "core/owned.h"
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

// Creates an analyser: a null `analyser` first (PQ_ERR_NULL_POINTER), then
// *analyser is null until success, then the settings, the object
// (PQ_ERR_NO_MEMORY) and `build(Analyser &, const pq_stream_settings &)`,
// whose failure releases the object and is returned.
template <class Analyser, class Build>
pq_status create_analyser(const pq_stream_settings *settings, Analyser **analyser,
                          sound_field_use field, Build build) {
  if (analyser == nullptr) return PQ_ERR_NULL_POINTER;
  *analyser = nullptr;
  const pq_status settings_status = check_stream_settings(settings, field);
  if (settings_status != PQ_OK) return settings_status;
  owned_object<Analyser> made = allocate_object<Analyser>();
  if (!made) return PQ_ERR_NO_MEMORY;
  const pq_status status = build(*made, *settings);
  if (status != PQ_OK) return status;
  *analyser = made.release();
  return PQ_OK;
}

// The heap bytes of an analyser: held from create to destroy, and the most
// held at once during a push or finish (held included).
struct memory_figures {
  std::size_t held = 0;
  std::size_t peak = 0;
};

// The memory query of an analyser: a null `held` or `peak`
// (PQ_ERR_NULL_POINTER), then the settings as create tests them, then the
// analyser object itself plus `engine(const pq_stream_settings &)`, the
// figures of what its create and its calls allocate.
template <class Analyser, class Engine>
pq_status analyser_memory(const pq_stream_settings *settings, sound_field_use field,
                          std::size_t *held, std::size_t *peak, Engine engine) {
  if (held == nullptr || peak == nullptr) return PQ_ERR_NULL_POINTER;
  const pq_status settings_status = check_stream_settings(settings, field);
  if (settings_status != PQ_OK) return settings_status;
  const memory_figures figures = engine(*settings);
  *held = sizeof(Analyser) + figures.held;
  *peak = sizeof(Analyser) + figures.peak;
  return PQ_OK;
}

// Puts the analyser into the failed state and returns `status`.
template <class Analyser>
pq_status fail_analyser(Analyser &analyser, pq_status status) {
  analyser.failure = status;
  return status;
}

// The state tests of a push or finish: an earlier failure, then a call
// after finish (PQ_ERR_INVALID_ARGUMENT until reset).
template <class Analyser>
pq_status check_recording_open(const Analyser &analyser) {
  if (analyser.failure != PQ_OK) return analyser.failure;
  if (analyser.finished) return PQ_ERR_INVALID_ARGUMENT;
  return PQ_OK;
}

// The opening of a push or finish without a frame count: a null analyser
// (PQ_ERR_NULL_POINTER), then the state tests.
template <class Analyser>
pq_status open_push(const Analyser *analyser) {
  if (analyser == nullptr) return PQ_ERR_NULL_POINTER;
  return check_recording_open(*analyser);
}

// The opening of every call that reports frames: a null analyser or a null
// `frames` (PQ_ERR_NULL_POINTER), then *frames = 0, then an earlier
// failure.
template <class Analyser>
pq_status open_frames_call(const Analyser *analyser, std::size_t *frames) {
  if (analyser == nullptr || frames == nullptr) return PQ_ERR_NULL_POINTER;
  *frames = 0;
  return analyser->failure;
}

// A frame query (push_frames, finish_frames): open_frames_call, then no
// frames after finish, else the `count(const Analyser &)` frames.
template <class Analyser, class Count>
pq_status query_frames(const Analyser *analyser, std::size_t *frames, Count count) {
  const pq_status open = open_frames_call(analyser, frames);
  if (open != PQ_OK || analyser->finished) return open;
  *frames = static_cast<std::size_t>(count(*analyser));
  return PQ_OK;
}

// The opening of a push or finish that writes frames: open_frames_call,
// then a call after finish.
template <class Analyser>
pq_status open_frames_push(const Analyser *analyser, std::size_t *frames) {
  if (analyser == nullptr || frames == nullptr) return PQ_ERR_NULL_POINTER;
  *frames = 0;
  return check_recording_open(*analyser);
}

// Forgets the recording and any failure: `restart(Analyser &)` restarts
// the engine, keeping the settings and the memory.
template <class Analyser, class Restart>
pq_status reset_analyser(Analyser *analyser, Restart restart) {
  if (analyser == nullptr) return PQ_ERR_NULL_POINTER;
  restart(*analyser);
  analyser->failure = PQ_OK;
  analyser->finished = false;
  return PQ_OK;
}

// Releases *analyser and sets it to null; a null pointer or a null
// *analyser is accepted.
template <class Analyser>
pq_status destroy_analyser(Analyser **analyser) {
  if (analyser == nullptr || *analyser == nullptr) return PQ_OK;
  owned_object<Analyser> released(*analyser);
  *analyser = nullptr;
  return PQ_OK;
}

}  // namespace pq
