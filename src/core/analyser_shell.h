// The analyser contract, written once for every analyser: the order of
// the checks of each call, the failed state, the refusal of a too-small
// buffer with nothing consumed, a chunk with a non-finite sample refused
// whole, push after finish, reset and destroy (the streaming conventions of
// psyquant.h).
//
// A family describes its engine in a small traits type E:
//
//   using Analyser = ...;  // the public state type, from analyser_state
//   static constexpr sound_field_use kField;
//   static pq_status create(Analyser &, const pq_stream_settings &);
//   static memory_figures memory(const pq_stream_settings &);  // the engine's heap
//   static void reset(Analyser &);
//   static bool long_enough(const Analyser &);
//
// A framed analyser (analyser_shell) writes frames as they become final:
//
//   using Output = ...;    // the caller's buffers of a push or finish, with
//                          //   bool null_with_room() const;
//                          //   bool holds(std::uint64_t frames) const;
//                          //   Output after(std::size_t frames) const;  // past them
//   static std::uint64_t push_frames(const Analyser &, std::size_t count);
//   static std::uint64_t finish_frames(const Analyser &);
//   static pq_status push(Analyser &, const double *, std::size_t,
//                         const Output &, std::size_t *written);
//   static pq_status finish(Analyser &, const Output &, std::size_t *written);
//
// An analyser of the whole recording (recording_shell) gives one result,
// from its finish call:
//
//   using Result = ...;    // the caller's outputs of finish, with
//                          //   bool missing() const;  // a required pointer is null
//                          //   bool fits() const;     // the capacities are right
//   static pq_status push(Analyser &, const double *, std::size_t);
//   static pq_status finish(Analyser &, const Result &);
//
// The engine's push and finish see only checked arguments: finite samples
// and buffers that hold every frame due. A call refused for a null analyser
// writes nothing, not even `frames`: nothing is written by a call that
// fails at its first check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/analyser_checks.h"
#include "core/checks.h"
#include "core/owned.h"
#include "psyquant.h"

namespace pq {

// One buffer of `Values` doubles per frame.
template <std::size_t Values>
struct frame_buffer {
  double *values;
  std::size_t capacity;

  static constexpr std::size_t kFrameValues = Values;

  bool null_with_room() const { return values == nullptr && capacity != 0; }
  bool holds(std::uint64_t frames) const { return frames <= capacity / Values; }
  frame_buffer after(std::size_t frames) const {
    return {values + Values * frames, capacity - Values * frames};
  }

  // `frames` frames laid out in `values`, and their copy out of such a
  // buffer.
  static frame_buffer over(double *values, std::size_t frames) { return {values, Values * frames}; }
  void copy_from(const frame_buffer &staged, std::size_t frames) const {
    std::memcpy(values, staged.values, Values * frames * sizeof(double));
  }
};

// The calls every analyser shares: create, the memory query, reset and
// destroy, and the state tests and the failed state behind push and finish.
template <class E>
struct analyser_life {
  using Analyser = typename E::Analyser;

  // A null `analyser` first (PQ_ERR_NULL_POINTER), then *analyser is null
  // until success, then the settings, the object (PQ_ERR_NO_MEMORY) and the
  // engine, whose failure releases the object and is returned.
  static pq_status create(const pq_stream_settings *settings, Analyser **analyser) {
    if (analyser == nullptr) return PQ_ERR_NULL_POINTER;
    *analyser = nullptr;
    const pq_status settings_status = check_stream_settings(settings, E::kField);
    if (settings_status != PQ_OK) return settings_status;
    owned_object<Analyser> made = allocate_object<Analyser>();
    if (!made) return PQ_ERR_NO_MEMORY;
    const pq_status status = E::create(*made, *settings);
    if (status != PQ_OK) return status;
    *analyser = made.release();
    return PQ_OK;
  }

  // A null `held` or `peak` (PQ_ERR_NULL_POINTER), then the settings as
  // create tests them; the figures are the analyser object itself plus what
  // the engine's create and calls allocate.
  static pq_status memory(const pq_stream_settings *settings, std::size_t *held,
                          std::size_t *peak) {
    if (held == nullptr || peak == nullptr) return PQ_ERR_NULL_POINTER;
    const pq_status settings_status = check_stream_settings(settings, E::kField);
    if (settings_status != PQ_OK) return settings_status;
    const memory_figures figures = E::memory(*settings);
    *held = sizeof(Analyser) + figures.held;
    *peak = sizeof(Analyser) + figures.peak;
    return PQ_OK;
  }

  // Forgets the recording and any failure, keeping the settings and the
  // memory.
  static pq_status reset(Analyser *analyser) {
    if (analyser == nullptr) return PQ_ERR_NULL_POINTER;
    E::reset(*analyser);
    analyser->failure = PQ_OK;
    analyser->finished = false;
    return PQ_OK;
  }

  // A null pointer or a null *analyser is accepted.
  static pq_status destroy(Analyser **analyser) {
    if (analyser == nullptr || *analyser == nullptr) return PQ_OK;
    owned_object<Analyser> released(*analyser);
    *analyser = nullptr;
    return PQ_OK;
  }

 protected:
  // Puts the analyser into the failed state and returns `status`.
  static pq_status fail(Analyser &analyser, pq_status status) {
    analyser.failure = status;
    return status;
  }

