// The state behind a pq_tonality_aures_analyser: the engine and where
// the recording stands.
#pragma once

#include "core/analyser_checks.h"
#include "psyquant.h"
#include "tonality_aures/aures_engine.h"

struct pq_tonality_aures_analyser : pq::analyser_state {
  pq::aures_engine engine;
};
