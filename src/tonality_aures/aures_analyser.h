// The state behind a pq_tonality_aures_analyser: the stream engine and where
// the recording stands.
#pragma once

#include "psyquant.h"
#include "tonality_aures/aures_stream.h"

struct pq_tonality_aures_analyser {
  pq::aures_stream stream;
  // The status of the failure that stopped the recording, or PQ_OK.
  pq_status failure = PQ_OK;
  bool finished = false;
};
