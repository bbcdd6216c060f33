// The one-shot exports of the windowed-frame metrics (roughness after
// Daniel and Weber, tonality after Aures): the whole signal through a fresh
// engine without threads, after the export's own argument checks.
#pragma once

#include <cstddef>
#include <cstring>

#include "core/checks.h"
#include "core/owned.h"
#include "psyquant.h"

namespace pq {

// Runs the checked `signal` through an engine made by `build(Engine &)` and
// writes its `frames_due` values to `out` (room checked by the caller).
// The values are staged, so that a failure leaves the caller's buffer
// alone; *frames is set on success only. Push is the family's engine push,
// as in core/window_analyser.h.
template <class Engine, auto Push, class Build>
pq_status run_window_stream_once(const double *signal, std::size_t count, std::size_t frames_due,
                                 Build build, double *out, std::size_t *frames) {
  std::size_t bytes = 0;
  if (!checked_size_mul(frames_due, sizeof(double), &bytes)) return PQ_ERR_SIZE_OVERFLOW;
  owned_array<double> staged = allocate_array<double>(frames_due);
  if (!staged) return PQ_ERR_NO_MEMORY;

  Engine engine;
  pq_status status = build(engine);
  if (status != PQ_OK) return status;
  std::size_t written = 0;
  status = Push(engine, signal, count, staged.get(), &written);
  if (status != PQ_OK) return status;
  if (written != frames_due) return PQ_ERR_NUMERICAL;
  std::memcpy(out, staged.get(), bytes);
  *frames = frames_due;
  return PQ_OK;
}

}  // namespace pq
