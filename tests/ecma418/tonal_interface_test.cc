#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ecma418/tonal.h"
#include "sanitizer_build.h"
#include "test_signals.h"

#if !defined(PQ_TEST_UNDER_SANITIZER)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

constexpr std::size_t kMinSamples = 14592;
constexpr std::size_t kPerFrame = 265;
constexpr std::size_t kUnset = 12345;

std::size_t plane_index(std::size_t plane, std::size_t frames, std::size_t f, std::size_t band) {
  return plane * 53 * frames + 53 * f + band;
}

TEST(EcmaTonalFrameCount, CountsAndStatuses) {
  struct frame_case {
    std::size_t count;
    int rate;
    pq_status status;
    std::size_t frames;
  };
  const frame_case cases[] = {
      {14591, 48000, PQ_ERR_INPUT_TOO_SHORT, 0},
      {14592, 48000, PQ_OK, 58},
      {14593, 48000, PQ_OK, 59},
      {48000, 48000, PQ_OK, 189},
      {14592, 44100, PQ_ERR_INVALID_SAMPLE_RATE, 0},
      {0, 44100, PQ_ERR_INVALID_SAMPLE_RATE, 0},               // the rate is tested first
      {1152921504606814207u, 48000, PQ_ERR_SIZE_OVERFLOW, 0},  // F too large
      {1152921504606814208u, 48000, PQ_ERR_SIZE_OVERFLOW, 0},
      {(4350647187195648u - 1) * 256, 48000, PQ_OK, 4350647187195648u},
      {(4350647187195648u - 1) * 256 + 1, 48000, PQ_ERR_SIZE_OVERFLOW, 0},
  };
  for (const frame_case &c : cases) {
    std::size_t frames = kUnset;
    EXPECT_EQ(pq_ecma_tonal_frame_count(c.count, c.rate, &frames), c.status) << c.count;
    EXPECT_EQ(frames, c.frames) << c.count;
  }
  EXPECT_EQ(pq_ecma_tonal_frame_count(14592, 48000, nullptr), PQ_ERR_NULL_POINTER);
}

TEST(EcmaTonalAnalysis, StatusesInTheOrderOfTheirChecks) {
  const std::vector<double> x(kMinSamples, 0.0);
  std::vector<double> bad = x;
  bad[kMinSamples - 1] = std::numeric_limits<double>::infinity();
  std::vector<double> planes(kPerFrame * 58, -3.0);
  const std::size_t capacity = planes.size();
  struct analysis_case {
    const char *what;
    const double *signal;
    std::size_t count;
    int rate, field;
    double *planes;
    std::size_t capacity;
    pq_status status;
    std::size_t frames;
  };
  const analysis_case cases[] = {
      {"rate", x.data(), kMinSamples, 44100, 7, nullptr, 0, PQ_ERR_INVALID_SAMPLE_RATE, 0},
      {"sound field", x.data(), kMinSamples, 48000, 2, nullptr, 0, PQ_ERR_INVALID_SOUND_FIELD, 0},
      {"negative field", x.data(), kMinSamples, 48000, -1, planes.data(), capacity,
       PQ_ERR_INVALID_SOUND_FIELD, 0},
      {"null planes", nullptr, 1, 48000, 0, nullptr, 0, PQ_ERR_NULL_POINTER, 0},
      {"short", nullptr, kMinSamples - 1, 48000, 0, planes.data(), 0, PQ_ERR_INPUT_TOO_SHORT, 0},
      {"huge", nullptr, std::numeric_limits<std::size_t>::max(), 48000, 0, planes.data(), 0,
       PQ_ERR_SIZE_OVERFLOW, 0},
      {"capacity", x.data(), kMinSamples, 48000, 0, planes.data(), capacity - 1,
       PQ_ERR_OUTPUT_TOO_SMALL, 58},
      {"null signal", nullptr, kMinSamples, 48000, 1, planes.data(), capacity, PQ_ERR_NULL_POINTER,
       58},
      // The largest accepted length passes the size arithmetic cleanly; the
      // claimed capacity is never written before the signal is checked.
      {"largest count", nullptr, (4350647187195648u - 1) * 256, 48000, 0, planes.data(),
       std::numeric_limits<std::size_t>::max(), PQ_ERR_NULL_POINTER, 4350647187195648u},
      {"infinite sample", bad.data(), kMinSamples, 48000, 0, planes.data(), capacity,
       PQ_ERR_NON_FINITE_INPUT, 58},
  };
  for (const analysis_case &c : cases) {
    std::size_t frames = kUnset;
    EXPECT_EQ(
        pq_ecma_tonal_analysis(c.signal, c.count, c.rate, c.field, c.planes, c.capacity, &frames),
        c.status)
        << c.what;
    EXPECT_EQ(frames, c.frames) << c.what;
  }
  // None of these failures touched the planes.
  for (double v : planes) ASSERT_EQ(v, -3.0);
  EXPECT_EQ(
      pq_ecma_tonal_analysis(x.data(), kMinSamples, 48000, 0, planes.data(), capacity, nullptr),
      PQ_ERR_NULL_POINTER);
}

