// The ECMA-418-2 roughness exports: frame counts, argument checks in order,
// what the frame count and the buffer hold after each failure, and the
// calibration sound.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <vector>

#include "ecma418/roughness.h"
#include "psyquant.h"
#include "sanitizer_build.h"
#include "test_signals.h"

namespace {

constexpr std::size_t kBands = 53;
constexpr std::size_t kLargestCount = 1152921504606830591u;
constexpr std::size_t kUnset = 987654321;
constexpr double kSentinel = -7.25;

TEST(EcmaRoughnessFrameCount, FramesAndStatuses) {
  struct Case {
    std::size_t count;
    int sample_rate;
    pq_status status;
    std::size_t frames;
  };
  const Case cases[] = {
      {15359, 48000, PQ_ERR_INPUT_TOO_SHORT, 0},
      {15360, 48000, PQ_OK, 17},
      {48000, 48000, PQ_OK, 51},
      {48959, 48000, PQ_OK, 51},
      {48960, 48000, PQ_OK, 52},
      {kLargestCount, 48000, PQ_OK, kLargestCount / 960 + 1},
      {kLargestCount + 1, 48000, PQ_ERR_SIZE_OVERFLOW, 0},
      {std::numeric_limits<std::size_t>::max(), 48000, PQ_ERR_SIZE_OVERFLOW, 0},
      {48000, 44100, PQ_ERR_INVALID_SAMPLE_RATE, 0},
      {0, 44100, PQ_ERR_INVALID_SAMPLE_RATE, 0},  // the rate is tested first
      {0, 48000, PQ_ERR_INPUT_TOO_SHORT, 0},
  };
  for (const Case &c : cases) {
    std::size_t frames = kUnset;
    EXPECT_EQ(pq_ecma_roughness_frame_count(c.count, c.sample_rate, &frames), c.status) << c.count;
    EXPECT_EQ(frames, c.frames) << c.count;
  }
  EXPECT_EQ(pq_ecma_roughness_frame_count(48000, 48000, nullptr), PQ_ERR_NULL_POINTER);
}

struct CheckCase {
  const char *name;
  bool signal;
  std::size_t count;
  int sample_rate;
  int sound_field;
  bool roughness;
  std::size_t capacity;  // doubles; kEnough for 53 * frames
  pq_status status;
  std::size_t frames;  // expected frame count afterwards
};
constexpr std::size_t kEnough = std::numeric_limits<std::size_t>::max();

TEST(EcmaRoughnessExport, ChecksComeInOrderAndLeaveTheBufferAlone) {
  const std::size_t count = 20000;
  const std::size_t f = count / 960 + 1;
  const CheckCase cases[] = {
      {"rate before everything else", false, 0, 44100, 7, false, 0, PQ_ERR_INVALID_SAMPLE_RATE, 0},
      {"sound field 2", true, count, 48000, 2, true, kEnough, PQ_ERR_INVALID_SOUND_FIELD, 0},
      {"sound field -1", false, count, 48000, -1, false, 0, PQ_ERR_INVALID_SOUND_FIELD, 0},
      {"null output before the length", true, 5, 48000, 0, false, kEnough, PQ_ERR_NULL_POINTER, 0},
      {"too short", false, 15359, 48000, 1, true, kEnough, PQ_ERR_INPUT_TOO_SHORT, 0},
      {"too long", false, kLargestCount + 1, 48000, 0, true, kEnough, PQ_ERR_SIZE_OVERFLOW, 0},
      {"capacity one short", false, count, 48000, 0, true, 53 * f - 1, PQ_ERR_OUTPUT_TOO_SMALL, f},
      {"capacity checked before the signal", false, count, 48000, 0, true, 0,
       PQ_ERR_OUTPUT_TOO_SMALL, f},
      // Accepted length, but the spectra of all its blocks would not fit.
      {"spectrum store too large", false, kLargestCount, 48000, 0, true, kEnough,
       PQ_ERR_SIZE_OVERFLOW, kLargestCount / 960 + 1},
      {"null signal", false, count, 48000, 0, true, kEnough, PQ_ERR_NULL_POINTER, f},
  };
  const std::vector<double> signal = pq_test::sine(1000.0, 60.0, count);
  for (const CheckCase &c : cases) {
    std::vector<double> out(53 * f, kSentinel);
    std::size_t frames = kUnset;
    const pq_status status =
        pq_roughness_ecma(c.signal ? signal.data() : nullptr, c.count, c.sample_rate, c.sound_field,
                          c.roughness ? out.data() : nullptr, c.capacity, &frames);
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_EQ(frames, c.frames) << c.name;
    for (double v : out) ASSERT_EQ(v, kSentinel) << c.name;
  }
  std::vector<double> out(53 * f, kSentinel);
  EXPECT_EQ(pq_roughness_ecma(signal.data(), count, 48000, 0, out.data(), out.size(), nullptr),
            PQ_ERR_NULL_POINTER);
}

TEST(EcmaRoughnessExport, NonFiniteSampleKeepsTheFrameCount) {
  const std::size_t count = 16000;
  const std::size_t f = count / 960 + 1;
  for (std::size_t bad_index : {std::size_t{0}, count - 1}) {
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
      std::vector<double> signal(count, 0.01);
      signal[bad_index] = bad;
      std::vector<double> out(53 * f, kSentinel);
      std::size_t frames = kUnset;
      EXPECT_EQ(pq_roughness_ecma(signal.data(), count, 48000, 0, out.data(), out.size(), &frames),
                PQ_ERR_NON_FINITE_INPUT);
      EXPECT_EQ(frames, f);
      for (double v : out) ASSERT_EQ(v, kSentinel);
    }
  }
}

