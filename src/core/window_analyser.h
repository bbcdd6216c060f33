// The call rules that the analysers of the windowed-frame metrics share
// (roughness after Daniel and Weber, tonality after Aures): argument checks
// in their order, the failed state, push after finish, capacity refusal with
// nothing consumed, and a chunk with a non-finite sample refused whole.
//
// Analyser is the public state type, with members `stream`, `failure` and
// `finished`; the stream keeps where it stands in a frame_window member
// `window` (core/frame_window.h). Push is the family's stream push:
//   pq_status push(Stream &, const double *, std::size_t, double *out,
//                  std::size_t *written);
#pragma once

#include <cstddef>

#include "core/analyser_checks.h"
#include "psyquant.h"

namespace pq {

template <class Analyser, auto Push>
struct window_analyser_calls {
  static pq_status push_frames(const Analyser *analyser, std::size_t count, std::size_t *frames) {
    return query_frames(analyser, frames, [count](const Analyser &a) {
      return a.stream.window.frames_completed_by(count);
    });
  }

  static pq_status finish_frames(const Analyser *analyser, std::size_t *frames) {
    // Every frame is written by the push that completes it.
    return open_frames_call(analyser, frames);
  }

  static pq_status push(Analyser *analyser, const double *samples, std::size_t count, double *out,
                        std::size_t capacity, std::size_t *frames) {
    const pq_status open = open_frames_push(analyser, frames);
    if (open != PQ_OK) return open;
    if ((samples == nullptr && count != 0) || (out == nullptr && capacity != 0)) {
      return PQ_ERR_NULL_POINTER;
    }
    const std::size_t required = analyser->stream.window.frames_completed_by(count);
    if (capacity < required) {
      *frames = required;
      return PQ_ERR_OUTPUT_TOO_SMALL;
    }
    if (!all_finite(samples, count)) return fail_analyser(*analyser, PQ_ERR_NON_FINITE_INPUT);
    std::size_t written = 0;
    const pq_status status = Push(analyser->stream, samples, count, out, &written);
    if (status != PQ_OK) return fail_analyser(*analyser, status);
    *frames = written;
    return PQ_OK;
  }

  static pq_status finish(Analyser *analyser, double *out, std::size_t capacity,
                          std::size_t *frames) {
    const pq_status open = open_frames_push(analyser, frames);
    if (open != PQ_OK) return open;
    if (out == nullptr && capacity != 0) return PQ_ERR_NULL_POINTER;
    if (!analyser->stream.window.long_enough()) {
      return fail_analyser(*analyser, PQ_ERR_INPUT_TOO_SHORT);
    }
    analyser->finished = true;
    return PQ_OK;
  }

  static pq_status reset(Analyser *analyser) {
    return reset_analyser(analyser, [](Analyser &a) { a.stream.window.restart(); });
  }
};

}  // namespace pq
