// The state behind a pq_loudness_time_analyser and the traits of its engine
// for core/analyser_shell.h, which the analyser and the one-shot export
// share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/analyser_checks.h"
#include "core/checks.h"
#include "core/owned.h"
#include "core/workers.h"
#include "loudness/loudness_time_engine.h"
#include "loudness/pooled_analyser.h"
#include "psyquant.h"

struct pq_loudness_time_analyser : pq::analyser_state {
  pq::time_loudness_engine engine;
  pq::time_loudness_slice slice;
  pq::owned_object<pq::worker_pool> pool;  // null without threads
};

namespace pq {

// The two buffers of a push or finish: totals, and patterns of 240 values.
struct loudness_frames {
  static constexpr std::size_t kFrameValues = kPatternPoints + 1;  // total, pattern

  double *loudness;
  std::size_t loudness_capacity;
  double *specific;
  std::size_t specific_capacity;

  bool null_with_room() const {
    return (loudness == nullptr && loudness_capacity != 0) ||
           (specific == nullptr && specific_capacity != 0);
  }
  bool holds(std::uint64_t frames) const {
    std::size_t pattern_values = 0;
    return loudness_capacity >= frames &&
           checked_size_mul(static_cast<std::size_t>(frames), kPatternPoints, &pattern_values) &&
           specific_capacity >= pattern_values;
  }
  loudness_frames after(std::size_t frames) const {
    return {loudness + frames, loudness_capacity - frames, specific + kPatternPoints * frames,
            specific_capacity - kPatternPoints * frames};
  }

  // `frames` frames laid out in `values`, their totals followed by their
  // patterns, and their copy out of such a buffer.
  static loudness_frames over(double *values, std::size_t frames) {
    return {values, frames, values + frames, kPatternPoints * frames};
  }
  void copy_from(const loudness_frames &staged, std::size_t frames) const {
    std::memcpy(loudness, staged.loudness, frames * sizeof(double));
    std::memcpy(specific, staged.specific, kPatternPoints * frames * sizeof(double));
  }
};

struct time_engine_traits
    : pooled_analyser_traits<pq_loudness_time_analyser, time_loudness_engine_create> {
  using Output = loudness_frames;

  static void reset(Analyser &a) { time_loudness_engine_reset(a.engine); }
  static std::uint64_t push_frames(const Analyser &a, std::size_t count) {
    return time_loudness_engine_push_frames(a.engine, count);
  }
  // Every frame is written by the push that reaches its instant.
  static std::uint64_t finish_frames(const Analyser &) { return 0; }
  static bool long_enough(const Analyser &a) { return a.engine.samples != 0; }
  static pq_status push(Analyser &a, const double *samples, std::size_t count, const Output &out,
                        std::size_t *written) {
    const std::size_t due = time_loudness_engine_push_frames(a.engine, count);
    const pq_status status = time_loudness_engine_push(a.engine, a.slice, a.pool.get(), samples,
                                                       count, out.loudness, out.specific);
    if (status != PQ_OK) return status;
    *written = due;
    return PQ_OK;
  }
  static pq_status finish(Analyser &, const Output &, std::size_t *written) {
    *written = 0;
    return PQ_OK;
  }
};

}  // namespace pq