TEST(EcmaRoughnessExport, OverflowingEnergyEndsWithANumericalFailure) {
  // Finite samples whose squares overflow: the block energies become
  // infinite and the specific loudness cannot be formed.
  const std::size_t count = 16000;
  const std::size_t f = count / 960 + 1;
  std::vector<double> signal = pq_test::sine(1000.0, 60.0, count);
  for (double &x : signal) x *= 1e200;
  std::vector<double> out(53 * f, kSentinel);
  std::size_t frames = kUnset;
  EXPECT_EQ(pq_roughness_ecma(signal.data(), count, 48000, 0, out.data(), out.size(), &frames),
            PQ_ERR_NUMERICAL);
  EXPECT_EQ(frames, f);
  for (double v : out) ASSERT_EQ(v, kSentinel);
}

TEST(EcmaRoughnessExport, SilenceGivesZeroEverywhere) {
  const std::size_t count = 15360;
  std::vector<double> signal(count, 0.0);
  for (int field : {PQ_FIELD_FREE, PQ_FIELD_DIFFUSE}) {
    std::vector<double> out(53 * 17 + 5, kSentinel);
    std::size_t frames = 0;
    ASSERT_EQ(
        pq_roughness_ecma(signal.data(), count, 48000, field, out.data(), out.size(), &frames),
        PQ_OK);
    EXPECT_EQ(frames, 17u);
    for (std::size_t i = 0; i < 53 * 17; ++i) ASSERT_EQ(out[i], 0.0) << i;
    // Only 53 values per frame are written.
    for (std::size_t i = 53 * 17; i < out.size(); ++i) EXPECT_EQ(out[i], kSentinel);
  }
}

// A 1 kHz tone, 100 % amplitude-modulated, at the given overall RMS level.
// The level is measured on the generated samples and set exactly.
std::vector<double> modulated_tone(double modulation_hz, double level_db, std::size_t count) {
  std::vector<double> x = pq_test::am_tone(1000.0, modulation_hz, level_db, count);
  pq_test::scale_to_level(x, level_db);
  return x;
}

struct Result {
  pq_status status;
  std::size_t frames;
  std::vector<double> roughness;
};

Result roughness_of(const std::vector<double> &signal, int field = PQ_FIELD_FREE) {
  Result r;
  r.frames = 0;
  r.roughness.assign(53 * (signal.size() / 960 + 1), kSentinel);
  r.status = pq_roughness_ecma(signal.data(), signal.size(), 48000, field, r.roughness.data(),
                               r.roughness.size(), &r.frames);
  return r;
}

// Roughness in asper of frame s: half the sum of its 53 values.
double frame_asper(const Result &r, std::size_t s) {
  double sum = 0.0;
  for (std::size_t z = 0; z < kBands; ++z) sum += r.roughness[kBands * s + z];
  return 0.5 * sum;
}

TEST(EcmaRoughnessExport, ReferenceSoundIsOneAsper) {
  // 1 kHz, 100 % amplitude-modulated at 70 Hz, 60 dB, 1 s, free field.
  const Result r = roughness_of(modulated_tone(70.0, 60.0, 48000));
  ASSERT_EQ(r.status, PQ_OK);
  ASSERT_EQ(r.frames, 51u);
  for (std::size_t z = 0; z < kBands; ++z) EXPECT_EQ(r.roughness[z], 0.0) << "band " << z;
  for (std::size_t s = 40; s < r.frames; ++s) {
    EXPECT_NEAR(2.0 * frame_asper(r, s), 2.00, 0.01) << "frame " << s;
  }
  for (double v : r.roughness) ASSERT_GE(v, 0.0);
  // The roughness lies in the bands around the carrier (band 16 is at
  // 8.5 Bark_HMS, near 1 kHz).
  std::size_t loudest = 0;
  for (std::size_t z = 0; z < kBands; ++z) {
    if (r.roughness[kBands * 45 + z] > r.roughness[kBands * 45 + loudest]) loudest = z;
  }
  EXPECT_NEAR(static_cast<double>(loudest), 16.0, 3.0);
}

