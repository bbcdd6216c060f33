// The sound level meter: calibration tones, the time weightings' response to
// tone bursts and level steps, streaming against the one-shot export, and
// the argument checks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

#include "psyquant.h"
#include "test_signals.h"

namespace {

constexpr std::size_t kSecond = 48000;

pq_sound_levels levels_of(const std::vector<double> &x) {
  pq_sound_levels levels{};
  EXPECT_EQ(pq_sound_level(x.data(), x.size(), PQ_SAMPLE_RATE, &levels), PQ_OK);
  return levels;
}

std::vector<double> concatenated(std::vector<double> a, const std::vector<double> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

bool same_bits(const pq_sound_levels &a, const pq_sound_levels &b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(SoundLevel, OneKilohertzToneReadsItsLevelOnEveryWeighting) {
  // 0 dB at 1 kHz for A and C; the peak of a sine is sqrt(2) times its RMS
  // (a sample falls on each crest: 48 samples per period).
  for (const double level : {0.0, 94.0, 114.0}) {
    // 8 s: the S time weighting settles within 0.002 dB.
    const pq_sound_levels l = levels_of(pq_test::sine(1000.0, level, 8 * kSecond));
    EXPECT_NEAR(l.lzeq, level, 0.01);
    EXPECT_NEAR(l.laeq, level, 0.01);
    EXPECT_NEAR(l.lceq, level, 0.01);
    EXPECT_NEAR(l.lzpeak, level + 10.0 * std::log10(2.0), 1e-9);
    // A steady tone: the time-weighted maxima settle on the level.
    EXPECT_NEAR(l.lafmax, level, 0.01);
    EXPECT_NEAR(l.lasmax, level, 0.01);
  }
}

TEST(SoundLevel, WeightingsRemoveWhatTheyShould) {
  // A 31.5 Hz tone: A weighting -39.4 dB, C -3.0 dB, Z unchanged.
  const pq_sound_levels low =
      levels_of(pq_test::sine(1000.0 * std::pow(10.0, -1.5), 80.0, 2 * kSecond));
  EXPECT_NEAR(low.lzeq, 80.0, 0.01);
  EXPECT_NEAR(low.laeq - low.lzeq, -39.4, 0.1);
  EXPECT_NEAR(low.lceq - low.lzeq, -3.0, 0.1);
  // A constant pressure is no sound to A and C: what they pass is the
  // switching-on transient of the high-passes.
  const pq_sound_levels dc = levels_of(std::vector<double>(2 * kSecond, 1.0));
  EXPECT_NEAR(dc.lzeq, 93.9794, 1e-4);
  EXPECT_LT(dc.laeq, dc.lzeq - 25.0);
  EXPECT_LT(dc.lceq, dc.lzeq - 25.0);
}

TEST(SoundLevel, ToneBurstResponseOfTheTimeWeightings) {
  // 4 kHz bursts of whole periods after silence: the largest time-weighted
  // level below the steady tone's level is 10 log10(1 - exp(-T / tau)), with
  // the class 1 acceptance limits of IEC 61672-1:2013.
  struct Burst {
    double duration_ms;
    double tau_s;
    double upper_db, lower_db;
  };
  const Burst bursts[] = {
      {1000, 0.125, 0.5, -0.5}, {200, 0.125, 0.5, -0.5}, {100, 0.125, 1.0, -1.0},
      {10, 0.125, 1.0, -1.0},   {2, 0.125, 1.0, -1.5},   {0.25, 0.125, 1.0, -3.0},
      {1000, 1.0, 0.5, -0.5},   {200, 1.0, 0.5, -0.5},   {20, 1.0, 1.0, -1.0},
      {2, 1.0, 1.0, -2.5},
  };
  const double steady = levels_of(pq_test::sine(4000.0, 80.0, 10 * kSecond)).laeq;
  for (const Burst &b : bursts) {
    const std::size_t burst_samples = static_cast<std::size_t>(std::llround(b.duration_ms * 48.0));
    std::vector<double> x(kSecond / 2, 0.0);
    x = concatenated(x, pq_test::sine(4000.0, 80.0, burst_samples));
    x.resize(x.size() + kSecond / 2, 0.0);
    const pq_sound_levels l = levels_of(x);
    const double measured = (b.tau_s == 1.0 ? l.lasmax : l.lafmax) - steady;
    const double expected = 10.0 * std::log10(1.0 - std::exp(-b.duration_ms / 1000.0 / b.tau_s));
    EXPECT_LE(measured - expected, b.upper_db) << b.duration_ms << " ms, tau " << b.tau_s;
    EXPECT_GE(measured - expected, b.lower_db) << b.duration_ms << " ms, tau " << b.tau_s;
    // The design follows the exponential closely: well inside the limits.
    if (b.duration_ms >= 10) {
      EXPECT_NEAR(measured, expected, 0.05) << b.duration_ms << " ms";
    }
  }
}

TEST(SoundLevel, TenDecibelStep) {
  // 5 s at 60 dB, then 70 dB for a while: the energy mean of the two parts,
  // and time-weighted levels that rise as 1 - exp(-t / tau) towards 70 dB.
  const std::vector<double> quiet = pq_test::sine(1000.0, 60.0, 5 * kSecond);
  struct Step {
    std::size_t loud_samples;
    double lafmax, lasmax, leq;
  };
  auto rise = [](double t_s, double tau_s) {
    return 60.0 + 10.0 * std::log10(1.0 + 9.0 * (1.0 - std::exp(-t_s / tau_s)));
  };
  const Step steps[] = {
      {kSecond / 8, rise(0.125, 0.125), rise(0.125, 1.0),
       10.0 * std::log10((5.0 * 1e6 + 0.125 * 1e7) / 5.125)},
      {kSecond, 70.0, rise(1.0, 1.0), 10.0 * std::log10((5.0 * 1e6 + 1e7) / 6.0)},
      {5 * kSecond, 70.0, rise(5.0, 1.0), 10.0 * std::log10((1e6 + 1e7) / 2.0)},
  };
  for (const Step &s : steps) {
    // The loud part starts at a whole period, continuing the phase.
    const std::vector<double> loud = pq_test::sine(1000.0, 70.0, s.loud_samples);
    const pq_sound_levels l = levels_of(concatenated(quiet, loud));
    EXPECT_NEAR(l.lafmax, s.lafmax, 0.02) << s.loud_samples;
    EXPECT_NEAR(l.lasmax, s.lasmax, 0.02) << s.loud_samples;
    EXPECT_NEAR(l.laeq, s.leq, 0.01) << s.loud_samples;
    EXPECT_NEAR(l.lzeq, s.leq, 0.01) << s.loud_samples;
  }
  // A step down keeps the maxima of the loud part.
  const pq_sound_levels down =
      levels_of(concatenated(pq_test::sine(1000.0, 70.0, 5 * kSecond), quiet));
  EXPECT_NEAR(down.lafmax, 70.0, 0.01);
  EXPECT_NEAR(down.lasmax, 70.0, 0.05);
}

TEST(SoundLevel, SilenceReadsTheFloor) {
  const pq_sound_levels l = levels_of(std::vector<double>(1000, 0.0));
  for (const double v : {l.lzeq, l.laeq, l.lceq, l.lafmax, l.lasmax, l.lzpeak}) {
    EXPECT_EQ(v, PQ_LEVEL_FLOOR_DB);
  }
  // The floor holds below it too, and a single sample is a recording.
  const std::vector<double> tiny{1e-300};
  EXPECT_EQ(levels_of(tiny).lzpeak, PQ_LEVEL_FLOOR_DB);
  const std::vector<double> one{1.0};
  EXPECT_NEAR(levels_of(one).lzpeak, 93.9794, 1e-4);
}

// The limits a binding reads: the floor that silence reads, and a model
// range that a 94 dB calibration tone lies inside.
TEST(SoundLevel, LimitsExportGivesTheFloorSilenceReads) {
  double floor_db = 0.0, lowest = 0.0, highest = 0.0, highest_peak = 0.0;
  ASSERT_EQ(pq_level_limits(&floor_db, &lowest, &highest, &highest_peak), PQ_OK);
  EXPECT_EQ(floor_db, levels_of(std::vector<double>(100, 0.0)).lzeq);
  EXPECT_LT(floor_db, lowest);
  EXPECT_LT(lowest, 94.0);
  EXPECT_LT(94.0, highest);
  EXPECT_LT(highest, highest_peak);
  EXPECT_EQ(pq_level_limits(&floor_db, &lowest, nullptr, &highest_peak), PQ_ERR_NULL_POINTER);
}

void stream(pq_sound_level_analyser *a, const std::vector<double> &x,
            const std::vector<std::size_t> &chunks) {
  std::size_t at = 0, next = 0;
  while (at < x.size()) {
    const std::size_t n = std::min(chunks[next++ % chunks.size()], x.size() - at);
    ASSERT_EQ(pq_sound_level_analyser_push(a, x.data() + at, n), PQ_OK);
    ASSERT_EQ(pq_sound_level_analyser_push(a, nullptr, 0), PQ_OK);
    at += n;
  }
}

TEST(SoundLevelAnalyser, EqualsTheOneShotExportBitForBit) {
  pq_test::Random random(7);
  std::vector<double> x(3 * kSecond);
  for (double &v : x) v = 0.2 * random.gaussian();
  x = concatenated(x, pq_test::sine(80.0, 90.0, kSecond));
  const pq_sound_levels whole = levels_of(x);

  const pq_stream_settings settings{PQ_SAMPLE_RATE, PQ_FIELD_DIFFUSE, 3};
  pq_sound_level_analyser *a = nullptr;
  ASSERT_EQ(pq_sound_level_analyser_create(&settings, &a), PQ_OK);
  const std::vector<std::vector<std::size_t>> chunkings = {
      {x.size()}, {1}, {7, 4800, 1, 96001}, {kSecond}, {13, 0, 65536}};
  for (const auto &chunks : chunkings) {
    ASSERT_EQ(pq_sound_level_analyser_reset(a), PQ_OK);
    stream(a, x, chunks);
    pq_sound_levels streamed{};
    ASSERT_EQ(pq_sound_level_analyser_finish(a, &streamed), PQ_OK);
    EXPECT_TRUE(same_bits(streamed, whole)) << "chunks of " << chunks[0];
  }
  EXPECT_EQ(pq_sound_level_analyser_destroy(&a), PQ_OK);
}

// The levels are the one output: a null pointer is refused, and the
// recording goes on. (The contract shared by every analyser is checked in
// tests/reliability/analyser_contract_reliability_test.cc.)
TEST(SoundLevelAnalyser, FinishRefusesANullLevelsPointer) {
  const pq_stream_settings settings{PQ_SAMPLE_RATE, PQ_FIELD_FREE, 0};
  pq_sound_level_analyser *a = nullptr;
  ASSERT_EQ(pq_sound_level_analyser_create(&settings, &a), PQ_OK);
  const std::vector<double> tone = pq_test::sine(1000.0, 60.0, 4800);
  ASSERT_EQ(pq_sound_level_analyser_push(a, tone.data(), tone.size()), PQ_OK);
  EXPECT_EQ(pq_sound_level_analyser_finish(a, nullptr), PQ_ERR_NULL_POINTER);
  pq_sound_levels levels{};
  ASSERT_EQ(pq_sound_level_analyser_finish(a, &levels), PQ_OK);
  EXPECT_TRUE(same_bits(levels, levels_of(tone)));
  pq_sound_level_analyser_destroy(&a);
}

TEST(SoundLevel, OneShotChecksItsArguments) {
  const std::vector<double> tone = pq_test::sine(1000.0, 60.0, 480);
  std::vector<double> with_inf = tone;
  with_inf[479] = std::numeric_limits<double>::infinity();
  const std::vector<double> beyond(100, 1e150);
  struct Case {
    const char *name;
    const double *signal;
    std::size_t count;
    int rate;
    bool levels;
    pq_status expected;
  };
  const Case cases[] = {
      {"null signal", nullptr, 480, PQ_SAMPLE_RATE, true, PQ_ERR_NULL_POINTER},
      {"null levels", tone.data(), 480, PQ_SAMPLE_RATE, false, PQ_ERR_NULL_POINTER},
      {"44.1 kHz", tone.data(), 480, 44100, true, PQ_ERR_INVALID_SAMPLE_RATE},
      {"empty", tone.data(), 0, PQ_SAMPLE_RATE, true, PQ_ERR_INPUT_TOO_SHORT},
      {"too long", tone.data(), PQ_MAX_SAMPLES + 1, PQ_SAMPLE_RATE, true, PQ_ERR_SIZE_OVERFLOW},
      {"infinite sample", with_inf.data(), 480, PQ_SAMPLE_RATE, true, PQ_ERR_NON_FINITE_INPUT},
      {"one sample", tone.data(), 1, PQ_SAMPLE_RATE, true, PQ_OK},
      // Squares stay finite, but not their ratio to (20 uPa)^2.
      {"mean square beyond any level", beyond.data(), beyond.size(), PQ_SAMPLE_RATE, true,
       PQ_ERR_NUMERICAL},
  };
  for (const Case &c : cases) {
    pq_sound_levels levels{1, 1, 1, 1, 1, 1};
    const pq_sound_levels before = levels;
    EXPECT_EQ(pq_sound_level(c.signal, c.count, c.rate, c.levels ? &levels : nullptr), c.expected)
        << c.name;
    if (c.expected != PQ_OK) {
      EXPECT_TRUE(same_bits(levels, before)) << c.name;
    }
  }
}

}  // namespace
