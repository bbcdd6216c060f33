// The sound level exports: the one-shot meter over a whole signal and the
// streaming analyser, both running the same meter over the samples.
#include <cstddef>

#include "core/analyser_checks.h"
#include "core/analyser_shell.h"
#include "core/checks.h"
#include "core/constants.h"
#include "core/one_shot.h"
#include "level/level_engine.h"
#include "psyquant.h"

// The engine is held by value, so its filter states and sums live and die with the analyser object
// and need no release of their own.
struct pq_sound_level_analyser : pq::analyser_state {
  pq::level::level_engine engine;
};

namespace {

// The levels that finish writes.
struct level_result {
  // Borrowed from the caller. On a failed finish the caller's old values stay, as the engine's
  // contract is to write on success only.
  pq_sound_levels *levels;

  bool missing() const { return levels == nullptr; }
  // The result is one struct of fixed size, so there is no caller-given capacity that could be too
  // small.
  bool fits() const { return true; }
};

struct level_engine_traits {
  using Analyser = pq_sound_level_analyser;
  using Result = level_result;
  static constexpr pq::sound_field_use kField = pq::sound_field_use::ignored;

  static pq_status create(Analyser &a, const pq_stream_settings &settings) {
    pq::level::level_engine_create(a.engine, settings);
    return PQ_OK;
  }
  // The meter lives in the analyser object: nothing else is allocated.
  static pq::memory_figures memory(const pq_stream_settings &) { return {}; }
  static void reset(Analyser &a) { pq::level::level_engine_reset(a.engine); }
  // One sample is enough: the mean levels divide by the sample count, so only an empty recording
  // has no result.
  static bool long_enough(const Analyser &a) { return a.engine.samples != 0; }
  // The engine call returns nothing, so a squared pressure that overflows here still gives PQ_OK
  // and shows up at finish as PQ_ERR_NUMERICAL. The engine expects finite samples, so they must be
  // checked before this hook.
  static pq_status push(Analyser &a, const double *samples, std::size_t count) {
    pq::level::level_engine_push(a.engine, samples, count);
    return PQ_OK;
  }
  static pq_status finish(Analyser &a, const Result &result) {
    return pq::level::level_engine_finish(a.engine, result.levels);
  }
};

using shell = pq::recording_shell<level_engine_traits>;

// Every pointer first, then the sample rate and the length; the meter lives
// on the stack, and nothing is allocated.
struct level_one_shot
    : pq::one_shot_traits<level_engine_traits, pq::frames_report::none, false, 1> {
  // The order fixes which error wins when several arguments are bad: a null signal with a count of
  // 0 gives PQ_ERR_NULL_POINTER, not PQ_ERR_INPUT_TOO_SHORT. The unnamed size argument is left
  // untouched.
  static pq_status check_arguments(const pq::one_shot_call<level_result> &call, std::size_t *) {
    if (call.signal == nullptr || call.out.missing()) return PQ_ERR_NULL_POINTER;
    // The rate must match exactly, since the filter coefficients and the decays per sample hold
    // for that one rate and nothing here resamples.
    if (call.sample_rate != pq::kSampleRate) return PQ_ERR_INVALID_SAMPLE_RATE;
    if (call.count == 0) return PQ_ERR_INPUT_TOO_SHORT;
    // A count of exactly PQ_MAX_SAMPLES still passes.
    if (call.count > PQ_MAX_SAMPLES) return PQ_ERR_SIZE_OVERFLOW;
    return PQ_OK;
  }
};

}  // namespace

extern "C" {

PQ_API pq_status pq_level_limits(double *floor_db, double *lowest_model_lzeq_db,
                                 double *highest_model_lzeq_db, double *highest_model_lzpeak_db) {
  // All four pointers are tested before the first write, so a failed call changes none of the
  // outputs.
  if (floor_db == nullptr || lowest_model_lzeq_db == nullptr || highest_model_lzeq_db == nullptr ||
      highest_model_lzpeak_db == nullptr) {
    return PQ_ERR_NULL_POINTER;
  }
  *floor_db = PQ_LEVEL_FLOOR_DB;
  *lowest_model_lzeq_db = PQ_MODEL_LOWEST_LZEQ_DB;
  *highest_model_lzeq_db = PQ_MODEL_HIGHEST_LZEQ_DB;
  *highest_model_lzpeak_db = PQ_MODEL_HIGHEST_LZPEAK_DB;
  return PQ_OK;
}

PQ_API pq_status pq_sound_level(const double *signal, size_t count, int sample_rate,
                                pq_sound_levels *levels) {
  // The call's fields are filled by position, so this list must follow their order in
  // one_shot_call; the inner braces build the level_result.
  return pq::one_shot<level_one_shot>::run(
      pq::one_shot_call<level_result>{signal, count, sample_rate, 0, {levels}, nullptr});
}

PQ_API pq_status pq_sound_level_analyser_create(const struct pq_stream_settings *settings,
                                                pq_sound_level_analyser **analyser) {
  return shell::create(settings, analyser);
}

PQ_API pq_status pq_sound_level_analyser_memory(const struct pq_stream_settings *settings,
                                                size_t *held, size_t *peak) {
  return shell::memory(settings, held, peak);
}

PQ_API pq_status pq_sound_level_analyser_push(pq_sound_level_analyser *analyser,
                                              const double *samples, size_t count) {
  return shell::push(analyser, samples, count);
}

PQ_API pq_status pq_sound_level_analyser_finish(pq_sound_level_analyser *analyser,
                                                pq_sound_levels *levels) {
  return shell::finish(analyser, {levels});
}

PQ_API pq_status pq_sound_level_analyser_reset(pq_sound_level_analyser *analyser) {
  return shell::reset(analyser);
}

// Takes the address of the handle, unlike push, finish and reset, so that the caller's own pointer
// is within reach of the shell.
PQ_API pq_status pq_sound_level_analyser_destroy(pq_sound_level_analyser **analyser) {
  return shell::destroy(analyser);
}

}  // extern "C"
