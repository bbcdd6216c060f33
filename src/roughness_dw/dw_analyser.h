// The state behind a pq_roughness_dw_analyser: the stream engine and where
// the recording stands.
#pragma once

#include "psyquant.h"
#include "roughness_dw/dw_stream.h"

struct pq_roughness_dw_analyser {
  pq::dw_stream stream;
  // The status of the failure that stopped the recording, or PQ_OK.
  pq_status failure = PQ_OK;
  bool finished = false;
};
