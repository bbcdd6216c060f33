// The seven streaming analysers behind one table, for the checks that every
// one of them must pass: each row adapts an analyser's exports to one shape.
//
// An output is one array of `values_per_frame` doubles per frame. For the
// time-varying loudness a frame is its total followed, in a second region of
// the same array, by its 240-value pattern: the n-th of `capacity` frames
// has its total at [n] and its pattern at [capacity + 240 n]. The analysers
// of a whole recording (sound level, stationary loudness) write one record
// at finish and none at push.
//
// The short forms of push and finish take room for `frames` frames in every
// buffer but one, `buffer`, which is one value short: the time-varying
// loudness has two buffers (0 the totals, 1 the patterns), the others one.
#pragma once

#include <cstddef>
#include <cstring>

#include "psyquant.h"
#include "stream_settings.h"

namespace pq_analysers {

struct Kind {
  const char *name;
  std::size_t values_per_frame;
  std::size_t shortest;  // samples of the shortest recording
  bool has_sound_field;
  bool writes_frames;  // framed (push and finish write frames), else one record at finish
  pq_status (*create)(const pq_stream_settings *settings, void **analyser);
  // Frames a push of `count` samples, or the finish, will write; null for
  // the analysers of a whole recording.
  pq_status (*push_frames)(const void *analyser, std::size_t count, std::size_t *frames);
  pq_status (*finish_frames)(const void *analyser, std::size_t *frames);
  pq_status (*push)(void *analyser, const double *samples, std::size_t count, double *out,
                    std::size_t capacity, std::size_t *frames);
  pq_status (*finish)(void *analyser, double *out, std::size_t capacity, std::size_t *frames);
  pq_status (*reset)(void *analyser);
  pq_status (*destroy)(void **analyser);
  pq_status (*memory)(const pq_stream_settings *settings, std::size_t *held, std::size_t *peak);
  // Framed analysers only: the buffers of a push and their short forms.
  std::size_t buffers = 0;
  pq_status (*push_short)(void *analyser, const double *samples, std::size_t count, double *out,
                          std::size_t frames, std::size_t buffer, std::size_t *written) = nullptr;
  pq_status (*finish_short)(void *analyser, double *out, std::size_t frames, std::size_t buffer,
                            std::size_t *written) = nullptr;
  // Frames final before the recording is long enough to finish (the ECMA
  // roughness's follow its blocks).
  bool early_frames = false;
};

// An analyser of frames whose push and finish take one buffer of `Values`
// doubles per frame; the table's capacities count frames.
template <class A, std::size_t Values, auto Create, auto Push, auto Finish, auto Reset,
          auto Destroy>
struct framed_rows {
  static pq_status create(const pq_stream_settings *s, void **a) {
    if (a == nullptr) return Create(s, nullptr);
    // What the caller's pointer held: create must set it to null on failure.
    A *made = static_cast<A *>(*a);
    const pq_status status = Create(s, &made);
    *a = made;
    return status;
  }
  static pq_status push(void *a, const double *x, std::size_t n, double *out, std::size_t cap,
                        std::size_t *frames) {
    return Push(static_cast<A *>(a), x, n, out, Values * cap, frames);
  }
  static pq_status finish(void *a, double *out, std::size_t cap, std::size_t *frames) {
    return Finish(static_cast<A *>(a), out, Values * cap, frames);
  }
  static pq_status push_short(void *a, const double *x, std::size_t n, double *out, std::size_t cap,
                              std::size_t, std::size_t *frames) {
    return Push(static_cast<A *>(a), x, n, out, Values * cap - 1, frames);
  }
  static pq_status finish_short(void *a, double *out, std::size_t cap, std::size_t,
                                std::size_t *frames) {
    return Finish(static_cast<A *>(a), out, Values * cap - 1, frames);
  }
  static pq_status reset(void *a) { return Reset(static_cast<A *>(a)); }
  template <auto PushFrames>
  static pq_status push_frames(const void *a, std::size_t n, std::size_t *frames) {
    return PushFrames(static_cast<const A *>(a), n, frames);
  }
  template <auto FinishFrames>
  static pq_status finish_frames(const void *a, std::size_t *frames) {
    return FinishFrames(static_cast<const A *>(a), frames);
  }
  static pq_status destroy(void **a) {
    if (a == nullptr) return Destroy(nullptr);
    A *typed = static_cast<A *>(*a);
    const pq_status status = Destroy(&typed);
    *a = typed;
    return status;
  }
};

inline pq_status loudness_time_push(void *a, const double *x, std::size_t n, double *out,
                                    std::size_t cap, std::size_t *frames) {
  return pq_loudness_time_analyser_push(static_cast<pq_loudness_time_analyser *>(a), x, n, out, cap,
                                        out == nullptr ? nullptr : out + cap, 240 * cap, frames);
}
inline pq_status loudness_time_finish(void *a, double *out, std::size_t cap, std::size_t *frames) {
  return pq_loudness_time_analyser_finish(static_cast<pq_loudness_time_analyser *>(a), out, cap,
                                          out == nullptr ? nullptr : out + cap, 240 * cap, frames);
}

inline pq_status loudness_time_push_short(void *a, const double *x, std::size_t n, double *out,
                                          std::size_t cap, std::size_t buffer,
                                          std::size_t *frames) {
  return pq_loudness_time_analyser_push(static_cast<pq_loudness_time_analyser *>(a), x, n, out,
                                        cap - (buffer == 0), out + cap, 240 * cap - (buffer == 1),
                                        frames);
}
inline pq_status loudness_time_finish_short(void *a, double *out, std::size_t cap,
                                            std::size_t buffer, std::size_t *frames) {
  return pq_loudness_time_analyser_finish(static_cast<pq_loudness_time_analyser *>(a), out,
                                          cap - (buffer == 0), out + cap, 240 * cap - (buffer == 1),
                                          frames);
}

inline pq_status sound_level_push(void *a, const double *x, std::size_t n, double *, std::size_t,
                                  std::size_t *frames) {
  *frames = 0;
  return pq_sound_level_analyser_push(static_cast<pq_sound_level_analyser *>(a), x, n);
}
inline pq_status sound_level_finish(void *a, double *out, std::size_t cap, std::size_t *frames) {
  *frames = 0;
  if (cap < 1) return PQ_ERR_OUTPUT_TOO_SMALL;
  // What the buffer held goes in, and comes back whatever the status: a
  // failed finish must leave it as it was.
  pq_sound_levels levels{out[0], out[1], out[2], out[3], out[4], out[5]};
  const pq_status status =
      pq_sound_level_analyser_finish(static_cast<pq_sound_level_analyser *>(a), &levels);
  const double values[6] = {levels.lzeq,   levels.laeq,   levels.lceq,
                            levels.lafmax, levels.lasmax, levels.lzpeak};
  std::memcpy(out, values, sizeof values);
  if (status == PQ_OK) *frames = 1;
  return status;
}

inline pq_status stationary_push(void *a, const double *x, std::size_t n, double *, std::size_t,
                                 std::size_t *frames) {
  *frames = 0;
  return pq_loudness_stationary_analyser_push(static_cast<pq_loudness_stationary_analyser *>(a), x,
                                              n);
}
inline pq_status stationary_finish(void *a, double *out, std::size_t cap, std::size_t *frames) {
  *frames = 0;
  if (cap < 1) return PQ_ERR_OUTPUT_TOO_SMALL;
  const pq_status status = pq_loudness_stationary_analyser_finish(
      static_cast<pq_loudness_stationary_analyser *>(a), out, out + 1, 240);
  if (status == PQ_OK) *frames = 1;
  return status;
}

using sound_level_rows =
    framed_rows<pq_sound_level_analyser, 6, pq_sound_level_analyser_create, nullptr, nullptr,
                pq_sound_level_analyser_reset, pq_sound_level_analyser_destroy>;
using stationary_rows =
    framed_rows<pq_loudness_stationary_analyser, 241, pq_loudness_stationary_analyser_create,
                nullptr, nullptr, pq_loudness_stationary_analyser_reset,
                pq_loudness_stationary_analyser_destroy>;
using loudness_time_rows =
    framed_rows<pq_loudness_time_analyser, 241, pq_loudness_time_analyser_create, nullptr, nullptr,
                pq_loudness_time_analyser_reset, pq_loudness_time_analyser_destroy>;
using dw_rows = framed_rows<pq_roughness_dw_analyser, 1, pq_roughness_dw_analyser_create,
                            pq_roughness_dw_analyser_push, pq_roughness_dw_analyser_finish,
                            pq_roughness_dw_analyser_reset, pq_roughness_dw_analyser_destroy>;
using aures_rows =
    framed_rows<pq_tonality_aures_analyser, 1, pq_tonality_aures_analyser_create,
                pq_tonality_aures_analyser_push, pq_tonality_aures_analyser_finish,
                pq_tonality_aures_analyser_reset, pq_tonality_aures_analyser_destroy>;
using ecma_tonal_rows = framed_rows<pq_ecma_tonal_analyser, 265, pq_ecma_tonal_analyser_create,
                                    pq_ecma_tonal_analyser_push, pq_ecma_tonal_analyser_finish,
                                    pq_ecma_tonal_analyser_reset, pq_ecma_tonal_analyser_destroy>;
using ecma_roughness_rows =
    framed_rows<pq_ecma_roughness_analyser, 53, pq_ecma_roughness_analyser_create,
                pq_ecma_roughness_analyser_push, pq_ecma_roughness_analyser_finish,
                pq_ecma_roughness_analyser_reset, pq_ecma_roughness_analyser_destroy>;

inline const Kind kKinds[] = {
    {"sound_level", 6, 1, false, false, sound_level_rows::create, nullptr, nullptr,
     sound_level_push, sound_level_finish, sound_level_rows::reset, sound_level_rows::destroy,
     pq_sound_level_analyser_memory},
    {"loudness_stationary", 241, 256, true, false, stationary_rows::create, nullptr, nullptr,
     stationary_push, stationary_finish, stationary_rows::reset, stationary_rows::destroy,
     pq_loudness_stationary_analyser_memory},
    {"loudness_time", 241, 1, true, true, loudness_time_rows::create,
     loudness_time_rows::push_frames<pq_loudness_time_analyser_push_frames>,
     loudness_time_rows::finish_frames<pq_loudness_time_analyser_finish_frames>, loudness_time_push,
     loudness_time_finish, loudness_time_rows::reset, loudness_time_rows::destroy,
     pq_loudness_time_analyser_memory, 2, loudness_time_push_short, loudness_time_finish_short},
    {"roughness_dw", 1, 9600, false, true, dw_rows::create,
     dw_rows::push_frames<pq_roughness_dw_analyser_push_frames>,
     dw_rows::finish_frames<pq_roughness_dw_analyser_finish_frames>, dw_rows::push, dw_rows::finish,
     dw_rows::reset, dw_rows::destroy, pq_roughness_dw_analyser_memory, 1, dw_rows::push_short,
     dw_rows::finish_short},
    {"tonality_aures", 1, 12000, true, true, aures_rows::create,
     aures_rows::push_frames<pq_tonality_aures_analyser_push_frames>,
     aures_rows::finish_frames<pq_tonality_aures_analyser_finish_frames>, aures_rows::push,
     aures_rows::finish, aures_rows::reset, aures_rows::destroy, pq_tonality_aures_analyser_memory,
     1, aures_rows::push_short, aures_rows::finish_short},
    {"ecma_tonal", 265, 14592, true, true, ecma_tonal_rows::create,
     ecma_tonal_rows::push_frames<pq_ecma_tonal_analyser_push_frames>,
     ecma_tonal_rows::finish_frames<pq_ecma_tonal_analyser_finish_frames>, ecma_tonal_rows::push,
     ecma_tonal_rows::finish, ecma_tonal_rows::reset, ecma_tonal_rows::destroy,
     pq_ecma_tonal_analyser_memory, 1, ecma_tonal_rows::push_short, ecma_tonal_rows::finish_short},
    {"ecma_roughness", 53, 15360, true, true, ecma_roughness_rows::create,
     ecma_roughness_rows::push_frames<pq_ecma_roughness_analyser_push_frames>,
     ecma_roughness_rows::finish_frames<pq_ecma_roughness_analyser_finish_frames>,
     ecma_roughness_rows::push, ecma_roughness_rows::finish, ecma_roughness_rows::reset,
     ecma_roughness_rows::destroy, pq_ecma_roughness_analyser_memory, 1,
     ecma_roughness_rows::push_short, ecma_roughness_rows::finish_short, true},
};

}  // namespace pq_analysers
