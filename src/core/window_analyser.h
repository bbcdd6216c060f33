// The call rules that the analysers of the windowed-frame metrics share
// (roughness after Daniel and Weber, tonality after Aures): argument checks
// in their order, the failed state, push after finish, capacity refusal with
// nothing consumed, and a chunk with a non-finite sample refused whole.
//
// Analyser is the public state type, with members `stream`, `failure` and
// `finished`; Engine supplies the family's stream functions:
//   static std::size_t push_frames(const Stream &, std::size_t count);
//   static pq_status push(Stream &, const double *, std::size_t, double *out,
//                         std::size_t *written);
//   static bool long_enough(const Stream &);
//   static void restart(Stream &);
#pragma once

#include <cstddef>

#include "core/checks.h"
#include "core/owned.h"
#include "psyquant.h"

namespace pq {

inline bool all_samples_finite(const double *samples, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (!is_finite_double(samples[i])) return false;
  }
  return true;
}

template <class Analyser, class Engine>
struct window_analyser_calls {
  static pq_status push_frames(const Analyser *analyser, std::size_t count, std::size_t *frames) {
    if (analyser == nullptr || frames == nullptr) return PQ_ERR_NULL_POINTER;
    *frames = 0;
    if (analyser->failure != PQ_OK) return analyser->failure;
    if (!analyser->finished) *frames = Engine::push_frames(analyser->stream, count);
    return PQ_OK;
  }

  static pq_status finish_frames(const Analyser *analyser, std::size_t *frames) {
    if (analyser == nullptr || frames == nullptr) return PQ_ERR_NULL_POINTER;
    *frames = 0;
    // Every frame is written by the push that completes it.
    return analyser->failure;
  }

  static pq_status push(Analyser *analyser, const double *samples, std::size_t count, double *out,
                        std::size_t capacity, std::size_t *frames) {
    if (analyser == nullptr || frames == nullptr) return PQ_ERR_NULL_POINTER;
    *frames = 0;
    if (analyser->failure != PQ_OK) return analyser->failure;
    if (analyser->finished) return PQ_ERR_INVALID_ARGUMENT;
    if ((samples == nullptr && count != 0) || (out == nullptr && capacity != 0)) {
      return PQ_ERR_NULL_POINTER;
    }
    const std::size_t required = Engine::push_frames(analyser->stream, count);
    if (capacity < required) {
      *frames = required;
      return PQ_ERR_OUTPUT_TOO_SMALL;
    }
    if (!all_samples_finite(samples, count)) {
      analyser->failure = PQ_ERR_NON_FINITE_INPUT;
      return analyser->failure;
    }
    std::size_t written = 0;
    const pq_status status = Engine::push(analyser->stream, samples, count, out, &written);
    if (status != PQ_OK) {
      analyser->failure = status;
      return status;
    }
    *frames = written;
    return PQ_OK;
  }

  static pq_status finish(Analyser *analyser, double *out, std::size_t capacity,
                          std::size_t *frames) {
    if (analyser == nullptr || frames == nullptr) return PQ_ERR_NULL_POINTER;
    *frames = 0;
    if (analyser->failure != PQ_OK) return analyser->failure;
    if (analyser->finished) return PQ_ERR_INVALID_ARGUMENT;
    if (out == nullptr && capacity != 0) return PQ_ERR_NULL_POINTER;
    if (!Engine::long_enough(analyser->stream)) {
      analyser->failure = PQ_ERR_INPUT_TOO_SHORT;
      return analyser->failure;
    }
    analyser->finished = true;
    return PQ_OK;
  }

  static pq_status reset(Analyser *analyser) {
    if (analyser == nullptr) return PQ_ERR_NULL_POINTER;
    Engine::restart(analyser->stream);
    analyser->failure = PQ_OK;
    analyser->finished = false;
    return PQ_OK;
  }

  static pq_status destroy(Analyser **analyser) {
    if (analyser == nullptr) return PQ_OK;
    owned_object<Analyser> released(*analyser);
    *analyser = nullptr;
    return PQ_OK;
  }
};

}  // namespace pq
