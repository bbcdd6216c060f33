// The state behind a pq_roughness_dw_analyser: the engine and where
// the recording stands.
#pragma once

#include "core/analyser_checks.h"
#include "psyquant.h"
#include "roughness_dw/dw_engine.h"

struct pq_roughness_dw_analyser : pq::analyser_state {
  pq::dw_engine engine;
};
