// The one-shot contract, written once for every one-shot export: the whole
// signal through the family's engine without threads, pushed and finished
// into a direct or a staged sink, after the export's argument checks. The
// engine is the one of the family's analyser, run through the same traits
// (core/analyser_shell.h), so the one-shot gives the analyser's bits.
//
// The steps, in this order:
//   1. Where `frames` is zeroed first: a null `frames` (PQ_ERR_NULL_POINTER),
//      then *frames = 0.
//   2. O::check_arguments(call, &due): the export's own checks up to the
//      length of the signal, in its documented order, and the frames due
//      (none for a single result).
//   3. Where `frames` tells the count once the length is accepted:
//      *frames = due, left so on every later failure.
//   4. The room: the size of a staged copy (PQ_ERR_SIZE_OVERFLOW), the
//      capacity (PQ_ERR_OUTPUT_TOO_SMALL, with `due` behind `frames`), then
//      O::check_limits where the family has more limits of its lengths.
//   5. The signal: check_signal, then the shortest signal
//      (PQ_ERR_INPUT_TOO_SHORT) where the checks above have not settled it.
//   6. The run: the staged copy, the analyser object (PQ_ERR_NO_MEMORY),
//      create, push and finish, each failure returned as it comes; then the
//      staged copy goes to the caller's buffers and *frames = due.
//
// A family describes its one-shot in a traits type O, derived from
// one_shot_traits, with
//
//   static pq_status check_arguments(const one_shot_call<Out> &, std::size_t *due);
//   static pq_status check_limits(const one_shot_call<Out> &);  // optional
//
// where Out is Engine::Output (framed) or Engine::Result (one result).
#pragma once

#include <cstddef>

#include "core/analyser_checks.h"
#include "core/checks.h"
#include "core/owned.h"
#include "psyquant.h"

namespace pq {

// How a one-shot export reports its frame count behind `frames`.
enum class frames_report {
  none,           // no frame count: one result
  on_success,     // written on success and with PQ_ERR_OUTPUT_TOO_SMALL only
  zeroed,         // 0 first, then as on_success
  once_accepted,  // 0 first, then the count as soon as the length is accepted
};

// Engine: the engine traits of the family's analyser. Staged (framed
// only): the outputs are written on success only, through a copy. Shortest:
// the fewest samples the metric takes.
template <class Engine_, frames_report Frames, bool Staged, std::size_t Shortest>
struct one_shot_traits {
  using Engine = Engine_;
  static constexpr frames_report kFrames = Frames;
  static constexpr bool kStaged = Staged;
  static constexpr std::size_t kShortestSignal = Shortest;
};

// The arguments of a one-shot export.
template <class Out>
struct one_shot_call {
  const double *signal;
  std::size_t count;
  int sample_rate;
  pq_sound_field sound_field;  // 0 where the metric has none
  Out out;                     // the caller's outputs
  std::size_t *frames;         // null where the export reports none
};

// An analyser object larger than this runs on the heap, so that a caller's
// thread with a small stack can call every one-shot export.
inline constexpr std::size_t kLargestStackAnalyser = 16384;

template <class O>
struct one_shot {
  using E = typename O::Engine;
  using Analyser = typename E::Analyser;
  static constexpr bool kFramed = requires { typename E::Output; };

  template <class Out>
  static pq_status run(const one_shot_call<Out> &call) {
    if constexpr (O::kFrames == frames_report::zeroed ||
                  O::kFrames == frames_report::once_accepted) {
      if (call.frames == nullptr) return PQ_ERR_NULL_POINTER;
      *call.frames = 0;
    }
    std::size_t due = 0;
    const pq_status arguments = O::check_arguments(call, &due);
    if (arguments != PQ_OK) return arguments;
    if constexpr (O::kFrames == frames_report::once_accepted) *call.frames = due;
    const pq_status room = check_room(call, due);
    if (room != PQ_OK) return room;
    const pq_status signal_status = check_signal(call.signal, call.count, call.sample_rate);
    if (signal_status != PQ_OK) return signal_status;
    if (call.count < O::kShortestSignal) return PQ_ERR_INPUT_TOO_SHORT;
    if constexpr (kFramed) {
      return run_framed(call, due);
    } else {
      return run_recording(call);
    }
  }

 private:
  template <class Out>
  static pq_status check_room(const one_shot_call<Out> &call, std::size_t due) {
    if constexpr (kFramed) {
      if constexpr (O::kStaged) {
        std::size_t values = 0, bytes = 0;
        if (!checked_size_mul(due, Out::kFrameValues, &values) ||
            !checked_size_mul(values, sizeof(double), &bytes)) {
          return PQ_ERR_SIZE_OVERFLOW;
        }
      }
      if (!call.out.holds(due)) {
        *call.frames = due;
        return PQ_ERR_OUTPUT_TOO_SMALL;
      }
      if constexpr (requires { O::check_limits(call); }) return O::check_limits(call);
      return PQ_OK;
    } else {
      return call.out.fits() ? PQ_OK : PQ_ERR_OUTPUT_TOO_SMALL;
    }
  }

  // Runs `run(Analyser &)` on a fresh analyser object: on the stack, or on
  // the heap when it is large (PQ_ERR_NO_MEMORY when it cannot be had).
  template <class Run>
  static pq_status with_analyser(Run run) {
    if constexpr (sizeof(Analyser) > kLargestStackAnalyser) {
      owned_object<Analyser> made = allocate_object<Analyser>();
      if (!made) return PQ_ERR_NO_MEMORY;
      return run(*made);
    } else {
      Analyser made{};
      return run(made);
    }
  }

  template <class Out>
  static pq_status run_framed(const one_shot_call<Out> &call, std::size_t due) {
    owned_array<double> staging;
    Out sink = call.out;
    if constexpr (O::kStaged) {
      staging = allocate_array<double>(due * Out::kFrameValues);
      if (!staging) return PQ_ERR_NO_MEMORY;
      sink = Out::over(staging.get(), due);
    }
    const pq_status status = with_analyser([&](Analyser &a) {
      pq_status step = E::create(a, one_shot_settings(call.sound_field));
      if (step != PQ_OK) return step;
      std::size_t pushed = 0, finished = 0;
      step = E::push(a, call.signal, call.count, sink, &pushed);
      if (step != PQ_OK) return step;
      step = E::finish(a, sink.after(pushed), &finished);
      if (step != PQ_OK) return step;
      return pushed + finished == due ? PQ_OK : PQ_ERR_NUMERICAL;
    });
    if (status != PQ_OK) return status;
    if constexpr (O::kStaged) call.out.copy_from(sink, due);
    *call.frames = due;
    return PQ_OK;
  }

  template <class Out>
  static pq_status run_recording(const one_shot_call<Out> &call) {
    return with_analyser([&](Analyser &a) {
      const pq_status created = E::create(a, one_shot_settings(call.sound_field));
      if (created != PQ_OK) return created;
      const pq_status pushed = E::push(a, call.signal, call.count);
      if (pushed != PQ_OK) return pushed;
      return E::finish(a, call.out);
    });
  }
};

}  // namespace pq
