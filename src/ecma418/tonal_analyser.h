// The state behind a pq_ecma_tonal_analyser and the traits of its engine
// for core/analyser_shell.h, which the analyser and the one-shot export
// share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/analyser_checks.h"
#include "ecma418/tonal.h"
#include "ecma418/tonal_engine.h"
#include "psyquant.h"

struct pq_ecma_tonal_analyser : pq::analyser_state {
  pq::owned_tonal_engine engine;
};

namespace pq {

// The caller's buffer of a push or finish: kEcmaTonalValuesPerFrame values
// per frame, value (plane p, band k) of the n-th frame at
// values[n * frame_stride + p * plane_stride + k]. The analyser writes
// records (frame_stride 265, plane_stride 53), the one-shot export planes
// (frame_stride 53, plane_stride 53 times the frame count).
struct tonal_frames {
  double *values;
  std::size_t capacity;
  std::size_t frame_stride;
  std::size_t plane_stride;

  bool null_with_room() const { return values == nullptr && capacity != 0; }
  bool holds(std::uint64_t frames) const { return frames <= capacity / kEcmaTonalValuesPerFrame; }
  tonal_frames after(std::size_t frames) const {
    return {values + frame_stride * frames, capacity - kEcmaTonalValuesPerFrame * frames,
            frame_stride, plane_stride};
  }
  ecma_tonal_frame_sink sink() const { return {values, frame_stride, plane_stride}; }
};

// The frames the engine wrote since `before`, or PQ_ERR_NUMERICAL when one
// of their values is not finite.
inline pq_status tonal_written_since(const ecma_tonal_engine &engine, std::uint64_t before,
                                     std::size_t *written) {
  if (engine.output_non_finite) return PQ_ERR_NUMERICAL;
  *written = static_cast<std::size_t>(engine.frames_written - before);
  return PQ_OK;
}

struct ecma_tonal_engine_traits {
  using Analyser = pq_ecma_tonal_analyser;
  using Output = tonal_frames;
  static constexpr sound_field_use kField = sound_field_use::checked;

  static pq_status create(Analyser &a, const pq_stream_settings &settings) {
    return ecma_tonal_engine_create(a.engine, settings);
  }
  static memory_figures memory(const pq_stream_settings &settings) {
    return ecma_tonal_engine_memory(settings);
  }
  static void reset(Analyser &a) { ecma_tonal_engine_reset(*a.engine); }
  static std::uint64_t push_frames(const Analyser &a, std::size_t count) {
    return ecma_tonal_engine_push_frames(*a.engine, count);
  }
  static std::uint64_t finish_frames(const Analyser &a) {
    return ecma_tonal_engine_finish_frames(*a.engine);
  }
  static bool long_enough(const Analyser &a) {
    return a.engine->input_count >= kEcmaTonalMinSamples;
  }
  static pq_status push(Analyser &a, const double *samples, std::size_t count, const Output &out,
                        std::size_t *written) {
    const std::uint64_t before = a.engine->frames_written;
    const pq_status status = ecma_tonal_engine_push(*a.engine, samples, count, out.sink());
    if (status != PQ_OK) return status;
    return tonal_written_since(*a.engine, before, written);
  }
  static pq_status finish(Analyser &a, const Output &out, std::size_t *written) {
    const std::uint64_t before = a.engine->frames_written;
    const pq_status status = ecma_tonal_engine_finish(*a.engine, out.sink());
    if (status != PQ_OK) return status;
    return tonal_written_since(*a.engine, before, written);
  }
};

}  // namespace pq
