// The ECMA-418-2 roughness under refused allocations and at its limits.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <limits>
#include <vector>

#include "allocation_failure_driver.h"
#include "psyquant.h"
#include "test_signals.h"

namespace {

// Thread creation as this executable sees it (--wrap=pthread_create): the
// n-th creation can be refused, and the threads started are counted while
// they run.
int creations_left = -1;  // -1: refuse none
std::atomic<int> running{0};
struct start_record {
  void *(*start)(void *);
  void *arg;
};
constexpr int kStartRecords = 64;
start_record start_records[kStartRecords];
std::atomic<int> start_count{0};

void *counted_start(void *record) {
  const start_record r = *static_cast<start_record *>(record);
  ++running;
  void *result = r.start(r.arg);
  --running;
  return result;
}

}  // namespace

extern "C" int __real_pthread_create(pthread_t *, const pthread_attr_t *, void *(*)(void *),
                                     void *);
extern "C" int __wrap_pthread_create(pthread_t *thread, const pthread_attr_t *attr,
                                     void *(*start)(void *), void *arg) {
  if (creations_left == 0) return EAGAIN;
  if (creations_left > 0) --creations_left;
  start_record *r = &start_records[start_count++ % kStartRecords];
  *r = {start, arg};
  return __real_pthread_create(thread, attr, counted_start, r);
}