TEST(EcmaTonalAnalysis, ZerosGiveZerosInAllPlanes) {
  const std::vector<double> x(kMinSamples, 0.0);
  std::size_t frames = 0;
  ASSERT_EQ(pq_ecma_tonal_frame_count(x.size(), 48000, &frames), PQ_OK);
  std::vector<double> planes(kPerFrame * frames, -1.0);
  std::size_t analysed_frames = 0;
  ASSERT_EQ(pq_ecma_tonal_analysis(x.data(), x.size(), 48000, PQ_FIELD_FREE, planes.data(),
                                   planes.size(), &analysed_frames),
            PQ_OK);
  EXPECT_EQ(analysed_frames, frames);
  for (std::size_t i = 0; i < planes.size(); ++i) ASSERT_EQ(planes[i], 0.0) << i;
}

// One analysis of a short steady tone, shared by the tests that read it.
struct tone_analysis {
  std::size_t frames = 0;
  std::vector<double> planes;
  pq_status status = -1;
};

const tone_analysis &tone_1khz_60db() {
  static const tone_analysis result = [] {
    tone_analysis a;
    const std::vector<double> x = pq_test::sine(1000.0, 60.0, 24000);
    pq_ecma_tonal_frame_count(x.size(), 48000, &a.frames);
    a.planes.assign(kPerFrame * a.frames, -1.0);
    a.status = pq_ecma_tonal_analysis(x.data(), x.size(), 48000, PQ_FIELD_FREE, a.planes.data(),
                                      a.planes.size(), &a.frames);
    return a;
  }();
  return result;
}

TEST(EcmaTonalAnalysis, SteadyToneIsTonalAtItsFrequency) {
  const tone_analysis &a = tone_1khz_60db();
  ASSERT_EQ(a.status, PQ_OK);
  ASSERT_EQ(a.frames, 95u);
  // Frame 0 is 0 in every plane and band.
  for (std::size_t p = 0; p < 5; ++p) {
    for (std::size_t k = 0; k < 53; ++k) EXPECT_EQ(a.planes[plane_index(p, a.frames, 0, k)], 0.0);
  }
  // Once the blocks lie inside the tone, band 17 carries a component at the
  // bin next to 1 kHz, its tonal loudness dominates its noise loudness, and
  // it is the band of the largest specific tonality.
  const std::size_t f = 80;
  const double bin_hz = 48000.0 / 16384.0;  // the lag spectrum's resolution
  EXPECT_EQ(a.planes[plane_index(PQ_ECMA_TONAL_FREQUENCY, a.frames, f, 17)],
            std::round(1000.0 / bin_hz) * bin_hz);
  const double tonal = a.planes[plane_index(PQ_ECMA_TONAL_LOUDNESS, a.frames, f, 17)];
  const double noise = a.planes[plane_index(PQ_ECMA_NOISE_LOUDNESS, a.frames, f, 17)];
  EXPECT_GT(tonal, 0.0);
  EXPECT_GT(tonal, 3.0 * noise);
  std::size_t strongest = 0;
  for (std::size_t k = 0; k < 53; ++k) {
    if (a.planes[plane_index(PQ_ECMA_SPECIFIC_TONALITY, a.frames, f, k)] >
        a.planes[plane_index(PQ_ECMA_SPECIFIC_TONALITY, a.frames, f, strongest)]) {
      strongest = k;
    }
  }
  EXPECT_EQ(strongest, 17u);
  for (double v : a.planes) {
    EXPECT_TRUE(std::isfinite(v));
    EXPECT_GE(v, 0.0);
  }
}

