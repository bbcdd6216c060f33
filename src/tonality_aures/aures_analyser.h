// The state behind a pq_tonality_aures_analyser, the engine and where the
// recording stands, and the traits of its engine for core/analyser_shell.h,
// which the analyser and the one-shot export share.
#pragma once

#include "core/analyser_checks.h"
#include "core/window_analyser.h"
#include "psyquant.h"
#include "tonality_aures/aures_engine.h"

struct pq_tonality_aures_analyser : pq::analyser_state {
  pq::aures_engine engine;
};

namespace pq {

using aures_engine_traits =
    window_engine_traits<pq_tonality_aures_analyser, sound_field_use::checked, aures_engine_create,
                         aures_engine_memory, aures_engine_push>;

}  // namespace pq
