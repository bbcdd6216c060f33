// The engine traits of the analysers of the windowed-frame metrics
// (roughness after Daniel and Weber, tonality after Aures), for
// core/analyser_shell.h, and their one-shot exports (core/one_shot.h).
// Their engines cut the stream with a frame_window member `window`
// (core/frame_window.h) and write every frame in the push that completes
// it, so finish writes none.
//
// Analyser is the public state type, with a member `engine`; Create, Memory
// and Push are the family's engine functions:
//   pq_status create(Engine &, const pq_stream_settings &);
//   memory_figures memory(const pq_stream_settings &);
//   pq_status push(Engine &, const double *, std::size_t, double *out,
//                  std::size_t *written);
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/analyser_checks.h"
#include "core/analyser_shell.h"
#include "core/checks.h"
#include "core/one_shot.h"
#include "psyquant.h"

namespace pq {

template <class A, sound_field_use Field, auto Create, auto Memory, auto Push>
struct window_engine_traits {
  using Analyser = A;
  using Output = frame_buffer<1>;
  static constexpr sound_field_use kField = Field;
  static constexpr std::size_t kFrameSamples = decltype(decltype(A::engine)::window)::kFrameSamples;

  static pq_status create(Analyser &a, const pq_stream_settings &settings) {
    return Create(a.engine, settings);
  }
  static memory_figures memory(const pq_stream_settings &settings) { return Memory(settings); }
  static void reset(Analyser &a) { a.engine.window.restart(); }
  static std::uint64_t push_frames(const Analyser &a, std::size_t count) {
    return a.engine.window.frames_completed_by(count);
  }
  static std::uint64_t finish_frames(const Analyser &) { return 0; }
  static bool long_enough(const Analyser &a) { return a.engine.window.long_enough(); }
  static pq_status push(Analyser &a, const double *samples, std::size_t count, const Output &out,
                        std::size_t *written) {
    return Push(a.engine, samples, count, out.values, written);
  }
  static pq_status finish(Analyser &, const Output &, std::size_t *written) {
    *written = 0;
    return PQ_OK;
  }
};

// Their one-shot exports: every pointer first, then the length (FrameCount,
// the export's frame count function) and the sound field where the metric
// has one; the values are staged, since they are written on success only.
template <class E, auto FrameCount>
struct window_one_shot : one_shot_traits<E, frames_report::on_success, true, E::kFrameSamples> {
  static pq_status check_arguments(const one_shot_call<typename E::Output> &call,
                                   std::size_t *due) {
    if (call.out.values == nullptr || call.frames == nullptr || call.signal == nullptr) {
      return PQ_ERR_NULL_POINTER;
    }
    const pq_status count_status = FrameCount(call.count, call.sample_rate, due);
    if (count_status != PQ_OK) return count_status;
    if (E::kField == sound_field_use::checked && !is_valid_sound_field(call.sound_field)) {
      return PQ_ERR_INVALID_SOUND_FIELD;
    }
    return PQ_OK;
  }
};

}  // namespace pq
