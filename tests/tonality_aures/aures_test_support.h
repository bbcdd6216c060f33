// Helpers of the Aures tonality stage tests: a workspace made ready for
// use, constructed level spectra, and the spectrum of a steady tone.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "test_signals.h"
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

  // Analyses one frame of a 1 kHz tone of 70 dB over a low noise floor
  // (white noise of 0 dB): a steady tone centred on bin 250.
  void analyse_steady_tone() {
    std::vector<double> frame = pq_test::sine(1000.0, 70.0, pq::kAuresFrameSamples);
    const std::vector<double> noise = pq_test::white_noise(0.0, pq::kAuresFrameSamples, 3);
    for (std::size_t i = 0; i < pq::kAuresFrameSamples; ++i) frame[i] += noise[i];
    ASSERT_EQ(pq::analyse_frame_spectrum(&ws_, frame.data()), PQ_OK);
  }

  // Builds the frame arrays from the level spectrum as a frame would.
  void build_bins() { ASSERT_EQ(pq::build_bin_arrays(&ws_), PQ_OK); }

 private:
  pq::aures_workspace ws_{};
  bool ok_ = false;
};

}  // namespace aures_test
