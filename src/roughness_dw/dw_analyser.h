// The state behind a pq_roughness_dw_analyser, the engine and where the
// recording stands, and the traits of its engine for core/analyser_shell.h,
// which the analyser and the one-shot export share.
#pragma once

#include "core/analyser_checks.h"
#include "core/window_analyser.h"
#include "psyquant.h"
#include "roughness_dw/dw_engine.h"

struct pq_roughness_dw_analyser : pq::analyser_state {
  pq::dw_engine engine;
};

namespace pq {

using dw_engine_traits = window_engine_traits<pq_roughness_dw_analyser, sound_field_use::ignored,
                                              dw_engine_create, dw_engine_memory, dw_engine_push>;

}  // namespace pq