namespace {

using namespace pq_reliability;

constexpr std::size_t kShortestCount = 15360;
constexpr std::size_t kLongestCount = 1152921504606830591ULL;  // 2^60 - 1 - 16384
constexpr std::size_t kBands = PQ_ECMA_BANDS;

constexpr std::size_t frames_of(std::size_t count) { return count / 960 + 1; }

TEST(EcmaRoughnessReliability, EveryRefusedAllocationGivesItsStatusAndWritesNothing) {
  // The shortest signal: 5 blocks in every band, each with its transforms.
  const std::vector<double> signal = pq_test::am_tone(1000.0, 70.0, 60.0, kShortestCount);
  const std::size_t frames = frames_of(kShortestCount);
  GuardedBuffer roughness(kBands * frames);
  // A transform that fails is a numerical failure here, not a memory one;
  // frames are written as they become final, so a late failure leaves the
  // frames before it in the buffer.
  exercise_allocation_failures(
      "pq_roughness_ecma", {&roughness},
      [&](std::size_t *out_frames) {
        return pq_roughness_ecma(signal.data(), signal.size(), PQ_SAMPLE_RATE, PQ_FIELD_FREE,
                                 roughness.data(), roughness.capacity(), out_frames);
      },
      FailureRules{PQ_ERR_NUMERICAL, frames, true});
}

// One recording through the analyser: create, pushes of `chunk` samples,
// finish, destroy. Returns the first failing status, after checking that
// a later query reports it too and that destroy clears the pointer.
pq_status analyse_in_chunks(const std::vector<double> &signal, std::size_t chunk,
                            GuardedBuffer &roughness) {
  pq_stream_settings settings{};
  settings.sample_rate = PQ_SAMPLE_RATE;
  settings.sound_field = PQ_FIELD_DIFFUSE;
  pq_ecma_roughness_analyser *analyser = nullptr;
  pq_status status = pq_ecma_roughness_analyser_create(&settings, &analyser);
  if (status != PQ_OK) return analyser == nullptr ? status : 100;
  std::size_t written = 0;
  for (std::size_t at = 0; status == PQ_OK && at < signal.size(); at += chunk) {
    const std::size_t n = std::min(chunk, signal.size() - at);
    std::size_t frames = 0;
    status = pq_ecma_roughness_analyser_push(analyser, signal.data() + at, n,
                                             roughness.data() + kBands * written,
                                             roughness.capacity() - kBands * written, &frames);
    written += frames;
  }
  if (status == PQ_OK) {
    std::size_t frames = 0;
    status = pq_ecma_roughness_analyser_finish(analyser, roughness.data() + kBands * written,
                                               roughness.capacity() - kBands * written, &frames);
  }
  if (status != PQ_OK) {
    std::size_t frames = 0;
    if (pq_ecma_roughness_analyser_finish_frames(analyser, &frames) != status) status = 101;
  }
  pq_ecma_roughness_analyser_destroy(&analyser);
  if (analyser != nullptr) status = 102;
  return status;
}

TEST(EcmaRoughnessReliability, AnalyserUnderRefusedAllocations) {
  // Every allocation is made by create; a refusal inside a transform during
  // a push or the finish is a numerical failure of the analyser.
  const std::vector<double> signal = pq_test::am_tone(1000.0, 70.0, 60.0, kShortestCount + 3000);
  GuardedBuffer roughness(kBands * frames_of(signal.size()));
  exercise_allocation_failures(
      "pq_ecma_roughness_analyser", {&roughness},
      [&](std::size_t *) { return analyse_in_chunks(signal, 5000, roughness); },
      FailureRules{PQ_ERR_NUMERICAL, kFramesUnwritten, true});
}

// The smallest count whose spectrum store (blocks times 53 * 257 doubles)
// exceeds 2^60 - 1 doubles.
std::size_t first_count_with_oversized_store() {
  const std::size_t most_blocks = static_cast<std::size_t>(PQ_MAX_SAMPLES) / 13621;
  // blocks = ceil(count / 4096) + 1 exceeds most_blocks from here on.
  return 4096 * (most_blocks - 1) + 1;
}

TEST(EcmaRoughnessReliability, LimitsOfTheSignalLengthNeedNoAllocation) {
  const std::vector<double> nan_samples = unreadable_signal();
  GuardedBuffer out(4);
  auto roughness = [&](std::size_t count, std::size_t capacity) {
    return [&nan_samples, &out, count, capacity](std::size_t *frames) {
      return pq_roughness_ecma(nan_samples.data(), count, PQ_SAMPLE_RATE, PQ_FIELD_DIFFUSE,
                               out.data(), capacity, frames);
    };
  };
  auto frame_count = [](std::size_t count) {
    return [count](std::size_t *frames) {
      return pq_ecma_roughness_frame_count(count, PQ_SAMPLE_RATE, frames);
    };
  };
  const std::size_t oversized = first_count_with_oversized_store();
  const std::size_t no_limit = std::numeric_limits<std::size_t>::max();
  expect_refused_without_allocating(
      {
          {"frame count, longest", frame_count(kLongestCount), PQ_OK, frames_of(kLongestCount)},
          {"frame count, one past longest", frame_count(kLongestCount + 1), PQ_ERR_SIZE_OVERFLOW,
           0},
          {"frame count, shortest", frame_count(kShortestCount), PQ_OK, 17},
          {"frame count, one short of shortest", frame_count(kShortestCount - 1),
           PQ_ERR_INPUT_TOO_SHORT, 0},
          {"longest, no room", roughness(kLongestCount, 0), PQ_ERR_OUTPUT_TOO_SMALL,
           frames_of(kLongestCount)},
          {"longest, one short of room",
           roughness(kLongestCount, kBands * frames_of(kLongestCount) - 1), PQ_ERR_OUTPUT_TOO_SMALL,
           frames_of(kLongestCount)},
          {"one past longest", roughness(kLongestCount + 1, no_limit), PQ_ERR_SIZE_OVERFLOW, 0},
          {"largest size_t", roughness(no_limit, no_limit), PQ_ERR_SIZE_OVERFLOW, 0},
          {"spectrum store too large", roughness(oversized, no_limit), PQ_ERR_SIZE_OVERFLOW,
           frames_of(oversized)},
          {"shortest, one short of room", roughness(kShortestCount, kBands * 17 - 1),
           PQ_ERR_OUTPUT_TOO_SMALL, 17},
          {"one short of shortest", roughness(kShortestCount - 1, no_limit), PQ_ERR_INPUT_TOO_SHORT,
           0},
      },
      out);
}

TEST(EcmaRoughnessReliability, RefusedWorkerThreadIsNoMemoryWithNothingLeft) {
  // Three worker threads asked for; the first, second or third refused. The
  // threads already started are stopped and joined, and every block is
  // freed, before create returns.
  pq_stream_settings settings{};
  settings.sample_rate = PQ_SAMPLE_RATE;
  settings.threads = 3;
  for (int refuse_at = 0; refuse_at < 3; ++refuse_at) {
    creations_left = refuse_at;
    pq_ecma_roughness_analyser *analyser = nullptr;
    probe_begin(0);
    const pq_status status = pq_ecma_roughness_analyser_create(&settings, &analyser);
    const ProbeReport report = probe_end();
    creations_left = -1;
    EXPECT_EQ(status, PQ_ERR_NO_MEMORY) << refuse_at;
    EXPECT_EQ(analyser, nullptr) << refuse_at;
    EXPECT_EQ(running.load(), 0) << refuse_at;
    EXPECT_EQ(report.live_blocks, 0u) << refuse_at;
    EXPECT_GT(report.allocations, 0u) << refuse_at;
  }
  // Given its threads, the analyser runs and stops them all on destroy.
  pq_ecma_roughness_analyser *analyser = nullptr;
  ASSERT_EQ(pq_ecma_roughness_analyser_create(&settings, &analyser), PQ_OK);
  const std::vector<double> signal = pq_test::am_tone(1000.0, 70.0, 60.0, kShortestCount);
  std::vector<double> roughness(kBands * frames_of(signal.size()));
  std::size_t frames = 0;
  EXPECT_EQ(pq_ecma_roughness_analyser_push(analyser, signal.data(), signal.size(),
                                            roughness.data(), roughness.size(), &frames),
            PQ_OK);
  pq_ecma_roughness_analyser_destroy(&analyser);
  EXPECT_EQ(running.load(), 0);
}

}  // namespace
