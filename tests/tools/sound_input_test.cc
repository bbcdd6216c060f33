// Calibration arithmetic and sound input of the command-line analyser:
// files of known content and calibration are read back through the
// program's own input stage.
#include "sound_input.h"

#include <gtest/gtest.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "calibration.h"
#include "resampler.h"
#include "test_signals.h"
#include "wav_files.h"

namespace {

using namespace pq::cli;
using pq_cli_test::ScratchDirectory;
using pq_cli_test::write_sound;

// A 1 kHz sine of the given digital peak.
std::vector<double> digital_sine(double peak, std::size_t count, int rate_hz,
                                 double frequency_hz = 1000.0) {
  std::vector<double> x(count);
  // The phase comes from the index, so sample 0 is exactly zero and the sine rises from there. The
  // resampling test relies on this when it checks for a delay.
  for (std::size_t i = 0; i < count; ++i) {
    x[i] = peak * std::sin(2.0 * pq_test::kPi * frequency_hz * static_cast<double>(i) / rate_hz);
  }
  return x;
}

// The last argument is a length, not an end: rms(y, 12000, 24000) covers samples 12000 to 35999.
double rms(const std::vector<double> &x, std::size_t first, std::size_t count) {
  return rms_of(x, {first, count});
}

TEST(CliCalibration, AFullScaleSineHasTheStatedRmsLevel) {
  for (double level : {80.0, 94.0, 100.0, 120.0, 137.5}) {
    const double pa_per_unit = pa_per_unit_from_full_scale_db(level);
    // The RMS of a sine of digital peak 1.0 is 1/sqrt(2) units.
    EXPECT_NEAR(level_db_of_rms_pa(pa_per_unit / std::sqrt(2.0)), level, 1e-9);
  }
  // The closed form by hand: 94 dB is 2e-5 * 10^4.7 = 1.00237 Pa RMS, and times sqrt(2) for the
  // peak that makes 1.41757 Pa per unit.
  EXPECT_NEAR(pa_per_unit_from_full_scale_db(94.0), 2e-5 * std::pow(10.0, 4.7) * std::sqrt(2.0),
              1e-15);
  // A 94 dB calibrator recorded at RMS 0.1 units: 1 unit is 10.0237 Pa.
  EXPECT_NEAR(pa_per_unit_from_calibrator(94.0, 0.1), 2e-5 * std::pow(10.0, 4.7) / 0.1, 1e-12);
}

TEST(CliCalibration, CalibratorRecordingGivesTheFactorFromItsSteadyMiddle) {
  ScratchDirectory dir("calibrator");
  const int rate = 48000;
  const double peak = 0.3;
  // 2 s of calibrator tone whose first and last 0.3 s are handling noise:
  // silence, a loud click, a fade. Only the middle counts.
  std::vector<double> tone = digital_sine(peak, 2 * rate, rate);
  // 14400 samples are 0.3 s at 48 kHz. At the start come 0.1 s of silence, ten samples at 0.95,
  // then a fade-in whose gain climbs from 4810/14400 = 0.33 to nearly 1.
  for (std::size_t i = 0; i < 14400; ++i) {
    tone[i] = i < 4800 ? 0.0 : (i < 4810 ? 0.95 : tone[i] * static_cast<double>(i) / 14400.0);
    // Counted back from the end, the same index gives the fade-out: the last sample is multiplied
    // by 0 and the gain grows towards the middle.
    tone[tone.size() - 1 - i] *= static_cast<double>(i) / 14400.0;
  }
  const std::string mono = dir.file("calibrator.wav");
  write_sound(mono, {tone}, rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);

  Calibration calibration;
  calibration.method = CalibrationMethod::calibrator_recording;
  calibration.calibrator_file = mono;
  calibration.calibrator_level_db = 94.0;
  std::vector<std::string> warnings;
  // An empty string means success. The factor itself comes back in calibration.pa_per_unit, which
  // the checks below read.
  ASSERT_EQ(measure_calibrator(calibration, warnings), "");
  EXPECT_TRUE(warnings.empty());
  // 94 dB is 1.00237 Pa and the tone's RMS is 0.3 / sqrt(2) = 0.21213 units, so about 4.725 Pa per
  // unit is expected. Averaging the faded ends in would lower the RMS and push the factor outside
  // the tolerance.
  const double expected = rms_pressure_pa(94.0) / (peak / std::sqrt(2.0));
  EXPECT_NEAR(calibration.pa_per_unit / expected, 1.0, 2e-4);

  // The same tone on channel 2 of a stereo recording, 10 dB higher level.
  const std::string stereo = dir.file("calibrator-stereo.flac");
  write_sound(stereo, {std::vector<double>(tone.size(), 0.0), tone}, rate,
              SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
  // The copy brings the first factor along, so the measurement has to overwrite pa_per_unit for
  // the ratio below to come out.
  Calibration second = calibration;
  second.calibrator_file = stereo;
  second.calibrator_channel = 2;
  second.calibrator_level_db = 104.0;
  ASSERT_EQ(measure_calibrator(second, warnings), "");
  // The digital level is unchanged, so the factor alone carries the 10 dB: a pressure ratio of
  // 10^(10/20) = 3.162.
  EXPECT_NEAR(second.pa_per_unit / calibration.pa_per_unit, std::pow(10.0, 0.5), 2e-4);

  // Channel 1 of it is silent: no factor can come of it; there is no channel 3.
  second.calibrator_channel = 1;
  EXPECT_EQ(measure_calibrator(second, warnings), "the calibrator recording is silent");
  second.calibrator_channel = 3;
  EXPECT_EQ(measure_calibrator(second, warnings), "the recording has no channel 3");

  // A mono recording calibrates channel 2 of a measurement as well.
  Calibration for_channel_two = calibration;
  for_channel_two.calibrator_channel = 2;
  ASSERT_EQ(measure_calibrator(for_channel_two, warnings), "");
  // The channel is rewritten to the one really used, so a caller that reads calibrator_channel
  // afterwards sees 1 and not the 2 it asked for.
  EXPECT_EQ(for_channel_two.calibrator_channel, 1);
  // Exact equality is fair here: the same samples go through the same arithmetic, whichever
  // channel was asked for.
  EXPECT_EQ(for_channel_two.pa_per_unit, calibration.pa_per_unit);
}

TEST(CliCalibration, OnlyASteadyToneIsAcceptedAsACalibrator) {
  ScratchDirectory dir("steadiness");
  const int rate = 48000;
  std::vector<double> step = digital_sine(0.2, 2 * rate, rate);
  // Doubling the amplitude is 20 log10(2) = 6.02 dB, the figure the refusal message must quote.
  for (std::size_t i = step.size() / 2; i < step.size(); ++i) step[i] *= 2.0;  // +6 dB halfway
  std::vector<double> wavering = digital_sine(0.2, 2 * rate, rate, 250.0);
  // 20 log10(1.09) = 0.75 dB, enough to earn a warning but not a refusal. The 250 Hz tone also
  // covers a lower frequency than the other cases.
  for (std::size_t i = wavering.size() / 2; i < wavering.size(); ++i) wavering[i] *= 1.09;
  // Speech-like: noise in syllables of 0.2 s, four a second; steady noise.
  std::vector<double> syllables = pq_test::pink_noise(60.0, 2 * rate, 4);
  for (std::size_t i = 0; i < syllables.size(); ++i) {
    // The envelope swings between 0 and 1 four times a second, so the level collapses within every
    // 0.25 s.
    syllables[i] *= 0.5 + 0.5 * std::sin(2.0 * pq_test::kPi * 4.0 * static_cast<double>(i) / rate);
  }
  const std::vector<double> noise = pq_test::white_noise(60.0, 2 * rate, 8);
  struct Case {
    const char *name;
    std::vector<double> samples;
    std::string error_start;  // empty: accepted
    std::size_t warnings;
  };
  // The noise holds a steady level, so it has to be refused for its spread over frequency. The
  // step is a pure tone and has to be refused for its level. Together they show that both checks
  // are needed.
  const Case cases[] = {
      {"tone", digital_sine(0.2, 2 * rate, rate, 1000.0), "", 0},
      {"high-tone", digital_sine(0.2, 2 * rate, rate, 8000.0), "", 0},
      {"wavering", wavering, "", 1},  // 0.75 dB: used, with a warning
      {"step", step, "not a steady calibrator tone: its level varies by 6.02 dB", 0},
      {"syllables", syllables, "not a steady calibrator tone", 0},
      {"noise", noise, "not a calibrator tone: only ", 0},
  };
  for (const Case &c : cases) {
    const std::string path = dir.file(std::string(c.name) + ".wav");
    write_sound(path, {c.samples}, rate, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    Calibration calibration;
    calibration.calibrator_file = path;
    calibration.calibrator_level_db = 94.0;
    std::vector<std::string> warnings;
    const std::string error = measure_calibrator(calibration, warnings);
    if (c.error_start.empty()) {
      EXPECT_EQ(error, "") << c.name;
    } else {
      // rfind with position 0 tries a match at the very start and nowhere else, so this is a
      // prefix test. The rest of the message, such as measured figures, may vary.
      EXPECT_EQ(error.rfind(c.error_start, 0), 0u) << c.name << ": " << error;
    }
    EXPECT_EQ(warnings.size(), c.warnings) << c.name;
  }
}

TEST(CliCalibration, FactorsOutsideTheRangeOfSoundAreRefused) {
  // A full scale from 0 to 200 dB SPL: the factor's own level, 20 log10(factor / 20 uPa).
  EXPECT_EQ(factor_refusal(1.0), "");   // 94 dB
  // Both ends belong to the range: 2e-5 Pa is 0 dB, and 2e5 Pa is 20 log10(1e10) = 200 dB. The
  // next two values miss it by about 0.4 dB on either side.
  EXPECT_EQ(factor_refusal(2e-5), "");  // 0 dB exactly
  EXPECT_EQ(factor_refusal(2e5), "");   // 200 dB exactly
  EXPECT_NE(factor_refusal(1.9e-5), "");
  EXPECT_NE(factor_refusal(2.1e5), "");
  EXPECT_NE(factor_refusal(INFINITY), "");
  // NaN compares false with everything, so a check that merely asks "below the minimum or above
  // the maximum" would let it pass.
  EXPECT_NE(factor_refusal(NAN), "");
  EXPECT_NE(factor_refusal(0.0), "");
  // 20 log10(1e-300 / 2e-5) is -5906.02, so even an absurdly small factor must yield a finite,
  // readable level in the message.
  EXPECT_EQ(factor_refusal(1e-300),
            "a full scale of -5906 dB SPL (1 unit = 1e-300 Pa) is outside 0 to 200 dB SPL");
  EXPECT_EQ(full_scale_refusal(120.0), "");
  // The level has to be judged as it was given: 10^(1e9 / 20) is far beyond a double, so the
  // converted factor could not be reported.
  EXPECT_EQ(full_scale_refusal(1e9), "a full scale of 1e+09 dB SPL is outside 0 to 200 dB SPL");
  EXPECT_NE(full_scale_refusal(-1.0), "");
}

TEST(CliCalibration, NarrowBandShareSeparatesATone) {
  const int rate = 44100;
  const std::vector<double> tone = digital_sine(0.5, rate, rate, 997.0);
  // The two limits, 0.99 for a tone and 0.2 for white noise, leave a wide gap in which a threshold
  // for telling them apart can sit.
  EXPECT_GT(narrow_band_share(tone, {0, tone.size()}, rate), 0.99);
  const std::vector<double> noise = pq_test::white_noise(60.0, rate, 2);
  EXPECT_LT(narrow_band_share(noise, {0, noise.size()}, rate), 0.2);
}

TEST(CliSoundInput, ReadsTheRequestedChannelAndStretch) {
  ScratchDirectory dir("stretch");
  const int rate = 48000;
  std::vector<double> left(rate), right(rate);
  for (int i = 0; i < rate; ++i) {
    left[i] = 0.5 * static_cast<double>(i) / rate;  // a ramp: position is visible
    // The opposite sign exposes a mix-up of channels. The ramp moves 5.2e-6 per frame, so 24-bit
    // files, with a tolerance of 1.2e-7, reveal a slip of one frame, while 16-bit files hide up to
    // about five.
    right[i] = -0.25 * static_cast<double>(i) / rate;
  }
  struct Format {
    int format;
    double tolerance;  // one code of the encoding
  };
  // The zero tolerance of the double format demands that no stage between file and result drops to
  // single precision.
  const Format formats[] = {
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1.0 / 32768},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1.0 / 8388608},
      {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1e-7},
      {SF_FORMAT_WAVEX | SF_FORMAT_PCM_32, 1e-9},
      {SF_FORMAT_RF64 | SF_FORMAT_PCM_24, 1.0 / 8388608},
      {SF_FORMAT_W64 | SF_FORMAT_DOUBLE, 0.0},
      {SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1.0 / 32768},
      {SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1.0 / 32768},
  };
  for (const Format &f : formats) {
    // The name carries no extension, so the container has to be recognised from the file's
    // content.
    const std::string path = dir.file("ramp" + std::to_string(f.format));
    write_sound(path, {left, right}, rate, f.format);
    ReadRequest request;
    request.channel = 2;
    // At 48 kHz, 0.25 s is frame 12000 and 0.5 s is 24000 frames, so the last frame read is 35999.
    request.start_s = 0.25;
    request.duration_s = 0.5;
    DecodedFile decoded;
    ASSERT_EQ(read_sound_file(path, request, decoded), "") << decoded.format;
    EXPECT_EQ(decoded.channel_count, 2);
    EXPECT_EQ(decoded.sample_rate_hz, rate);
    EXPECT_EQ(decoded.first_frame, 12000u);
    ASSERT_EQ(decoded.channels.size(), 1u);
    // Channel numbers count from 1, while the vector holds just the requested channel at index 0.
    EXPECT_EQ(decoded.channel_numbers[0], 2);
    ASSERT_EQ(decoded.channels[0].size(), 24000u) << decoded.format;
    EXPECT_NEAR(decoded.channels[0][0], right[12000], f.tolerance) << decoded.format;
    EXPECT_NEAR(decoded.channels[0][23999], right[35999], f.tolerance) << decoded.format;
  }
}

TEST(CliSoundInput, RefusesWhatCannotBeRead) {
  ScratchDirectory dir("refuse");
  const std::string stereo = dir.file("stereo.wav");
  write_sound(stereo, {std::vector<double>(4800, 0.1), std::vector<double>(4800, 0.1)}, 48000,
              SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  const std::string garbage = dir.file("garbage.wav");
  {
    std::FILE *file = std::fopen(garbage.c_str(), "wb");
    // The bytes begin 00 EF DE CD, which is no sound file header, and they are the same on every
    // run.
    for (int i = 0; i < 4096; ++i) std::fputc((i * 7919) & 0xFF, file);
    std::fclose(file);
  }
  struct Case {
    std::string path;
    ReadRequest request;
    std::string expected_start;
  };
  ReadRequest third_channel;
  third_channel.channel = 3;
  ReadRequest past_end;
  // The file holds 4800 frames at 48 kHz, or 0.1 s, so this start lies beyond its end.
  past_end.start_s = 0.2;
  const Case cases[] = {
      {dir.file("missing.wav"), {}, "cannot read: "},
      {garbage, {}, "cannot read: "},
      {stereo, third_channel, "--channel 3 does not exist: the file has 2 channels"},
      {stereo, past_end, "--start 0.2 s is at or past the end of the file (0.1 s)"},
  };
  for (const Case &c : cases) {
    DecodedFile decoded;
    const std::string error = read_sound_file(c.path, c.request, decoded);
    EXPECT_EQ(error.rfind(c.expected_start, 0), 0u) << error;
  }
}

TEST(CliSoundInput, CountsFullScaleSamplesOfIntegerFormatsOnly) {
  ScratchDirectory dir("clipping");
  // A peak of 0.5 keeps the sine itself far from full scale, so just the samples planted below can
  // be counted.
  std::vector<double> x = digital_sine(0.5, 4800, 48000);
  x[100] = 1.0;   // stored as the largest positive code
  x[200] = 1.7;   // beyond full scale: clipped to it
  x[300] = -1.0;  // the negative peak
  x[400] = 0.999;
  for (int format : {SF_FORMAT_PCM_16, SF_FORMAT_PCM_24}) {
    const std::string path = dir.file("clip" + std::to_string(format) + ".wav");
    write_sound(path, {x}, 48000, SF_FORMAT_WAV | format);
    DecodedFile decoded;
    ASSERT_EQ(read_sound_file(path, {}, decoded), "");
    // The three are samples 100, 200 and 300. The 0.999 at sample 400 is about 32735 in 16 bits,
    // short of the largest code 32767.
    EXPECT_EQ(count_full_scale_samples(decoded.channels[0], decoded.integer_bits), 3u) << format;
  }
  // Float files hold any value: nothing is at a full scale there.
  const std::string path = dir.file("float.wav");
  write_sound(path, {x}, 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  DecodedFile decoded;
  ASSERT_EQ(read_sound_file(path, {}, decoded), "");
  // Zero bits mark a format without a full scale, which is why the 1.7 stored in this file is not
  // counted.
  EXPECT_EQ(decoded.integer_bits, 0);
  EXPECT_EQ(count_full_scale_samples(decoded.channels[0], decoded.integer_bits), 0u);
  EXPECT_EQ(decoded.channels[0][200], 1.7f);
}

TEST(CliSoundInput, ResamplingKeepsLevelFrequencyAndDuration) {
  for (int rate : {44100, 32000, 96000}) {
    const std::vector<double> x = digital_sine(0.5, static_cast<std::size_t>(rate), rate);
    std::vector<double> y;
    ASSERT_EQ(resample_to_analysis_rate(x, rate, y), "");
    ASSERT_EQ(y.size(), 48000u) << rate;
    // Level of the middle half within 0.01 dB.
    const double level_change = 20.0 * std::log10(rms(y, 12000, 24000) / (0.5 / std::sqrt(2.0)));
    EXPECT_NEAR(level_change, 0.0, 0.01) << rate;
    // 1 kHz: 500 upward zero crossings in half a second; no delay: the
    // sine still starts rising from zero at sample 0.
    int crossings = 0;
    // 1000 Hz over 0.5 s is 500 periods. One crossing may fall just outside either edge of the
    // window, hence the tolerance of 1.
    for (std::size_t i = 12001; i < 36000; ++i) crossings += y[i - 1] < 0.0 && y[i] >= 0.0;
    EXPECT_NEAR(crossings, 500, 1) << rate;
    // Sample 12 is a quarter period, where the sine peaks at 0.5. A delay of three samples would
    // give 0.462 and fail.
    EXPECT_NEAR(y[12], 0.5 * std::sin(2.0 * pq_test::kPi * 1000.0 * 12 / 48000.0), 0.02) << rate;
  }
}

// libsoxr's one-shot conversion of a whole signal, as the program once made it.
std::vector<double> one_shot_resampled(const std::vector<double> &x, int rate_hz) {
  const double ratio = 48000.0 / rate_hz;
  // Seven samples at 192 kHz come to 1.75 and are rounded to 2. The minimum of 1 keeps the output
  // buffer from being empty.
  std::vector<double> y(std::max<std::size_t>(
      static_cast<std::size_t>(std::llround(static_cast<double>(x.size()) * ratio)), 1));
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
  // Another quality would change the output bits, so this setting has to stay in step with the one
  // StreamResampler uses.
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  std::size_t used = 0;
  std::size_t made = 0;
  soxr_oneshot(rate_hz, 48000, 1, x.data(), x.size(), &used, y.data(), y.size(), &made, &io,
               &quality, &runtime);
  y.resize(made);
  return y;
}

TEST(CliSoundInput, BlockResamplingGivesTheOneShotBitsWhateverTheBlocks) {
  std::mt19937 random(11);
  for (int rate : {8000, 22050, 44100, 96000, 192000}) {
    // Seven samples test a signal that is over almost before the filter has filled. The other
    // length is 1.5 s.
    for (std::size_t count : {std::size_t{7}, static_cast<std::size_t>(rate) * 3 / 2}) {
      const std::vector<double> x = pq_test::pink_noise(60.0, count, 3);
      const std::vector<double> reference = one_shot_resampled(x, rate);
      for (std::size_t block : {std::size_t{1}, std::size_t{4096}, std::size_t{0}, count}) {
        StreamResampler resampler;
        ASSERT_EQ(resampler.start(rate), "");
        std::vector<double> y;
        for (std::size_t at = 0; at < count;) {
          // The random size runs from 1 to 10000 and never reaches 0, so the loop always advances.
          // The minimum trims the last block to what is left.
          const std::size_t n =
              std::min(count - at, block ? block : 1 + random() % 10000);  // 0: random blocks
          ASSERT_EQ(resampler.push(x.data() + at, n, y), "");
          at += n;
        }
        ASSERT_EQ(resampler.finish(y), "");
        ASSERT_EQ(y.size(), reference.size()) << rate << " " << count << " " << block;
        // Bits are compared, not values within a tolerance, so any dependence on where the blocks
        // were cut shows up.
        EXPECT_EQ(std::memcmp(y.data(), reference.data(), y.size() * sizeof(double)), 0)
            << rate << " " << count << " " << block;
      }
    }
  }
}

TEST(CliSoundInput, FindsTheFirstNonFiniteSample) {
  std::vector<double> x(100, 0.1);
  EXPECT_EQ(first_non_finite(x), -1);
  x[70] = INFINITY;
  // The NaN is planted after the infinity but at a lower index, so the answer must follow position
  // in the signal and cover both kinds.
  x[42] = NAN;
  EXPECT_EQ(first_non_finite(x), 42);
}

}  // namespace
