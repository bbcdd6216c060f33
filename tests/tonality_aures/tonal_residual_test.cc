// The frame without its components and the loudness ratio.
#include "tonality_aures/tonal_residual.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "aures_test_support.h"
#include "core/fft.h"
#include "test_signals.h"
#include "tonality_aures/narrow_components.h"

namespace {

using aures_test::Workspace;

// Checks the last two stages of a frame, the removal of its components and the loudness ratio, on
// a Workspace that the stages share. The ratio tests skip the component search and fill
// windowed_frame and residual_frame by hand, since these two buffers are what they vary. The
// residual tests start from analyse_frame_spectrum, then use the found components or one hand-made
// entry, and compare level_spectrum before and after form_tonal_residual. That call overwrites the
// levels, so a test has to copy them first.
void window_into(Workspace &ws, const std::vector<double> &signal, double gain = 1.0) {
  for (std::size_t i = 0; i < pq::kAuresFrameSamples; ++i) {
    ws->windowed_frame[i] = ws->hann_window[i] * signal[i] * gain;
  }
}

std::vector<double> tone_in_noise(double tone_db, double noise_db) {
  std::vector<double> x = pq_test::sine(1000.0, tone_db, pq::kAuresFrameSamples);
  const std::vector<double> noise = pq_test::pink_noise(noise_db, pq::kAuresFrameSamples, 9);
  for (std::size_t i = 0; i < pq::kAuresFrameSamples; ++i) x[i] += noise[i];
  return x;
}

TEST(AuresLoudnessRatio, ComparesResidualWithFrame) {
  Workspace ws;
  ASSERT_TRUE(ws.ok());
  const std::vector<double> sound = tone_in_noise(70.0, 60.0);
  struct Case {
    const char *what;
    double frame_gain;
    double residual_gain;  // residual = frame * gain / frame_gain
    double ratio;
    // A tolerance of 0.0 makes EXPECT_NEAR demand the exact value, so only the 10 dB case may
    // deviate.
    double tolerance;
  } cases[] = {
      {"residual equals frame", 1.0, 1.0, 0.0, 0.0},
      {"silent residual", 1.0, 0.0, 1.0, 0.0},
      // Above 40 phon the loudness halves for every 10 dB less.
      {"residual 10 dB lower", 1.0, 1.0 / std::sqrt(10.0), 0.5, 0.06},
      {"louder residual", 1.0, 2.0, 0.0, 0.0},
      {"silent frame", 0.0, 1.0, 0.0, 0.0},
  };
  for (const Case &c : cases) {
    window_into(ws, sound, c.frame_gain);
    for (std::size_t i = 0; i < pq::kAuresFrameSamples; ++i) {
      // Built from the sound and not from windowed_frame, so the silent frame case still has a
      // residual that is not silent. A gain of 1 / sqrt(10) is 20 * log10(0.316) = -10 dB.
      ws->residual_frame[i] = ws->hann_window[i] * sound[i] * c.residual_gain;
    }
    double ratio = -1.0;
    ASSERT_EQ(pq::compute_loudness_ratio(ws.get(), PQ_FIELD_FREE, &ratio), PQ_OK) << c.what;
    EXPECT_NEAR(ratio, c.ratio, c.tolerance) << c.what;
    // A negative zero would pass the comparison above, so the sign is tested on its own.
    EXPECT_FALSE(std::signbit(ratio)) << c.what;
  }
}

TEST(AuresLoudnessRatio, TooLoudAtLowFrequenciesIsRefused) {
  Workspace ws;
  ASSERT_TRUE(ws.ok());
  window_into(ws, pq_test::sine(100.0, 125.0, pq::kAuresFrameSamples));
  // With a silent residual, only the frame itself can cause the refusal.
  for (std::size_t i = 0; i < pq::kAuresFrameSamples; ++i) ws->residual_frame[i] = 0.0;
  double ratio = -1.0;
  EXPECT_EQ(pq::compute_loudness_ratio(ws.get(), PQ_FIELD_FREE, &ratio), PQ_ERR_NUMERICAL);
  // A refused frame leaves the output at the value it had before the call.
  EXPECT_EQ(ratio, -1.0);
}

// Runs the component stages of a frame and forms its residual.
void residual_of(Workspace &ws, const std::vector<double> &frame, pq::wide_component *wide,
                 std::size_t *wide_count) {
  // The order matters: both searches read the spectrum of this frame, the narrow search leaves out
  // peaks in the accepted wide ranges, and the list has to be complete before the residual is
  // formed. ASSERT macros need a function that returns void, hence the results through pointers.
  ASSERT_EQ(pq::analyse_frame_spectrum(ws.get(), frame.data()), PQ_OK);
  ASSERT_EQ(pq::find_wide_components(ws.get(), wide, wide_count), PQ_OK);
  ASSERT_EQ(pq::find_narrow_components(ws.get(), wide, *wide_count), PQ_OK);
  ASSERT_EQ(pq::complete_component_list(ws.get(), wide, *wide_count), PQ_OK);
  ASSERT_EQ(pq::form_tonal_residual(ws.get(), wide, *wide_count), PQ_OK);
}

TEST(AuresResidual, ToneIsRemovedAndTheRestKept) {
  Workspace ws;
  ASSERT_TRUE(ws.ok());
  const std::vector<double> sound = tone_in_noise(80.0, 50.0);
  // Analysed once here only to save the untouched levels; residual_of analyses the same samples
  // again before it changes them.
  ASSERT_EQ(pq::analyse_frame_spectrum(ws.get(), sound.data()), PQ_OK);
  const std::vector<double> original(ws->level_spectrum.get(),
                                     ws->level_spectrum.get() + pq::kAuresBins);
  pq::wide_component wide[pq::kAuresMaxPeakSearches];
  std::size_t wide_count = 0;
  residual_of(ws, sound, wide, &wide_count);
  ASSERT_GE(wide_count, 1);
  // Bins are 4 Hz apart, so the 1000 Hz tone lies on bin 250.
  EXPECT_EQ(wide[0].lower_bin <= 250 && 250 <= wide[0].upper_bin, true);
  EXPECT_LT(ws->level_spectrum[250], original[250] - 40.0);
  // Away from every component the residual levels of the noise grid are
  // the frame's.
  std::vector<bool> removed(pq::kAuresBins, false);
  for (std::size_t c = 0; c < wide_count; ++c) {
    for (std::size_t k = wide[c].lower_bin; k <= wide[c].upper_bin; ++k) removed[k] = true;
  }
  const pq::tonal_component_list &list = ws->components;
  for (std::size_t i = 0; i < list.count; ++i) {
    // Wide entries have the peak bin -1; their ranges were marked in the loop above.
    if (list.peak_bin[i] < 0) continue;
    // Half the width divided by 4 Hz per bin is width / 8, and one more bin covers an edge between
    // bins. A width of 17 Hz gives 2 + 1 = 3 bins on either side, so a peak at 500 marks 497 to
    // 503.
    const auto reach = static_cast<std::ptrdiff_t>(list.removal_width_hz[i] / 8.0) + 1;
    for (std::ptrdiff_t k = list.peak_bin[i] - reach; k <= list.peak_bin[i] + reach; ++k)
      removed[k] = true;
  }
  int kept = 0;
  for (int k = 5; k <= 1250; ++k) {
    if (removed[k]) continue;
    ++kept;
    ASSERT_NEAR(ws->level_spectrum[k], original[k], 1e-6) << k;
  }
  // The range holds 1246 bins. Without this bound the loop could pass by skipping nearly all of
  // them.
  EXPECT_GT(kept, 1000);

  double ratio = 0.0;
  ASSERT_EQ(pq::compute_loudness_ratio(ws.get(), PQ_FIELD_FREE, &ratio), PQ_OK);
  EXPECT_GT(ratio, 0.1);
  EXPECT_LT(ratio, 1.0);
}

// One narrow entry in a noise frame: its region is at least 16 Hz wide and
// takes the mean magnitude of the bins just outside; phases are kept.
TEST(AuresResidual, NarrowRegionTakesTheMeanOfItsNeighbours) {
  struct Case {
    double bandwidth_hz;
    int first_bin;
    int last_bin;
  } cases[] = {
      {3.0, 498, 502},   // 16 Hz around 2000 Hz: 1992..2008 Hz
      {17.0, 498, 503},  // 1991.5..2008.5 Hz: the first bin at or above the top
  };
  const std::vector<double> noise = pq_test::white_noise(40.0, pq::kAuresFrameSamples, 21);
  for (const Case &c : cases) {
    Workspace ws;
    ASSERT_TRUE(ws.ok());
    ASSERT_EQ(pq::analyse_frame_spectrum(ws.get(), noise.data()), PQ_OK);
    const std::vector<double> original(ws->level_spectrum.get(),
                                       ws->level_spectrum.get() + pq::kAuresBins);
    // The frame's own spectrum, for its phases.
    std::vector<double> spectrum(2 * pq::kAuresFrameSamples);
    // The transform takes interleaved complex values; the imaginary parts stay at the zeros the
    // vector starts with.
    for (std::size_t i = 0; i < pq::kAuresFrameSamples; ++i)
      spectrum[2 * i] = ws->windowed_frame[i];
    pq::cfft_plan plan = pq::make_cfft_plan(pq::kAuresFrameSamples);
    ASSERT_NE(plan, nullptr);
    ASSERT_EQ(pq::cfft_forward(plan, spectrum.data(), 1.0), PQ_OK);

    pq::tonal_component_list &list = ws->components;
    // The searches are not run, so this entry is the only component and the changed bins are known
    // in advance.
    list.count = 1;
    list.peak_bin[0] = 500;
    list.frequency_hz[0] = 2000.0;
    list.bandwidth_hz[0] = c.bandwidth_hz;
    ASSERT_EQ(pq::form_tonal_residual(ws.get(), nullptr, 0), PQ_OK);
    EXPECT_EQ(list.removal_width_hz[0], std::max(c.bandwidth_hz, 16.0));

    // The mean is taken of magnitudes, not of decibels: 40 dB and 20 dB are 100 and 10, whose mean
    // 55 is about 34.8 dB and not 30 dB.
    const double left = std::pow(10.0, original[c.first_bin - 1] / 20.0);
    const double right = std::pow(10.0, original[c.last_bin + 1] / 20.0);
    const double region_db = 20.0 * std::log10((left + right) * 0.5);
    for (int k = c.first_bin; k <= c.last_bin; ++k) {
      EXPECT_NEAR(ws->level_spectrum[k], region_db, 1e-9) << k;
    }
    EXPECT_NEAR(ws->level_spectrum[c.first_bin - 1], original[c.first_bin - 1], 1e-9);
    EXPECT_NEAR(ws->level_spectrum[c.last_bin + 1], original[c.last_bin + 1], 1e-9);

    // The residual frame carries the modified spectrum with the frame's phases.
    std::vector<double> residual(2 * pq::kAuresFrameSamples);
    // The residual frame already contains the window, so it is transformed as it is.
    for (std::size_t i = 0; i < pq::kAuresFrameSamples; ++i)
      residual[2 * i] = ws->residual_frame[i];
    ASSERT_EQ(pq::cfft_forward(plan, residual.data(), 1.0), PQ_OK);
    for (int k = c.first_bin; k <= c.last_bin; ++k) {
      const double phase = std::atan2(spectrum[2 * k + 1], spectrum[2 * k]);
      const double kept = std::atan2(residual[2 * k + 1], residual[2 * k]);
      // The remainder folds the difference into -pi to pi, so that phases just either side of the
      // wrap, such as 3.14 and -3.14, count as close.
      EXPECT_NEAR(std::remainder(kept - phase, 2.0 * pq_test::kPi), 0.0, 1e-9) << k;
    }
    pq::destroy_cfft_plan(plan);
  }
}

}  // namespace