// The calibration of the tonality: a steady 1 kHz tone at 40 dB in the
// free field has a tonality of 1 tu once the analysis has settled; the
// diffuse-field ear filter passes 1 kHz nearly alike. A frame's tonality is
// its largest specific tonality, here in the band of the tone.
TEST(EcmaTonalAnalysis, OneKilohertzToneAtFortyDecibelsIsOneTu) {
  const std::vector<double> x = pq_test::sine(1000.0, 40.0, 24000);
  for (int field : {PQ_FIELD_FREE, PQ_FIELD_DIFFUSE}) {
    std::size_t frames = 0;
    ASSERT_EQ(pq_ecma_tonal_frame_count(x.size(), 48000, &frames), PQ_OK);
    std::vector<double> planes(kPerFrame * frames);
    ASSERT_EQ(pq_ecma_tonal_analysis(x.data(), x.size(), 48000, field, planes.data(), planes.size(),
                                     &frames),
              PQ_OK);
    for (std::size_t f = frames - 20; f < frames; ++f) {
      double tonality = 0.0;
      for (std::size_t k = 0; k < 53; ++k) {
        tonality =
            std::fmax(tonality, planes[plane_index(PQ_ECMA_SPECIFIC_TONALITY, frames, f, k)]);
      }
      EXPECT_NEAR(tonality, 1.0, field == PQ_FIELD_FREE ? 0.002 : 0.02) << field << " frame " << f;
    }
  }
}

TEST(EcmaTonalAnalysis, FrameZeroIsZeroForNoiseInBothFields) {
  const std::vector<double> x = pq_test::white_noise(75.0, kMinSamples, 9);
  for (int field : {PQ_FIELD_FREE, PQ_FIELD_DIFFUSE}) {
    std::size_t frames = 0;
    std::vector<double> planes(kPerFrame * 58, -1.0);
    ASSERT_EQ(pq_ecma_tonal_analysis(x.data(), x.size(), 48000, field, planes.data(), planes.size(),
                                     &frames),
              PQ_OK);
    ASSERT_EQ(frames, 58u);
    for (std::size_t p = 0; p < 5; ++p) {
      for (std::size_t k = 0; k < 53; ++k) EXPECT_EQ(planes[plane_index(p, frames, 0, k)], 0.0);
    }
    double total = 0.0;
    for (double v : planes) total += v;
    EXPECT_GT(total, 0.0);
  }
}

#if !defined(PQ_TEST_UNDER_SANITIZER)
TEST(EcmaTonalAnalysis, WorkingMemoryDoesNotGrowWithTheSignal) {
  // In a child process whose address space is capped 64 MB above what is
  // mapped now, a signal whose per-signal arrays would need about 100 MB
  // (the old whole-signal ACF store) is analysed in full.
  const std::vector<double> x = pq_test::sine(1000.0, 60.0, 48000 * 4);
  std::vector<double> planes(kPerFrame * 751, 0.0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    long pages = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
      std::fclose(f);
    }
    limit.rlim_cur =
        static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (64u << 20);
    setrlimit(RLIMIT_AS, &limit);
    std::size_t frames = 0;
    const pq_status status =
        pq_ecma_tonal_analysis(x.data(), x.size(), 48000, 0, planes.data(), planes.size(), &frames);
    _exit(status == PQ_OK && frames == 751 ? 0 : 100 + status);
  }
  int wait_status = 0;
  ASSERT_EQ(waitpid(child, &wait_status, 0), child);
  ASSERT_TRUE(WIFEXITED(wait_status)) << "the child crashed";
  EXPECT_EQ(WEXITSTATUS(wait_status), 0);
}
#endif

}  // namespace
