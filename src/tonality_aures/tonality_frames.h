// The frame analysis behind pq_tonality_aures.
#pragma once

#include <cstddef>

#include "psyquant.h"

namespace pq {

// Tonality of every frame of `count` samples (12000 <= count <= 2^31 - 1)
// into `result`, which holds one value per frame. Returns the frame count,
// or AURES_ERR_MEMORY, AURES_ERR_PLAN, AURES_ERR_LOUDNESS or
// AURES_ERR_NUMERICAL; `result` is complete only on success.
int aures_tonality_frames(const double *signal, std::size_t count, pq_sound_field sound_field,
                          double *result);

// Public status of a result of aures_tonality_frames that should have been
// `frames`: PQ_OK, PQ_ERR_NO_MEMORY for the two resource failures
// (working memory or a transform, and the plan), PQ_ERR_NUMERICAL otherwise.
pq_status aures_status_of_result(int rc, std::size_t frames);

}  // namespace pq
