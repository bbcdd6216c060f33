// Helpers of the Aures tonality stage tests: a workspace made ready for
// use, and constructed level spectra.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "tonality_aures/aures_constants.h"
#include "tonality_aures/aures_workspace.h"
#include "tonality_aures/frame_spectrum.h"

namespace aures_test {

class Workspace {
 public:
  Workspace() { ok_ = pq::aures_workspace_create(ws_) == PQ_OK; }
  Workspace(const Workspace &) = delete;
  Workspace &operator=(const Workspace &) = delete;

  bool ok() const { return ok_; }
  pq::aures_workspace *get() { return &ws_; }
  pq::aures_workspace *operator->() { return &ws_; }

  // A flat level spectrum (all 12000 bins) at `floor_db`.
  void flat_levels(double floor_db) {
    for (std::size_t l = 0; l < pq::kAuresFrameSamples; ++l) ws_.level_spectrum[l] = floor_db;
  }

  // Builds the frame arrays from the level spectrum as a frame would.
  void build_bins() { ASSERT_EQ(pq::build_bin_arrays(&ws_), PQ_OK); }

 private:
  pq::aures_workspace ws_{};
  bool ok_ = false;
};

}  // namespace aures_test
