// The one-shot contract of the ECMA-418-2 exports (core/one_shot.h):
// `frames` first, then the sample rate, the sound field, the output buffer
// and the length (FrameCount, the export's frame count function); the frame
// count is told as soon as the length is accepted, and the frames go
// straight into the caller's buffer.
#pragma once

#include <cstddef>

#include "core/checks.h"
#include "core/constants.h"
#include "core/one_shot.h"
#include "psyquant.h"

namespace pq {

template <class E, auto FrameCount, std::size_t Shortest>
struct ecma_one_shot : one_shot_traits<E, frames_report::once_accepted, false, Shortest> {
  static pq_status check_arguments(const one_shot_call<typename E::Output> &call,
                                   std::size_t *due) {
    if (call.sample_rate != kSampleRate) return PQ_ERR_INVALID_SAMPLE_RATE;
    if (!is_valid_sound_field(call.sound_field)) return PQ_ERR_INVALID_SOUND_FIELD;
    if (call.out.values == nullptr) return PQ_ERR_NULL_POINTER;
    return FrameCount(call.count, call.sample_rate, due);
  }
};

}  // namespace pq
