// The working memory that every analyser reports, against the bytes its
// create, pushes and finish really hold (the allocation probe's byte count,
// over every thread).
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <iterator>
#include <vector>

#include "allocation_failure_driver.h"
#include "allocation_probe.h"
#include "analyser_kinds.h"
#include "psyquant.h"
#include "test_signals.h"

namespace {

using pq_analysers::Kind;
using pq_analysers::kKinds;
using pq_reliability::stream_settings;
using namespace pq_reliability;

struct Measured {
  std::size_t held = 0;  // after create
  std::size_t peak = 0;  // during the pushes and the finish
  pq_status status = PQ_OK;
};

// One recording of `signal` in `chunks` pushes. The output buffer is made
// before the count starts, so that only the analyser's bytes are counted.
Measured measure(const Kind &kind, const pq_stream_settings &settings,
                 const std::vector<double> &signal, std::size_t chunks) {
  const std::size_t capacity = signal.size() / 96 + 8;
  std::vector<double> out(capacity * kind.values_per_frame);
  Measured m;
  void *analyser = nullptr;
  bytes_begin();
  m.status = kind.create(&settings, &analyser);
  m.held = bytes_now().live;
  bytes_restart_peak();
  const std::size_t chunk = (signal.size() + chunks - 1) / chunks;
  std::size_t total = 0;
  for (std::size_t at = 0; at < signal.size() && m.status == PQ_OK; at += chunk) {
    const std::size_t n = signal.size() - at < chunk ? signal.size() - at : chunk;
    std::size_t written = 0;
    m.status = kind.push(analyser, signal.data() + at, n,
                         out.data() + total * kind.values_per_frame, capacity - total, &written);
    total += written;
  }
  std::size_t written = 0;
  if (m.status == PQ_OK) {
    m.status = kind.finish(analyser, out.data() + total * kind.values_per_frame, capacity - total,
                           &written);
  }
  m.peak = bytes_now().peak;
  kind.destroy(&analyser);
  bytes_end();
  return m;
}

// Without threads both figures are exact, whatever the length of the
// recording: the peak is reached by a push of many frames (the Aures
// analyser transforms frames in pairs only then), and shorter pushes stay
// below it. With threads the bytes held are exact and the peak is a bound,
// since it counts every thread's transform scratch at once and the threads
// do not always overlap so.
TEST(AnalyserMemory, FiguresAreTheBytesTheAnalyserHolds) {
  // Longer than every analyser's shortest recording, and twice that.
  const std::vector<double> shorter = pq_test::benchmark_sound(20000);
  const std::vector<double> longer = pq_test::benchmark_sound(40000);
  struct Run {
    const std::vector<double> *signal;
    std::size_t chunks;
    bool reaches_peak;
  };
  const Run without_threads[] = {{&shorter, 1, true}, {&longer, 1, true}, {&shorter, 3, false}};
  const Run with_threads[] = {{&shorter, 1, false}};
  for (const Kind &kind : kKinds) {
    for (int threads : {0, 1, 3, 8, 16}) {
      SCOPED_TRACE(testing::Message() << kind.name << ", threads " << threads);
      const pq_stream_settings settings = stream_settings(PQ_FIELD_DIFFUSE, threads);
      std::size_t held = 0, peak = 0;
      ASSERT_EQ(kind.memory(&settings, &held, &peak), PQ_OK);
      EXPECT_LE(held, peak);
      for (const Run &run :
           threads == 0 ? std::vector<Run>(std::begin(without_threads), std::end(without_threads))
                        : std::vector<Run>(std::begin(with_threads), std::end(with_threads))) {
        SCOPED_TRACE(testing::Message()
                     << run.signal->size() << " samples in " << run.chunks << " pushes");
        const Measured m = measure(kind, settings, *run.signal, run.chunks);
        ASSERT_EQ(m.status, PQ_OK);
        EXPECT_EQ(m.held, held);
        if (run.reaches_peak) {
          EXPECT_EQ(m.peak, peak);
        } else {
          EXPECT_LE(m.peak, peak);
        }
      }
    }
  }
}

// A one-shot export runs on its analyser's engine without threads: its heap
// is at most that analyser's peak, and the staging copy of its values where
// it writes them on success only.
TEST(AnalyserMemory, OneShotsStayWithinTheirAnalysersFigures) {
  const std::vector<double> signal = pq_test::benchmark_sound(40000);
  std::vector<double> out(signal.size() / 96 * 265 + 4096);
  std::vector<double> patterns(signal.size() / 96 * 240 + 4096);
  std::size_t frames = 0;
  const std::size_t loudness_frames = signal.size() / 96 + 8;
  struct Case {
    const char *name;
    pq_status (*memory)(const pq_stream_settings *, std::size_t *, std::size_t *);
    std::size_t staging_per_frame;  // doubles
    std::function<pq_status()> call;
  };
  const Case cases[] = {
      {"pq_loudness_time", pq_loudness_time_analyser_memory, 241,
       [&] {
         return pq_loudness_time(signal.data(), signal.size(), PQ_SAMPLE_RATE, PQ_FIELD_FREE,
                                 out.data(), loudness_frames, patterns.data(), patterns.size(),
                                 &frames);
       }},
      {"pq_roughness_dw", pq_roughness_dw_analyser_memory, 1,
       [&] {
         return pq_roughness_dw(signal.data(), signal.size(), PQ_SAMPLE_RATE, out.data(),
                                out.size(), &frames);
       }},
      {"pq_tonality_aures", pq_tonality_aures_analyser_memory, 1,
       [&] {
         return pq_tonality_aures(signal.data(), signal.size(), PQ_SAMPLE_RATE, PQ_FIELD_FREE,
                                  out.data(), out.size(), &frames);
       }},
      {"pq_ecma_tonal_analysis", pq_ecma_tonal_analyser_memory, 0,
       [&] {
         return pq_ecma_tonal_analysis(signal.data(), signal.size(), PQ_SAMPLE_RATE, PQ_FIELD_FREE,
                                       out.data(), out.size(), &frames);
       }},
      {"pq_roughness_ecma", pq_ecma_roughness_analyser_memory, 0,
       [&] {
         return pq_roughness_ecma(signal.data(), signal.size(), PQ_SAMPLE_RATE, PQ_FIELD_FREE,
                                  out.data(), out.size(), &frames);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const pq_stream_settings settings = stream_settings(PQ_FIELD_DIFFUSE, 0);
    std::size_t held = 0, peak = 0;
    ASSERT_EQ(c.memory(&settings, &held, &peak), PQ_OK);
    bytes_begin();
    const pq_status status = c.call();
    const ByteCount count = bytes_now();
    bytes_end();
    ASSERT_EQ(status, PQ_OK);
    EXPECT_EQ(count.live, 0u);
    EXPECT_LE(count.peak, peak + frames * c.staging_per_frame * sizeof(double));
  }
}

// The settings are checked as create checks them, after the two outputs;
// nothing is written on failure.
TEST(AnalyserMemory, RefusesWhatCreateRefuses) {
  constexpr std::size_t kUnwritten = 12345;
  for (const Kind &kind : kKinds) {
    SCOPED_TRACE(kind.name);
    struct Case {
      pq_stream_settings settings;
      bool null_settings, null_held, null_peak;
      pq_status expected;
    };
    pq_stream_settings bad_rate = stream_settings(PQ_FIELD_DIFFUSE, 0);
    bad_rate.sample_rate = 44100;
    pq_stream_settings bad_field = stream_settings(PQ_FIELD_DIFFUSE, 0);
    bad_field.sound_field = static_cast<pq_sound_field>(7);
    const pq_stream_settings negative_threads = stream_settings(PQ_FIELD_DIFFUSE, -1);
    pq_stream_settings every_fault = negative_threads;
    every_fault.sample_rate = 0;
    const Case cases[] = {
        {stream_settings(PQ_FIELD_DIFFUSE, 0), true, false, false, PQ_ERR_NULL_POINTER},
        {stream_settings(PQ_FIELD_DIFFUSE, 0), false, true, false, PQ_ERR_NULL_POINTER},
        {stream_settings(PQ_FIELD_DIFFUSE, 0), false, false, true, PQ_ERR_NULL_POINTER},
        {every_fault, false, true, false, PQ_ERR_NULL_POINTER},
        {bad_rate, false, false, false, PQ_ERR_INVALID_SAMPLE_RATE},
        {every_fault, false, false, false, PQ_ERR_INVALID_SAMPLE_RATE},
        {bad_field, false, false, false, kind.has_sound_field ? PQ_ERR_INVALID_SOUND_FIELD : PQ_OK},
        {negative_threads, false, false, false, PQ_ERR_INVALID_ARGUMENT},
    };
    for (const Case &c : cases) {
      std::size_t held = kUnwritten, peak = kUnwritten;
      const pq_status status =
          kind.memory(c.null_settings ? nullptr : &c.settings, c.null_held ? nullptr : &held,
                      c.null_peak ? nullptr : &peak);
      EXPECT_EQ(status, c.expected);
      if (status != PQ_OK) {
        EXPECT_EQ(held, kUnwritten);
        EXPECT_EQ(peak, kUnwritten);
      }
      // create agrees on the settings.
      void *analyser = nullptr;
      if (!c.null_held && !c.null_peak) {
        EXPECT_EQ(kind.create(c.null_settings ? nullptr : &c.settings, &analyser), c.expected);
        kind.destroy(&analyser);
      }
    }
  }
}

// Once created, an analyser's memory is all it needs: pushes allocate
// nothing themselves (only the transforms take scratch, and give it back),
// so the memory does not grow with the recording.
TEST(AnalyserMemory, PushesAllocateNothingOutsideTheTransforms) {
  for (const Kind &kind : kKinds) {
    SCOPED_TRACE(kind.name);
    const pq_stream_settings settings = stream_settings();
    void *analyser = nullptr;
    ASSERT_EQ(kind.create(&settings, &analyser), PQ_OK);
    const std::vector<double> signal = pq_test::benchmark_sound(kind.shortest + 15000);
    const std::size_t capacity = signal.size() / 96 + 8;
    std::vector<double> out(capacity * kind.values_per_frame);
    std::size_t total = 0;
    probe_begin(0);
    for (std::size_t at = 0; at < signal.size(); at += 1000) {
      const std::size_t n = signal.size() - at < 1000 ? signal.size() - at : 1000;
      std::size_t frames = 0;
      ASSERT_EQ(kind.push(analyser, signal.data() + at, n,
                          out.data() + total * kind.values_per_frame, capacity - total, &frames),
                PQ_OK);
      total += frames;
    }
    const ProbeReport report = probe_end();
    if (kind.writes_frames) {
      EXPECT_GT(total, 1u);
    }
    EXPECT_EQ(report.live_blocks, 0u);
    for (std::size_t i = 0; i < report.in_transform.size(); ++i) {
      EXPECT_TRUE(report.in_transform[i]) << "allocation " << i << " outside a transform";
    }
    kind.destroy(&analyser);
  }
}

// Settings that create refuses are refused before anything is allocated,
// by every analyser.
TEST(AnalyserMemory, RefusedSettingsNeedNoAllocation) {
  for (const Kind &kind : kKinds) {
    SCOPED_TRACE(kind.name);
    auto make = [&kind](int rate, int field, int threads) {
      return [&kind, rate, field, threads](std::size_t *) {
        pq_stream_settings settings = stream_settings(static_cast<pq_sound_field>(field), threads);
        settings.sample_rate = rate;
        void *analyser = nullptr;
        const pq_status status = kind.create(&settings, &analyser);
        if (analyser != nullptr) kind.destroy(&analyser);
        return status;
      };
    };
    std::vector<RefusedCall> calls = {
        {"44100 Hz", make(44100, 0, 0), PQ_ERR_INVALID_SAMPLE_RATE, kFramesUnwritten},
        {"negative threads", make(48000, 0, -1), PQ_ERR_INVALID_ARGUMENT, kFramesUnwritten},
        {"null settings",
         [&kind](std::size_t *) {
           void *analyser = nullptr;
           return kind.create(nullptr, &analyser);
         },
         PQ_ERR_NULL_POINTER, kFramesUnwritten},
    };
    if (kind.has_sound_field) {
      calls.push_back(
          {"sound field 2", make(48000, 2, 0), PQ_ERR_INVALID_SOUND_FIELD, kFramesUnwritten});
    }
    GuardedBuffer unused(1);
    expect_refused_without_allocating(calls, unused);
  }
}

}  // namespace
