// The state behind a pq_ecma_roughness_analyser and the traits of its
// engine for core/analyser_shell.h, which the analyser and the one-shot
// export share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/analyser_checks.h"
#include "core/analyser_shell.h"
#include "core/constants.h"
#include "ecma418/roughness_engine.h"
#include "psyquant.h"

// The engine is a direct member, so it lives exactly as long as the analyser.
struct pq_ecma_roughness_analyser : pq::analyser_state {
  pq::ecma_roughness_engine engine;
};

namespace pq {

// Holds no state of its own: the shell is written against these static names, and the calls that
// work on a stream pass on the analyser's engine member.
struct ecma_roughness_engine_traits {
  using Analyser = pq_ecma_roughness_analyser;
  using Output = frame_buffer<kEcmaBands>;
  static constexpr sound_field_use kField = sound_field_use::checked;

  static pq_status create(Analyser &a, const pq_stream_settings &settings) {
    return ecma_roughness_engine_create(a.engine, settings);
  }
  static memory_figures memory(const pq_stream_settings &settings) {
    return ecma_roughness_engine_memory(settings);
  }
  static void reset(Analyser &a) { ecma_roughness_engine_reset(a.engine); }
  // Counted in 64 bits, while the C functions report frames as size_t.
  static std::uint64_t push_frames(const Analyser &a, std::size_t count) {
    return ecma_roughness_engine_push_frames(a.engine, count);
  }
  static std::uint64_t finish_frames(const Analyser &a) {
    return ecma_roughness_engine_finish_frames(a.engine);
  }
  // Judged by the samples recorded so far: 15359 are too few, 15360 (16 hops of 960) are enough.
  static bool long_enough(const Analyser &a) {
    return a.engine.progress.recorded >= kEcmaRoughnessMinSamples;
  }
  // Only out.values goes on to the engine, which never sees the capacity, so room for the frames
  // must be settled before this call; finish below relies on the same.
  static pq_status push(Analyser &a, const double *samples, std::size_t count, const Output &out,
                        std::size_t *written) {
    return ecma_roughness_engine_push(a.engine, samples, count, out.values, written);
  }
  static pq_status finish(Analyser &a, const Output &out, std::size_t *written) {
    return ecma_roughness_engine_finish(a.engine, out.values, written);
  }
};

}  // namespace pq