TEST(EcmaRoughnessExport, SteadyToneIsFarSmootherThanTheModulatedOne) {
  const Result steady = roughness_of(pq_test::sine(1000.0, 60.0, 48000));
  ASSERT_EQ(steady.status, PQ_OK);
  for (std::size_t s = 40; s < steady.frames; ++s) EXPECT_LT(frame_asper(steady, s), 0.1) << s;
}

TEST(EcmaRoughnessExport, RoughnessPeaksNearSeventyHertzModulation) {
  // The classic band-pass dependence on modulation rate: 70 Hz is rougher
  // than both 20 Hz and 250 Hz at the same level.
  double asper[3];
  const double rates[3] = {20.0, 70.0, 250.0};
  for (int i = 0; i < 3; ++i) {
    const Result r = roughness_of(modulated_tone(rates[i], 60.0, 48000));
    ASSERT_EQ(r.status, PQ_OK);
    asper[i] = frame_asper(r, 45);
  }
  EXPECT_GT(asper[1], 2.0 * asper[0]);
  EXPECT_GT(asper[1], 2.0 * asper[2]);
}

TEST(EcmaRoughnessExport, RoughnessGrowsWithLevel) {
  // The same modulation is heard as rougher the louder it is.
  double previous = 0.0;
  for (double level_db : {40.0, 60.0, 80.0}) {
    const Result r = roughness_of(modulated_tone(70.0, level_db, 48000));
    ASSERT_EQ(r.status, PQ_OK);
    const double asper = frame_asper(r, 45);
    EXPECT_GT(asper, 1.2 * previous) << level_db << " dB";
    previous = asper;
  }
}

#ifndef PQ_TEST_UNDER_SANITIZER

// Address space in use by this process, from /proc/self/statm.
std::size_t address_space_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Runs the export with the address space capped at `headroom` bytes above
// what is in use, then exits with its status (or 100 and up when the frame
// count or, after a refusal, the buffer are not as they must be).
[[noreturn]] void run_with_capped_memory(const std::vector<double> &signal, std::size_t headroom,
                                         bool expect_untouched = true) {
  const std::size_t limit = address_space_bytes() + headroom;
  rlimit cap;
  cap.rlim_cur = limit;
  cap.rlim_max = limit;
  if (setrlimit(RLIMIT_AS, &cap) != 0) _exit(100);
  const std::size_t f = signal.size() / 960 + 1;
  std::vector<double> out(53 * f, kSentinel);
  std::size_t frames = kUnset;
  const pq_status status =
      pq_roughness_ecma(signal.data(), signal.size(), 48000, 0, out.data(), out.size(), &frames);
  if (frames != f) _exit(101);
  for (double v : out) {
    if (expect_untouched && v != kSentinel) _exit(102);
  }
  _exit(status);
}

TEST(EcmaRoughnessExport, WorkingMemoryStaysFixedAndARefusalFailsCleanly) {
  // Twelve seconds of sound, run in a child process whose address space is
  // capped above the output buffer (allocated under the cap too). The
  // analysis needs some 7.5 MB whatever the length (it once needed 2.2 MB
  // per second of sound, 26 MB here): 2 MB of headroom are too few, and
  // nothing of the buffer is written; 16 MB are enough.
  const std::size_t count = 48000 * 12;
  const std::vector<double> signal = pq_test::am_tone(1000.0, 70.0, 60.0, count);
  const std::size_t out_bytes = 53 * (count / 960 + 1) * sizeof(double);
  const std::size_t megabyte = std::size_t{1} << 20;
  EXPECT_EXIT(run_with_capped_memory(signal, out_bytes + 2 * megabyte),
              ::testing::ExitedWithCode(PQ_ERR_NO_MEMORY), "");
  EXPECT_EXIT(run_with_capped_memory(signal, out_bytes + 16 * megabyte, false),
              ::testing::ExitedWithCode(PQ_OK), "");
}

#endif  // PQ_TEST_UNDER_SANITIZER

}  // namespace
