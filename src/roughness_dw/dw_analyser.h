// The state behind a pq_roughness_dw_analyser: the stream engine and where
// the recording stands.
#pragma once

#include "core/analyser_checks.h"
#include "psyquant.h"
#include "roughness_dw/dw_stream.h"

struct pq_roughness_dw_analyser : pq::analyser_state {
  pq::dw_stream stream;
};