  // The state tests of a push or finish: an earlier failure, then a call
  // after finish (PQ_ERR_INVALID_ARGUMENT until reset).
  static pq_status recording_open(const Analyser &analyser) {
    if (analyser.failure != PQ_OK) return analyser.failure;
    if (analyser.finished) return PQ_ERR_INVALID_ARGUMENT;
    return PQ_OK;
  }
};

template <class E>
struct analyser_shell : analyser_life<E> {
  using Analyser = typename E::Analyser;
  using Output = typename E::Output;

  static pq_status push_frames(const Analyser *analyser, std::size_t count, std::size_t *frames) {
    const pq_status open = open_query(analyser, frames);
    if (open != PQ_OK || analyser->finished) return open;
    *frames = static_cast<std::size_t>(E::push_frames(*analyser, count));
    return PQ_OK;
  }

  static pq_status finish_frames(const Analyser *analyser, std::size_t *frames) {
    const pq_status open = open_query(analyser, frames);
    if (open != PQ_OK || analyser->finished) return open;
    *frames = static_cast<std::size_t>(E::finish_frames(*analyser));
    return PQ_OK;
  }

  static pq_status push(Analyser *analyser, const double *samples, std::size_t count,
                        const Output &out, std::size_t *frames) {
    const pq_status open = open_call(analyser, frames);
    if (open != PQ_OK) return open;
    if ((samples == nullptr && count != 0) || out.null_with_room()) return PQ_ERR_NULL_POINTER;
    const pq_status room = check_room(out, E::push_frames(*analyser, count), frames);
    if (room != PQ_OK) return room;
    if (!all_finite(samples, count)) return life::fail(*analyser, PQ_ERR_NON_FINITE_INPUT);
    std::size_t written = 0;
    const pq_status status = E::push(*analyser, samples, count, out, &written);
    if (status != PQ_OK) return life::fail(*analyser, status);
    *frames = written;
    return PQ_OK;
  }

  // The capacity comes before the length of the recording, as it comes
  // before the samples in a push: a too-small buffer is refused with
  // nothing changed. A recording too short has no frames due, so the order
  // shows only in which check a reader meets first.
  static pq_status finish(Analyser *analyser, const Output &out, std::size_t *frames) {
    const pq_status open = open_call(analyser, frames);
    if (open != PQ_OK) return open;
    if (out.null_with_room()) return PQ_ERR_NULL_POINTER;
    const pq_status room = check_room(out, E::finish_frames(*analyser), frames);
    if (room != PQ_OK) return room;
    if (!E::long_enough(*analyser)) return life::fail(*analyser, PQ_ERR_INPUT_TOO_SHORT);
    analyser->finished = true;
    std::size_t written = 0;
    const pq_status status = E::finish(*analyser, out, &written);
    if (status != PQ_OK) return life::fail(*analyser, status);
    *frames = written;
    return PQ_OK;
  }

 private:
  using life = analyser_life<E>;

  // The opening of a frame query: a null analyser or a null `frames`
  // (PQ_ERR_NULL_POINTER), then *frames = 0, then an earlier failure; after
  // finish no frames are due.
  static pq_status open_query(const Analyser *analyser, std::size_t *frames) {
    if (analyser == nullptr || frames == nullptr) return PQ_ERR_NULL_POINTER;
    *frames = 0;
    return analyser->failure;
  }

  // The opening of a push or finish: as a query's, then a call after
  // finish.
  static pq_status open_call(const Analyser *analyser, std::size_t *frames) {
    if (analyser == nullptr || frames == nullptr) return PQ_ERR_NULL_POINTER;
    *frames = 0;
    return life::recording_open(*analyser);
  }

  static pq_status check_room(const Output &out, std::uint64_t due, std::size_t *frames) {
    if (out.holds(due)) return PQ_OK;
    *frames = static_cast<std::size_t>(due);
    return PQ_ERR_OUTPUT_TOO_SMALL;
  }
};

template <class E>
struct recording_shell : analyser_life<E> {
  using Analyser = typename E::Analyser;
  using Result = typename E::Result;

  static pq_status push(Analyser *analyser, const double *samples, std::size_t count) {
    if (analyser == nullptr) return PQ_ERR_NULL_POINTER;
    const pq_status open = life::recording_open(*analyser);
    if (open != PQ_OK) return open;
    if (samples == nullptr && count != 0) return PQ_ERR_NULL_POINTER;
    if (!all_finite(samples, count)) return life::fail(*analyser, PQ_ERR_NON_FINITE_INPUT);
    const pq_status status = E::push(*analyser, samples, count);
    if (status != PQ_OK) return life::fail(*analyser, status);
    return PQ_OK;
  }

  // A required output pointer is checked with the analyser, as `frames` is
  // in a framed finish; the capacities come after the state of the
  // recording, as a push's buffers do. A refused output consumes nothing
  // and leaves the analyser as it was.
  static pq_status finish(Analyser *analyser, const Result &result) {
    if (analyser == nullptr || result.missing()) return PQ_ERR_NULL_POINTER;
    const pq_status open = life::recording_open(*analyser);
    if (open != PQ_OK) return open;
    if (!result.fits()) return PQ_ERR_OUTPUT_TOO_SMALL;
    if (!E::long_enough(*analyser)) return life::fail(*analyser, PQ_ERR_INPUT_TOO_SHORT);
    analyser->finished = true;
    const pq_status status = E::finish(*analyser, result);
    if (status != PQ_OK) return life::fail(*analyser, status);
    return PQ_OK;
  }

 private:
  using life = analyser_life<E>;
};

}  // namespace pq
