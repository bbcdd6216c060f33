// Runs one library call again and again, refusing each of its heap
// allocations in turn, and checks what the call does about it: the status
// it returns, that it frees everything it obtained, and what it leaves in
// the caller's outputs.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <functional>
#include <vector>

#include "allocation_probe.h"
#include "guarded_buffer.h"
#include "psyquant.h"

namespace pq_reliability {

// What a call must do when an allocation is refused.
struct FailureRules {
  // Status when the refused allocation was made inside an FFT transform
  // (pocketfft allocates scratch per transform); any other refusal is a
  // failed allocation of the call itself and gives PQ_ERR_NO_MEMORY.
  pq_status transform_failure_status = PQ_ERR_NO_MEMORY;
  // The frame count expected after the failure, or kFramesUnwritten.
  std::size_t frames_after_failure = kFramesUnwritten;
  // Whether the outputs may hold partial results after a failure.
  bool partial_output_allowed = false;
};

// A call writes into `outputs` and `*frames` and returns its status.
using GuardedCall = std::function<pq_status(std::size_t *frames)>;

// Requests refused in turn: every request made outside FFT transforms, and
// of those inside transforms (which repeat the same few allocations per
// transform) the first and last few and an even spread of the rest. With
// PSYQUANT_ALLOC_EXHAUSTIVE=1 in the environment every request is refused
// in turn.
inline std::vector<std::size_t> requests_to_refuse(const std::vector<bool> &in_transform,
                                                   std::size_t transform_sample) {
  std::vector<std::size_t> outside, inside;
  for (std::size_t i = 0; i < in_transform.size(); ++i) {
    (in_transform[i] ? inside : outside).push_back(i + 1);
  }
  const char *exhaustive = std::getenv("PSYQUANT_ALLOC_EXHAUSTIVE");
  const bool all = exhaustive != nullptr && exhaustive[0] == '1';
  std::vector<std::size_t> chosen = outside;
  if (all || inside.size() <= transform_sample) {
    chosen.insert(chosen.end(), inside.begin(), inside.end());
  } else {
    const std::size_t ends = 3;
    for (std::size_t i = 0; i < ends; ++i) chosen.push_back(inside[i]);
    const std::size_t middle = transform_sample - 2 * ends;
    for (std::size_t j = 1; j <= middle; ++j) {
      chosen.push_back(inside[ends + (inside.size() - 2 * ends) * j / (middle + 1)]);
    }
    for (std::size_t i = inside.size() - ends; i < inside.size(); ++i) chosen.push_back(inside[i]);
  }
  return chosen;
}

inline void reset_outputs(const std::vector<GuardedBuffer *> &outputs) {
  for (GuardedBuffer *b : outputs) b->reset();
}

// The whole exercise. `name` labels failures. Returns the number of
// allocations of an undisturbed call.
inline std::size_t exercise_allocation_failures(const char *name,
                                                const std::vector<GuardedBuffer *> &outputs,
                                                const GuardedCall &call, const FailureRules &rules,
                                                std::size_t transform_sample = 24) {
  std::size_t frames = kFramesUnwritten;
  reset_outputs(outputs);
  probe_begin(0);
  const pq_status undisturbed = call(&frames);
  const ProbeReport counted = probe_end();
  EXPECT_EQ(undisturbed, PQ_OK) << name << ": undisturbed call";
  EXPECT_EQ(counted.live_blocks, 0u) << name << ": undisturbed call leaks";
  if (undisturbed != PQ_OK) return counted.allocations;

  const std::vector<std::size_t> refused =
      requests_to_refuse(counted.in_transform, transform_sample);
  // Shown in the XML report (--gtest_output=xml).
  ::testing::Test::RecordProperty("allocations", static_cast<int>(counted.allocations));
  ::testing::Test::RecordProperty("refused_in_turn", static_cast<int>(refused.size()));
  int faults = 0;
  for (std::size_t k : refused) {
    reset_outputs(outputs);
    frames = kFramesUnwritten;
    probe_begin(k);
    const pq_status status = call(&frames);
    const ProbeReport report = probe_end();
    const pq_status expected =
        report.failed_in_transform ? rules.transform_failure_status : PQ_ERR_NO_MEMORY;
    bool ok = true;
    ok &= report.failure_injected;
    ok &= status == expected;
    ok &= report.live_blocks == 0;
    ok &= frames == rules.frames_after_failure;
    for (GuardedBuffer *b : outputs) {
      ok &= b->guards_intact();
      if (!rules.partial_output_allowed) ok &= b->untouched();
    }
    EXPECT_TRUE(ok) << name << ": refusing request " << k << " of " << counted.allocations
                    << (report.failed_in_transform ? " (inside a transform)" : "") << ": status "
                    << status << " (expected " << expected << "), " << report.live_blocks
                    << " blocks leaked, frames " << frames
                    << (report.failure_injected ? "" : ", request never made");
    if (!ok && ++faults >= 5) break;  // enough to see the pattern
  }
  return counted.allocations;
}

}  // namespace pq_reliability

namespace pq_reliability {

// One call that its argument checks must refuse (or accept with a too-small
// buffer) before allocating anything or writing any output.
struct RefusedCall {
  const char *name;
  std::function<pq_status(std::size_t *frames)> call;
  pq_status expected_status;
  std::size_t expected_frames;  // or kFramesUnwritten
};

// Runs each call under the probe: the status and frame count must be as
// expected, no allocation may be made, and `output` stays untouched.
inline void expect_refused_without_allocating(const std::vector<RefusedCall> &calls,
                                              GuardedBuffer &output) {
  for (const RefusedCall &c : calls) {
    output.reset();
    std::size_t frames = kFramesUnwritten;
    probe_begin(0);
    const pq_status status = c.call(&frames);
    const ProbeReport report = probe_end();
    EXPECT_EQ(status, c.expected_status) << c.name;
    EXPECT_EQ(frames, c.expected_frames) << c.name;
    EXPECT_EQ(report.allocations, 0u) << c.name << ": allocates before refusing";
    EXPECT_TRUE(output.untouched()) << c.name << ": writes its output";
    EXPECT_TRUE(output.guards_intact()) << c.name;
  }
}

// A short signal buffer of NaNs to pass with a count that the checks refuse
// before reading: reading it at all would show up as status 5, and reading
// past it as an AddressSanitizer report.
inline std::vector<double> unreadable_signal() {
  return std::vector<double>(16, from_bits(0x7FF8000000000000ULL));
}

}  // namespace pq_reliability
