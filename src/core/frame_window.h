// Where a stream of half-overlapping frames stands: the samples from the
// start of the next frame on, and the samples seen. The roughness after
// Daniel and Weber and the tonality after Aures cut their streams this way;
// frames are independent windows, so nothing here grows with the stream.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/owned.h"

namespace pq {

template <std::size_t FrameSamples, std::size_t HopSamples>
struct frame_window {
  // A frame's second half is the next frame's first half.
  static_assert(2 * HopSamples == FrameSamples);
  static constexpr std::size_t kFrameSamples = FrameSamples;
  static constexpr std::size_t kHopSamples = HopSamples;

  // `held` samples, always fewer than a frame.
  owned_array<double> pending;
  std::size_t held = 0;
  // Samples pushed since the start of the recording.
  std::uint64_t samples_seen = 0;

  // The pending samples' memory: false when it cannot be had.
  bool allocate() {
    pending = allocate_array<double>(FrameSamples);
    return static_cast<bool>(pending);
  }

  // Forgets the recording; the memory stays.
  void restart() {
    held = 0;
    samples_seen = 0;
  }

  // Frames that `count` more samples complete.
  std::size_t frames_completed_by(std::size_t count) const {
    const std::size_t missing = FrameSamples - held;
    if (count < missing) return 0;
    return (count - missing) / HopSamples + 1;
  }

  // Whether the recording so far holds at least one frame.
  bool long_enough() const { return samples_seen >= FrameSamples; }
};

}  // namespace pq
