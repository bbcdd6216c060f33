// The psyquant program run as a user runs it, on files of known content and
// calibration: its values against the library's own results on the same
// pressures, its handling of formats, rates, channels and stretches, its
// messages and exit statuses, and what it refuses to overwrite.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>

#include "psyquant.h"
#include "sanitizer_build.h"
#include "summaries.h"
#include "test_signals.h"
#include "wav_files.h"

namespace {

using nlohmann::json;
using pq_cli_test::read_sound;
using pq_cli_test::scaled;
using pq_cli_test::ScratchDirectory;
using pq_cli_test::write_sound;

// Samples per second of most of the generated signals, used as a sample count as well: kRate
// samples last 1 s and kRate / 2 last 0.5 s. direct() hands this rate to the library, so its
// results can be compared bit for bit only with sounds stored at 48 kHz; the 44100 Hz test keeps
// its own rate and compares within tolerances.
constexpr int kRate = 48000;
// Status 2 goes with a call refused for its options or for what they ask, status 1 with a call
// that ran but where an input, a calibration recording, a metric or an output failed. Warnings and
// notes leave the status at 0.
constexpr int kUsageStatus = 2;
constexpr int kFailureStatus = 1;

// What one run left behind. The status stays -1 when the shell did not exit normally, a value that
// none of the expected statuses 0, 1 and 2 can match.
struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Reads a whole file byte for byte, so that before and after copies can be compared. A file that
// does not exist gives an empty string rather than an error, and a test that counts lines then
// fails on the count.
std::string slurp(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Replaces the file's content. The string carries its own length, so zero bytes inside it are
// written too, and the stream closes on return, before any program that reads the file is started.
void write_bytes(const std::string &path, const std::string &bytes) {
  std::ofstream file(path, std::ios::binary);
  file << bytes;
}

// The argument in single quotes for the shell.
std::string quoted(const std::string &arg) {
  // Between single quotes the shell expands nothing, so paths with spaces, dollar signs or
  // backslashes pass through unchanged; the quote character itself is the one that needs a detour.
  std::string q(1, '\'');
  for (char c : arg) {
    if (c == '\'') {
      // Closes the quoted part, adds an escaped quote and opens a new quoted part: it's becomes
      // 'it'\''s', which the shell joins into one word again.
      q.append("'\\''");
    } else {
      q.push_back(c);
    }
  }
  q.push_back('\'');
  return q;
}

// Runs the program with `args`; standard input from `input` (a file, or
// through a pipe from it), or empty.
ProgramRun run_program(const ScratchDirectory &dir, const std::vector<std::string> &args,
                       const std::string &input = "/dev/null", bool through_pipe = false) {
  // Builds one shell line such as cat 'in.wav' | 'program' '-' >'stdout.txt' 2>'stderr.txt'. In
  // the piped form the shell reports the status of the last command, which is the program and not
  // cat.
  std::string command =
      (through_pipe ? "cat " + quoted(input) + " | " : std::string()) + quoted(PSYQUANT_PROGRAM);
  for (const auto &arg : args) {
    command.push_back(' ');
    command.append(quoted(arg));
  }
  // The capture files have fixed names, so each run in the same directory overwrites the output of
  // the run before. That is why both are read into the result before returning, and why two runs
  // must not share a directory at the same time.
  const std::string out = dir.file("stdout.txt");
  const std::string err = dir.file("stderr.txt");
  command.append(" >").append(quoted(out)).append(" 2>").append(quoted(err));
  // A redirection on the program would take the place of the pipe as its standard input, so it is
  // added only when there is no pipe.
  if (!through_pipe) command.append(" <").append(quoted(input));
  const int raw = std::system(command.c_str());
  ProgramRun run;
  // std::system returns a wait status, not an exit code: the code may be extracted only after
  // WIFEXITED has confirmed a normal exit.
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = slurp(out);
  run.err = slurp(err);
  return run;
}

// Runs with --json added, checks the exit status and parses standard output. The output has to be
// one JSON document and nothing else, since json::parse throws on stray text and so ends the test.
// Standard error is shown when the status is wrong but is not checked; tests that care about
// messages use run_program.
json run_json(const ScratchDirectory &dir, const std::vector<std::string> &args,
              int expected_status = 0, const std::string &input = "/dev/null") {
  std::vector<std::string> all = args;
  all.push_back("--json");
  const ProgramRun run = run_program(dir, all, input);
  // EXPECT and not ASSERT, because a function that returns a value cannot use the fatal form.
  // After a wrong status the output is still parsed and returned.
  EXPECT_EQ(run.status, expected_status) << run.err;
  return json::parse(run.out);
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  // getline yields no extra entry for the newline that ends the text: "a\nb\n" gives two lines and
  // an empty text gives none, so the size of the result is the number of messages or rows.
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// The summary values the program reports, computed here straight from the
// library on the same pressures.
struct Direct {
  double stationary_sone, max_sone, n5_sone, n10_sone;
  double stationary_acum, mean_acum;
  // The fields without a unit in their names are in asper for the roughness and in tu for the
  // tonality, as expect_same pairs them with the program's keys.
  double dw_mean, dw_max, aures_mean, aures_max;
  double ecma_tonality, ecma_tonality_max, ecma_roughness, ecma_roughness_max;
};

// Takes pressures in pascals at kRate. For most metrics it first asks for the frame count, sizes
// the buffers from it and then runs the analysis; `frames` is reused from one metric to the next,
// so each block must finish with it before the next begins. The sound must be long enough for
// every metric: the ECMA-418-2 roughness needs the most of those whose limits the tests state,
// 15360 samples or 0.320 s.
Direct direct(const std::vector<double> &x, int field = PQ_FIELD_FREE) {
  using namespace pq::cli;
  Direct d{};
  const size_t n = x.size();
  // Filled by the stationary loudness and then read by the sharpness, so the two calls cannot
  // change places.
  std::vector<double> pattern(PQ_BARK_POINTS);
  EXPECT_EQ(pq_loudness_stationary(x.data(), n, kRate, field, &d.stationary_sone, pattern.data(),
                                   pattern.size()),
            PQ_OK);
  EXPECT_EQ(pq_sharpness_din(pattern.data(), pattern.size(), &d.stationary_acum), PQ_OK);

  size_t frames = 0;
  EXPECT_EQ(pq_loudness_time_frame_count(n, kRate, &frames), PQ_OK);
  // One loudness and one sharpness per frame, and `patterns` as consecutive rows of PQ_BARK_POINTS
  // values: the row of frame f starts at f * PQ_BARK_POINTS, and the loop below takes the
  // sharpness of each frame from its own row.
  std::vector<double> loudness(frames), patterns(frames * PQ_BARK_POINTS), sharpness(frames);
  EXPECT_EQ(pq_loudness_time(x.data(), n, kRate, field, loudness.data(), loudness.size(),
                             patterns.data(), patterns.size(), &frames),
            PQ_OK);
  for (size_t f = 0; f < frames; ++f) {
    EXPECT_EQ(pq_sharpness_din(patterns.data() + f * PQ_BARK_POINTS, PQ_BARK_POINTS, &sharpness[f]),
              PQ_OK);
  }
  d.max_sone = mean_and_maximum(loudness).maximum;
  // The loudness exceeded during 5 percent of the time, so a higher percentage gives an equal or
  // lower value: N10 cannot lie above N5.
  d.n5_sone = exceeded_percent_of_time(loudness, 5.0);
  d.n10_sone = exceeded_percent_of_time(loudness, 10.0);
  d.mean_acum = mean_and_maximum(sharpness).mean;

  EXPECT_EQ(pq_roughness_frame_count(n, kRate, &frames), PQ_OK);
  std::vector<double> dw(frames);
  // Unlike the loudness, Aures and ECMA-418-2 calls, this one takes no sound field, so `field` has
  // no influence on the two dw values.
  EXPECT_EQ(pq_roughness_dw(x.data(), n, kRate, dw.data(), dw.size(), &frames), PQ_OK);
  d.dw_mean = mean_and_maximum(dw).mean;
  d.dw_max = mean_and_maximum(dw).maximum;

  EXPECT_EQ(pq_tonality_frame_count(n, kRate, &frames), PQ_OK);
  std::vector<double> aures(frames);
  EXPECT_EQ(pq_tonality_aures(x.data(), n, kRate, field, aures.data(), aures.size(), &frames),
            PQ_OK);
  d.aures_mean = mean_and_maximum(aures).mean;
  d.aures_max = mean_and_maximum(aures).maximum;

  EXPECT_EQ(pq_ecma_tonal_frame_count(n, kRate, &frames), PQ_OK);
  // The planes lie one after another, each with PQ_ECMA_BANDS * frames values. Inside a plane the
  // bands of one frame are adjacent, so band k of frame f is at PQ_ECMA_BANDS * f + k.
  std::vector<double> planes(PQ_ECMA_TONAL_PLANES * PQ_ECMA_BANDS * frames);
  EXPECT_EQ(
      pq_ecma_tonal_analysis(x.data(), n, kRate, field, planes.data(), planes.size(), &frames),
      PQ_OK);
  std::vector<double> tonality(frames);
  for (size_t f = 0; f < frames; ++f) {
    const double *t = planes.data() + PQ_ECMA_SPECIFIC_TONALITY * PQ_ECMA_BANDS * frames;
    for (size_t k = 0; k < PQ_ECMA_BANDS; ++k) {
      // The tonality of a frame is that of its most tonal band. The vector starts at zero, so zero
      // is also the least value a frame can get.
      tonality[f] = std::max(tonality[f], t[PQ_ECMA_BANDS * f + k]);
    }
  }
  d.ecma_tonality = ecma_representative_tonality(tonality);
  d.ecma_tonality_max = mean_and_maximum(tonality).maximum;

  EXPECT_EQ(pq_ecma_roughness_frame_count(n, kRate, &frames), PQ_OK);
  std::vector<double> specific(PQ_ECMA_BANDS * frames);
  EXPECT_EQ(pq_roughness_ecma(x.data(), n, kRate, field, specific.data(), specific.size(), &frames),
            PQ_OK);
  std::vector<double> roughness(frames);
  // Floating-point addition depends on the order of its terms: adding the bands in another order
  // could change the last bit and break the exact comparison in expect_same.
  for (size_t s = 0; s < frames; ++s) {
    double sum = 0.0;  // half the band sum, in band order
    for (size_t z = 0; z < PQ_ECMA_BANDS; ++z) sum += specific[PQ_ECMA_BANDS * s + z];
    roughness[s] = 0.5 * sum;
  }
  d.ecma_roughness = ecma_representative_roughness(roughness);
  d.ecma_roughness_max = mean_and_maximum(roughness).maximum;
  return d;
}

// Every reported summary equals the library's value to the last bit.
void expect_same(const json &channel, const Direct &d) {
  // at() throws when a channel carries an error in place of its metrics, which ends the test
  // there. The comparisons below have no tolerance, so the program must also print its doubles
  // with enough digits to be read back unchanged.
  const json &m = channel.at("metrics");
  EXPECT_EQ(m["loudness"]["stationary_sone"].get<double>(), d.stationary_sone);
  EXPECT_EQ(m["loudness"]["max_sone"].get<double>(), d.max_sone);
  EXPECT_EQ(m["loudness"]["n5_sone"].get<double>(), d.n5_sone);
  EXPECT_EQ(m["loudness"]["n10_sone"].get<double>(), d.n10_sone);
  EXPECT_EQ(m["sharpness"]["stationary_acum"].get<double>(), d.stationary_acum);
  EXPECT_EQ(m["sharpness"]["time_varying_mean_acum"].get<double>(), d.mean_acum);
  EXPECT_EQ(m["roughness-dw"]["mean_asper"].get<double>(), d.dw_mean);
  EXPECT_EQ(m["roughness-dw"]["max_asper"].get<double>(), d.dw_max);
  EXPECT_EQ(m["tonality-aures"]["mean_tu"].get<double>(), d.aures_mean);
  EXPECT_EQ(m["tonality-aures"]["max_tu"].get<double>(), d.aures_max);
  EXPECT_EQ(m["tonality-ecma"]["representative_tu"].get<double>(), d.ecma_tonality);
  EXPECT_EQ(m["tonality-ecma"]["max_tu"].get<double>(), d.ecma_tonality_max);
  EXPECT_EQ(m["roughness-ecma"]["representative_asper"].get<double>(), d.ecma_roughness);
  EXPECT_EQ(m["roughness-ecma"]["max_asper"].get<double>(), d.ecma_roughness_max);
  // A metric that fails puts its message in this list, so an empty list shows that nothing in the
  // channel was left out.
  EXPECT_TRUE(channel.at("errors").empty()) << channel.at("errors");
}

// Pascals per digital unit when a sine with peak 1.0 has the RMS level `level_db` relative to 20
// micropascals; the square root of 2 turns its RMS into its peak. For 100 dB the RMS is 2e-5 * 1e5
// = 2 Pa and the factor is 2.828 Pa per unit.
double full_scale_factor(double level_db) {
  return 2e-5 * std::pow(10.0, level_db / 20.0) * std::sqrt(2.0);
}

// The signal is divided by the factor for storage and the program multiplies it back through
// --full-scale-db, so the analysis sees the intended pressures again, apart from the rounding to
// 16 bits.
TEST(CliEndToEnd, SixteenBitFileMatchesTheLibraryOnTheCalibratedSamples) {
  ScratchDirectory dir("sixteen");
  const double factor = full_scale_factor(100.0);
  const std::string path = dir.file("am.wav");
  write_sound(path, {scaled(pq_test::am_tone(1000.0, 70.0, 60.0, kRate), 1.0 / factor)}, kRate,
              SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  const json doc = run_json(dir, {path, "--full-scale-db", "100"});
  const json &sound = doc["sounds"][0];
  EXPECT_EQ(sound["calibration"]["method"], "full-scale-db");
  // Compared exactly, because a factor that differed in its last bit would scale the samples
  // differently and could make the exact comparisons of the metrics fail.
  EXPECT_EQ(sound["calibration"]["pa_per_unit"].get<double>(), factor);
  EXPECT_TRUE(sound["resampled_to_hz"].is_null());
  ASSERT_EQ(sound["channels"].size(), 1u);
  // The reference starts from the samples as read back from the file, not from the generated tone.
  // Rounding to 16 bits has changed them, and with the unrounded tone the values would no longer
  // agree to the last bit.
  expect_same(sound["channels"][0], direct(scaled(read_sound(path)[0], factor)));
  EXPECT_EQ(doc["library_version"], pq_version_string());
}

TEST(CliEndToEnd, FloatStereoGivesOneResultPerChannel) {
  ScratchDirectory dir("stereo");
  const double pa_per_unit = 0.5;
  const std::vector<double> left = pq_test::sine(1000.0, 40.0, kRate / 2);
  const std::vector<double> right = pq_test::pink_noise(60.0, kRate / 2, 3);
  const std::string path = dir.file("stereo.wav");
  write_sound(path, {scaled(left, 1.0 / pa_per_unit), scaled(right, 1.0 / pa_per_unit)}, kRate,
              SF_FORMAT_WAVEX | SF_FORMAT_FLOAT);
  // Storage as float rounds the samples, so both references are computed from what the file holds.
  const std::vector<std::vector<double>> stored = read_sound(path);

  const json both = run_json(dir, {path, "--pa-per-unit", "0.5"});
  const json &channels = both["sounds"][0]["channels"];
  ASSERT_EQ(channels.size(), 2u);
  EXPECT_EQ(channels[0]["channel"], 1);
  EXPECT_EQ(channels[1]["channel"], 2);
  expect_same(channels[0], direct(scaled(stored[0], pa_per_unit)));
  expect_same(channels[1], direct(scaled(stored[1], pa_per_unit)));
  // A 40 dB 1 kHz tone is 1 sone: the calibration reached the library.
  EXPECT_NEAR(channels[0]["metrics"]["loudness"]["stationary_sone"].get<double>(), 1.0, 0.02);

  // Channels are counted from 1, in the option and in the report. With one channel chosen the list
  // has a single entry, which must equal the second entry of the run over both channels as a
  // whole: number, levels, metrics and messages.
  const json second = run_json(dir, {path, "--pa-per-unit", "0.5", "--channel", "2"});
  ASSERT_EQ(second["sounds"][0]["channels"].size(), 1u);
  EXPECT_EQ(second["sounds"][0]["channels"][0], channels[1]);
}

// Resampling cannot reproduce a 48 kHz tone bit for bit, so the loudness is compared with that of
// a tone generated at 48 kHz, within 0.2 percent, and the tonal frequency within 10 Hz.
TEST(CliEndToEnd, OtherRatesAreConvertedAndMeasureLikeFortyEightKilohertz) {
  ScratchDirectory dir("rate");
  const double factor = full_scale_factor(100.0);
  const int rate = 44100;
  std::vector<double> tone(rate);
  // The digital peak of a 60 dB tone under the 100 dB calibration: 0.02 Pa RMS times the square
  // root of 2, divided by 2.828 Pa per unit, is 0.01 of full scale.
  const double amplitude = pq_test::rms_pa(60.0) * std::sqrt(2.0) / factor;
  for (int i = 0; i < rate; ++i)
    tone[i] = amplitude * std::sin(2.0 * pq_test::kPi * 1000.0 * i / rate);
  const std::string path = dir.file("tone44k.wav");
  write_sound(path, {tone}, rate, SF_FORMAT_WAV | SF_FORMAT_PCM_24);

  const json doc =
      run_json(dir, {path, "--full-scale-db", "100", "--metrics", "loudness,tonality-ecma"});
  const json &sound = doc["sounds"][0];
  EXPECT_EQ(sound["sample_rate_hz"], rate);
  EXPECT_EQ(sound["resampled_to_hz"], 48000);
  // 44100 samples at 44100 Hz last 1 s, which makes 48000 samples after conversion.
  EXPECT_EQ(sound["channels"][0]["samples_48k"], 48000);
  const json &m = sound["channels"][0]["metrics"];
  // A metric that was not asked for has no entry at all, rather than an empty one.
  EXPECT_FALSE(m.contains("roughness-dw"));
  double reference = 0.0;
  const std::vector<double> at48k = pq_test::sine(1000.0, 60.0, kRate);
  ASSERT_EQ(pq_loudness_stationary(at48k.data(), at48k.size(), kRate, PQ_FIELD_FREE, &reference,
                                   nullptr, 0),
            PQ_OK);
  EXPECT_NEAR(m["loudness"]["stationary_sone"].get<double>() / reference, 1.0, 0.002);
  EXPECT_NEAR(m["tonality-ecma"]["max_frequency_hz"].get<double>(), 1000.0, 10.0);

  const ProgramRun text =
      run_program(dir, {path, "--full-scale-db", "100", "--metrics", "loudness"});
  EXPECT_NE(text.out.find("44100 Hz resampled to 48000 Hz"), std::string::npos) << text.out;
}

TEST(CliEndToEnd, StartAndDurationSelectTheStretchAnalysed) {
  ScratchDirectory dir("stretch");
  // Noise throughout, a tone from 0.25 s to 0.75 s: the stretch is the tone.
  std::vector<double> x = pq_test::white_noise(50.0, kRate, 5);
  const std::vector<double> tone = pq_test::sine(3000.0, 70.0, kRate / 2);
  // The tone covers samples 12000 to 35999, which is the stretch from 0.25 s up to but not
  // including 0.75 s. A start or an end that were off would bring in noise alone or lose part of
  // the tone.
  for (int i = 0; i < kRate / 2; ++i) x[kRate / 4 + i] += tone[i];
  const std::string path = dir.file("stretch.w64");
  // Doubles in the file and a factor of 1 leave the samples exactly as generated, so the reference
  // below can be cut from `x` without reading the file back.
  write_sound(path, {x}, kRate, SF_FORMAT_W64 | SF_FORMAT_DOUBLE);
  const json doc =
      run_json(dir, {path, "--pa-per-unit", "1", "--start", "0.25", "--duration", "0.5"});
  const json &sound = doc["sounds"][0];
  // 0.25 and 0.5 are exact in binary, which makes an equality test on the reported times possible.
  EXPECT_EQ(sound["start_s"].get<double>(), 0.25);
  EXPECT_EQ(sound["analysed_duration_s"].get<double>(), 0.5);
  // 24000 samples from index 12000, the same half-open range that --start 0.25 and --duration 0.5
  // select at 48 kHz.
  const std::vector<double> stretch(x.begin() + kRate / 4, x.begin() + kRate / 4 + kRate / 2);
  expect_same(sound["channels"][0], direct(stretch));
  EXPECT_EQ(doc["settings"]["start_s"].get<double>(), 0.25);
  // Times count from the start of the file: the maximum lies in the stretch.
  const double at = sound["channels"][0]["metrics"]["loudness"]["max_time_s"].get<double>();
  EXPECT_GE(at, 0.25);
  EXPECT_LE(at, 0.75);
}

TEST(CliEndToEnd, ResultsDoNotDependOnTheNumberOfThreads) {
  ScratchDirectory dir("threads");
  const std::string a = dir.file("a.flac");
  const std::string b = dir.file("b.aiff");
  const std::size_t count = kRate / 2;
  // The signals are stored at a tenth of their pressure, which keeps them within full scale in the
  // integer formats; --pa-per-unit 10 restores the level.
  write_sound(a,
              {scaled(pq_test::am_tone(500.0, 40.0, 70.0, count), 0.1),
               scaled(pq_test::pink_noise(65.0, count, 9), 0.1)},
              kRate, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
  write_sound(b, {scaled(pq_test::sine(2000.0, 55.0, count), 0.1)}, kRate,
              SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
  // The built-in sound is named between the two files on purpose: the order of the report has to
  // come from the program's own rule and not from which analysis finishes first.
  const std::vector<std::string> args = {
      a, "--generate", "tone-40", "--generate-seconds", "0.5", b, "--pa-per-unit", "10", "--json"};
  std::vector<std::string> one = args, many = args;
  one.insert(one.end(), {"-j", "1"});
  many.insert(many.end(), {"-j", "7"});
  const ProgramRun single = run_program(dir, one);
  const ProgramRun parallel = run_program(dir, many);
  ASSERT_EQ(single.status, 0) << single.err;
  ASSERT_EQ(parallel.status, 0) << parallel.err;
  // Compares the complete text, so the order of the sounds and every printed digit must be the
  // same for 1 and 7 jobs, and the report cannot contain anything that depends on the job count or
  // on elapsed time.
  EXPECT_EQ(single.out, parallel.out);
  EXPECT_EQ(json::parse(single.out)["sounds"].size(), 3u);  // the built-in sound, two files
}

TEST(CliEndToEnd, FailuresNameTheFileAndTheOtherFilesAreStillAnalysed) {
  ScratchDirectory dir("failures");
  const std::string good = dir.file("good.wav");
  write_sound(good, {scaled(pq_test::sine(1000.0, 60.0, kRate), 10.0)}, kRate,
              SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  const std::string missing = dir.file("missing.wav");
  const std::string garbage = dir.file("garbage.wav");
  {
    std::ofstream file(garbage, std::ios::binary);
    file << "RIFF\x10\x00\x00\x00WAVEjunkjunkjunkjunk and more bytes that are not audio";
  }
  // 0.25 s: long enough for all but the two ECMA-418-2 analyses.
  const std::string short_file = dir.file("short.wav");
  write_sound(short_file, {scaled(pq_test::sine(1000.0, 60.0, 12000), 10.0)}, kRate,
              SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  std::vector<double> broken = scaled(pq_test::sine(1000.0, 60.0, kRate), 10.0);
  // One NaN in the second channel, at sample 24000 of 48000 per second, that is at 0.5 s. The
  // first channel stays usable, so the test can tell the failure of a channel from the failure of
  // a file. The file holds floats because an integer format has no NaN.
  broken[24000] = NAN;
  const std::string nan_file = dir.file("nan.wav");
  write_sound(nan_file, {scaled(pq_test::sine(1000.0, 40.0, kRate), 10.0), broken}, kRate,
              SF_FORMAT_WAV | SF_FORMAT_FLOAT);

  // The report lists the files in this order, and the indices 0 to 4 below rely on it.
  const std::vector<std::string> args = {missing, garbage,         short_file, nan_file,
                                         good,    "--pa-per-unit", "0.1"};
  std::vector<std::string> with_json = args;
  with_json.push_back("--json");
  const ProgramRun run = run_program(dir, with_json);
  // One failing input is enough for status 1, although the other files are analysed and reported
  // in the same run.
  EXPECT_EQ(run.status, kFailureStatus);
  const json doc = json::parse(run.out);
  const json &sounds = doc["sounds"];
  // Files that cannot be read keep their place in the list, with an "error" text where the others
  // have their channels.
  ASSERT_EQ(sounds.size(), 5u);
  // rfind with position 0 looks for the text at the very start only, so a result of 0 means
  // "starts with". The tests use this form wherever the end of a message depends on the system or
  // on the library.
  EXPECT_EQ(sounds[0]["error"].get<std::string>().rfind("cannot read: ", 0), 0u);
  EXPECT_EQ(sounds[1]["error"].get<std::string>().rfind("cannot read: ", 0), 0u);

  // A sound that is too short for some metrics fails in those alone: the message stands in the
  // metric's own entry, and the metrics that need less than 0.25 s have their values.
  const json &short_metrics = sounds[2]["channels"][0]["metrics"];
  EXPECT_TRUE(short_metrics["roughness-dw"].contains("mean_asper"));
  EXPECT_TRUE(short_metrics["tonality-aures"].contains("mean_tu"));
  EXPECT_TRUE(short_metrics["loudness"].contains("stationary_sone"));
  EXPECT_EQ(short_metrics["tonality-ecma"]["error"],
            "ECMA-418-2 tonality needs at least 0.304 s (14592 samples at 48 kHz); the sound "
            "lasts 0.250 s");
  EXPECT_EQ(short_metrics["roughness-ecma"]["error"],
            "ECMA-418-2 roughness needs at least 0.320 s (15360 samples at 48 kHz); the sound "
            "lasts 0.250 s");

  EXPECT_TRUE(sounds[3]["channels"][0]["errors"].empty());
  // The message counts channels from 1 but samples from 0: index 24000 at 48000 samples per second
  // is exactly 0.500000 s.
  EXPECT_NE(sounds[3]["channels"][1]["error"].get<std::string>().find(
                "channel 2: non-finite sample (NaN or infinity) at 0.500000 s (sample 24000)"),
            std::string::npos);
  EXPECT_TRUE(sounds[4]["channels"][0]["errors"].empty());

  // One line per failure on stderr, each naming its file; nothing else but
  // the note about the calibration is absent (one was given).
  const std::vector<std::string> errors = lines_of(run.err);
  // Five lines: one each for the missing and the garbage file, two for the short file, which fails
  // in two metrics, and one for the file with the NaN.
  ASSERT_EQ(errors.size(), 5u) << run.err;
  EXPECT_EQ(errors[0].rfind("psyquant: error: " + missing + ": cannot read: ", 0), 0u);
  EXPECT_EQ(errors[1].rfind("psyquant: error: " + garbage + ": cannot read: ", 0), 0u);
  EXPECT_EQ(errors[2].rfind("psyquant: error: " + short_file + ": ECMA-418-2 tonality needs", 0),
            0u);
  EXPECT_EQ(errors[3].rfind("psyquant: error: " + short_file + ": ECMA-418-2 roughness needs", 0),
            0u);
  EXPECT_EQ(errors[4].rfind("psyquant: error: " + nan_file + ": channel 2: non-finite", 0), 0u);

  // The readable table reports the good file in full and the short one in part.
  const ProgramRun text = run_program(dir, args);
  // The same arguments without --json: the exit status does not depend on the form of the report.
  EXPECT_EQ(text.status, kFailureStatus);
  EXPECT_NE(text.out.find(good + ", channel 1 of 1"), std::string::npos);
  EXPECT_NE(text.out.find("not computed: ECMA-418-2 roughness needs at least 0.320 s"),
            std::string::npos);
}

// Bytes that are no sound: some that libsndfile takes for MPEG audio (by a
// frame header in front, an ID3 tag or the name), others that it does not.
TEST(CliEndToEnd, BytesThatAreNoSoundGetOneClearErrorAndNoDecoderMessages) {
  // Each case runs with a calibration left out and -q given, so the note about the missing
  // calibration does not appear and standard error holds the error alone.
  ScratchDirectory dir("not_sound");
  std::string noise(200000, '\0');
  pq_test::Random random(17);
  // uniform() is scaled to the 256 byte values. The generator has a fixed seed, so the same bytes
  // are tested in each run and a failure can be repeated.
  for (char &byte : noise) byte = static_cast<char>(static_cast<int>(256.0 * random.uniform()));
  noise[0] = 'x';                                       // no frame header in front by chance
  const std::string frame_header = "\xFF\xFB\x90\x00";  // MPEG-1 layer III, 128 kbit/s
  const std::string id3_tag =
      std::string("ID3\x03\x00\x00\x00\x00\x00\x14", 10) + std::string(20, '\0');
  struct Case {
    std::string name, bytes;
    bool through_pipe;
  };
  const std::vector<Case> cases = {
      {"noise.mp3", noise, false},
      {"noise.MP3", noise, false},
      {"noise.bin", noise, false},
      {"header.bin", frame_header + noise, false},
      {"header.mp3", frame_header + noise, true},
      {"tagged.mp3", id3_tag + frame_header + noise, false},
      {"tagged.wav", id3_tag + noise, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name + (c.through_pipe ? " through a pipe" : ""));
    const std::string path = dir.file(c.name);
    write_bytes(path, c.bytes);
    // In its messages the program names standard input "-", as it was given on the command line;
    // the path of the file behind the pipe is unknown to it.
    const std::string shown = c.through_pipe ? "-" : path;
    const ProgramRun run = c.through_pipe
                               ? run_program(dir, {"-", "--metrics", "loudness", "-q"}, path, true)
                               : run_program(dir, {path, "--metrics", "loudness", "-q"});
    EXPECT_EQ(run.status, kFailureStatus);
    // The whole of standard error is compared and not searched, so a single line printed by a
    // decoder would fail the case. It also shows that -q silences notes but not errors.
    EXPECT_EQ(run.err, "psyquant: error: " + shown +
                           ": cannot read: not a recognised sound file (no header of a format "
                           "that libsndfile reads, and no MPEG audio)\n");
  }
}

// Real MPEG audio still reaches its decoder, whatever the name, behind an
// ID3 tag and through a pipe.
TEST(CliEndToEnd, MpegAudioIsReadByItsFramesWhateverItsName) {
  ScratchDirectory dir("mpeg");
  const std::string mp3 = dir.file("tone.mp3");
  // Whether libsndfile can write MPEG audio depends on how it was built. Where it cannot, the test
  // is skipped, because there is no file to read back.
  try {
    write_sound(mp3, {scaled(pq_test::sine(1000.0, 60.0, kRate), 0.1)}, kRate,
                SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III);
  } catch (const std::runtime_error &error) {
    GTEST_SKIP() << "libsndfile writes no MPEG audio here: " << error.what();
  }
  const std::string bytes = slurp(mp3);
  // The length is given explicitly because the tag header contains zero bytes, at which a string
  // built from the bare literal would end. Its last byte, 0x14, announces a tag of 20 bytes, the
  // number of zeros appended, so a reader that skips the tag arrives at the first audio frame.
  const std::string id3_tag =
      std::string("ID3\x03\x00\x00\x00\x00\x00\x14", 10) + std::string(20, '\0');
  const std::string unnamed = dir.file("tone.bin");
  const std::string tagged = dir.file("tagged.mp3");
  write_bytes(unnamed, bytes);
  write_bytes(tagged, id3_tag + bytes);
  const std::vector<std::string> options = {"--pa-per-unit", "1", "--metrics", "loudness", "-q"};
  // Empty until the first input has been read. That run sets the level which the renamed, tagged
  // and piped copies must then reproduce.
  std::optional<std::string> lzeq;
  for (const auto &[input, through_pipe] : std::vector<std::pair<std::string, bool>>{
           {mp3, false}, {unnamed, false}, {tagged, false}, {tagged, true}}) {
    SCOPED_TRACE(input + (through_pipe ? " through a pipe" : ""));
#ifdef PQ_TEST_UNDER_SANITIZER
    // Given a pipe, libsndfile's MPEG reader reads one byte before a buffer
    // of its own, which AddressSanitizer reports in the command.
    if (through_pipe) continue;
#endif
    std::vector<std::string> args = {through_pipe ? "-" : input, "--json"};
    args.insert(args.end(), options.begin(), options.end());
    const ProgramRun run =
        through_pipe ? run_program(dir, args, input, true) : run_program(dir, args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const json sound = json::parse(run.out)["sounds"][0];
    EXPECT_EQ(sound["format"], "MPEG-1/2 Audio, MPEG Layer III");
    // The level is compared as printed text. All four inputs hold the same audio frames, so even
    // the last digit must agree; a tag decoded as sound or a lost frame at the start would change
    // it.
    const std::string level = sound["channels"][0]["levels"]["lzeq_db"].dump();
    if (!lzeq) lzeq = level;
    EXPECT_EQ(level, *lzeq);
  }
}

TEST(CliEndToEnd, LibraryStatusesAreShownWithTheirMessages) {
  ScratchDirectory dir("status");
  // 130 dB at 100 Hz: beyond the range of ISO 532-1 loudness in its low
  // bands, so the stationary loudness and the Aures tonality (which
  // measures the loudness of its frames) fail; the time-varying loudness
  // and the roughness still give values.
  const std::string path = dir.file("rumble.wav");
  // No calibration is given, so samples count as pascals. A 130 dB sine has an RMS of 63 Pa and a
  // peak near 89, which a float file can hold and a 16-bit file would cut at 1.
  write_sound(path, {pq_test::sine(100.0, 130.0, kRate)}, kRate, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  const json doc =
      run_json(dir, {path, "--metrics", "loudness,tonality-aures,roughness-dw"}, kFailureStatus);
  const json &m = doc["sounds"][0]["channels"][0]["metrics"];
  // The stationary loudness has an error key of its own inside the loudness entry, so the
  // time-varying values can stand beside it, as the check on max_sone shows.
  EXPECT_EQ(m["loudness"]["stationary_error"].get<std::string>().rfind(
                "ISO 532-1 stationary loudness failed: invalid argument (library status 2)", 0),
            0u);
  // Said in the terms of the measurement, in the words the Python package uses.
  EXPECT_NE(m["loudness"]["stationary_error"].get<std::string>().find(
                "; a third-octave band from 25 Hz to 250 Hz lies above 120 dB SPL, beyond the "
                "ISO 532-1 model"),
            std::string::npos);
  EXPECT_GT(m["loudness"]["max_sone"].get<double>(), 100.0);
  EXPECT_EQ(m["tonality-aures"]["error"].get<std::string>().rfind(
                "Aures tonality failed: numerical calculation failed (library status 10)", 0),
            0u);
  EXPECT_TRUE(m["roughness-dw"].contains("mean_asper"));
  // One message for the stationary loudness and one for the Aures tonality; the roughness adds
  // none.
  EXPECT_EQ(doc["sounds"][0]["channels"][0]["errors"].size(), 2u);
}

TEST(CliEndToEnd, ClippingIsAWarningAndMissingCalibrationANote) {
  ScratchDirectory dir("clipped");
  std::vector<double> x = pq_test::sine(1000.0, 0.0, kRate);
  // Dividing by the peak of the 0 dB sine brings the peak to 1, and the factor 1.5 then takes it
  // beyond full scale. Samples reach full scale wherever the sine exceeds 2/3, which is more than
  // half of the 48000 and far above the 1000 asked for below.
  for (double &v : x) v = 1.5 * v / (pq_test::rms_pa(0.0) * std::sqrt(2.0));  // peaks at 1.5 FS
  const std::string path = dir.file("clipped.wav");
  write_sound(path, {x}, kRate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  const ProgramRun run = run_program(dir, {path, "--metrics", "loudness", "--json"});
  // Clipping is reported but is not a failure: the values are computed and the status stays 0.
  EXPECT_EQ(run.status, 0) << run.err;
  const json doc = json::parse(run.out);
  EXPECT_GT(doc["sounds"][0]["channels"][0]["clipped_samples"].get<int>(), 1000);
  // Without any calibration option the factor is 1, so one digital unit is read as one pascal,
  // which is what the note on standard error says.
  EXPECT_EQ(doc["sounds"][0]["calibration"]["pa_per_unit"].get<double>(), 1.0);
  const std::vector<std::string> lines = lines_of(run.err);
  ASSERT_EQ(lines.size(), 2u) << run.err;
  EXPECT_EQ(lines[0].rfind("psyquant: note: no calibration given: sample values are taken as "
                           "pascals",
                           0),
            0u);
  EXPECT_EQ(lines[1].rfind("psyquant: warning: " + path + ": ", 0), 0u);
  EXPECT_NE(lines[1].find("samples at digital full scale"), std::string::npos);

  // --quiet removes the note and the warning together, while the report on standard output still
  // appears.
  const ProgramRun quiet = run_program(dir, {path, "--metrics", "loudness", "--quiet"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
  EXPECT_NE(quiet.out.find("ISO 532-1 loudness"), std::string::npos);
}

TEST(CliEndToEnd, BadOptionsStopWithStatusTwoAndOneMessage) {
  ScratchDirectory dir("options");
  const std::string path = dir.file("ok.wav");
  // A valid file, so that a refusal below can only come from the options.
  write_sound(path, {std::vector<double>(kRate, 0.01)}, kRate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  // Besides unknown names and values out of range, the list has options that contradict each
  // other, such as two calibrations at once, and options that lack their partner:
  // --calibration-level without a calibration file and --write without a generated sound.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--bogus", path},
      {path, "--metrics", "loudness,nonsense"},
      {path, "--full-scale-db", "94", "--pa-per-unit", "1"},
      {path, "--pa-per-unit", "-3"},
      {path, "--field", "sideways"},
      {path, "--calibration-level", "94"},
      {path, "--write", dir.file("out.wav")},
      {"--generate", "white-90"},
      {path, "-j", "0"},
      {path, "--duration", "0"},
  };
  for (const auto &args : cases) {
    const ProgramRun run = run_program(dir, args);
    std::string shown;
    for (const auto &arg : args) shown += arg + " ";
    EXPECT_EQ(run.status, kUsageStatus) << shown;
    // Nothing may reach standard output, so a script that parses the report never sees half a
    // document after a usage error.
    EXPECT_EQ(run.out, "") << shown;
    EXPECT_EQ(run.err.rfind("psyquant: error: ", 0), 0u) << shown << run.err;
    // The message may be followed by one more line, but not by the complete help text.
    EXPECT_LE(lines_of(run.err).size(), 2u) << shown << run.err;
  }
  const ProgramRun help = run_program(dir, {"--help"});
  // Help that was asked for is a success and goes to standard output, unlike the message after a
  // bad option.
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("digital PEAK 1.0"), std::string::npos);
  EXPECT_NE(help.out.find("RMS"), std::string::npos);
}

TEST(CliEndToEnd, WriteRefusesInputsAndWritesWhatItsNoteSays) {
  ScratchDirectory dir("write");
  const std::string input = dir.file("input.wav");
  write_sound(input, {scaled(pq_test::sine(1000.0, 60.0, kRate), 10.0)}, kRate,
              SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  const std::string before = slurp(input);
  // Leads out of the directory and back in, so it names the same file with a different text. A
  // guard that compared the two paths as strings would miss it and overwrite the input.
  const std::string alias = (dir.path() / ".." / dir.path().filename() / "input.wav").string();
  for (const std::string &target : {input, alias}) {
    const ProgramRun run = run_program(dir, {"--generate", "tone-40", "--write", target, input});
    EXPECT_EQ(run.status, kUsageStatus) << target;
    EXPECT_NE(run.err.find("refusing to write over an input file"), std::string::npos);
    // The message alone would not show that the file survived, so its bytes are compared with the
    // copy taken before the runs.
    EXPECT_EQ(slurp(input), before);
  }
  // A calibrator recording is an input too.
  const ProgramRun calibrator =
      run_program(dir, {"--generate", "tone-40", "--write", input, "--calibration-file", input});
  EXPECT_EQ(calibrator.status, kUsageStatus);
  EXPECT_EQ(slurp(input), before);

  const std::string written = dir.file("am.wav");
  const ProgramRun made = run_program(
      dir, {"--generate", "am-tone-60", "--write", written, "--metrics", "loudness", "--json"});
  ASSERT_EQ(made.status, 0) << made.err;
  // The note tells the user how the written file is calibrated; the second run below follows that
  // advice literally and must arrive at the loudness of the sound that was generated.
  EXPECT_NE(made.err.find("analyse it with --full-scale-db 100"), std::string::npos) << made.err;
  const double generated =
      json::parse(made.out)["sounds"][0]["channels"][0]["metrics"]["loudness"]["stationary_sone"];
  const json reread = run_json(dir, {written, "--full-scale-db", "100", "--metrics", "loudness"});
  const double measured =
      reread["sounds"][0]["channels"][0]["metrics"]["loudness"]["stationary_sone"];
  EXPECT_NEAR(measured / generated, 1.0, 1e-5);  // only float storage in between
}

// Both channels last 1 s, and the row counts below are the frame counts of that length. A change
// of the signal's length needs new counts for the series that have a time column.
TEST(CliEndToEnd, CsvSeriesHaveUnitsInTheHeaderAndOneRowPerFrame) {
  ScratchDirectory dir("csv");
  const std::string path = dir.file("pair.wav");
  write_sound(path, {pq_test::am_tone(1000.0, 70.0, 60.0, kRate), pq_test::sine(500, 50.0, kRate)},
              kRate, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  const std::string out = dir.file("series");
  const json doc = run_json(dir, {path, "--csv", out, "--pa-per-unit", "1"});
  struct Series {
    std::string name;
    std::string header_start;
    std::size_t rows;
  };
  // The stationary pattern is the one series without a time: its 240 rows are points on the Bark
  // scale, 0.1 Bark apart, and would stay 240 for a longer sound. The loudness has 500 rows
  // because its frames are 2 ms apart.
  const Series series[] = {
      {"loudness", "time_s,loudness_sone,sharpness_acum", 500},
      {"loudness-specific", "time_s,z0.1_bark_sone_per_bark,z0.2_bark_sone_per_bark", 500},
      {"loudness-stationary-pattern", "bark,specific_loudness_sone_per_bark", 240},
      {"roughness-dw", "time_s,roughness_asper", 9},
      {"tonality-aures", "time_s,tonality_tu", 7},
      {"tonality-ecma", "time_s,tonality_tu,tonal_frequency_hz", 189},
      {"tonality-ecma-specific-tonality", "time_s,z0.5_barkhms_tu_per_barkhms", 189},
      {"tonality-ecma-tonal-frequency", "time_s,z0.5_barkhms_hz,z1.0_barkhms_hz", 189},
      {"roughness-ecma", "time_s,roughness_asper", 51},
      {"roughness-ecma-specific", "time_s,z0.5_barkhms_asper_per_barkhms", 51},
  };
  for (int channel : {1, 2}) {
    for (const Series &s : series) {
      // The name is made of the input's name without its extension, the channel counted from 1 and
      // the series, for example pair.ch1.loudness.csv.
      const std::string file = out + "/pair.ch" + std::to_string(channel) + "." + s.name + ".csv";
      const std::vector<std::string> lines = lines_of(slurp(file));
      // One line more than the frames, for the header. A file that was not written reads as no
      // lines and fails here, before its first line is used.
      ASSERT_EQ(lines.size(), s.rows + 1) << file;
      EXPECT_EQ(lines[0].rfind(s.header_start, 0), 0u) << file << ": " << lines[0];
    }
  }
  // Each series' first column after the time is the series whose maximum,
  // and its time, the summary reports; the ECMA-418-2 tonality's next
  // column is the tonal frequency reported at that maximum.
  struct Maximum {
    const char *series;
    const char *metric;
    const char *max_key;
  };
  const Maximum maxima[] = {
      {"loudness", "loudness", "max_sone"},
      {"roughness-dw", "roughness-dw", "max_asper"},
      {"tonality-aures", "tonality-aures", "max_tu"},
      {"tonality-ecma", "tonality-ecma", "max_tu"},
      {"roughness-ecma", "roughness-ecma", "max_asper"},
  };
  const json &metrics = doc["sounds"][0]["channels"][0]["metrics"];
  for (const Maximum &maximum : maxima) {
    const std::vector<std::string> rows =
        lines_of(slurp(out + "/pair.ch1." + maximum.series + ".csv"));
    std::vector<double> largest_row;
    for (std::size_t i = 1; i < rows.size(); ++i) {
      std::vector<double> row;
      std::istringstream fields(rows[i]);
      for (std::string field; std::getline(fields, field, ',');) row.push_back(std::stod(field));
      // Column 0 is the time and column 1 the value. The strict comparison keeps the earliest row
      // when several share the maximum, and the reported time has to be that of the same row.
      if (largest_row.empty() || row[1] > largest_row[1]) largest_row = row;
    }
    ASSERT_FALSE(largest_row.empty()) << maximum.series;
    const json &reported = metrics[maximum.metric];
    EXPECT_NEAR(largest_row[1] / reported[maximum.max_key].get<double>(), 1.0, 1e-9)
        << maximum.series;
    EXPECT_NEAR(largest_row[0], reported["max_time_s"].get<double>(), 1e-9) << maximum.series;
    // Present for the ECMA-418-2 tonality, whose third column holds the frequency. The other
    // series in the list have no such key and may have just two columns, so row[2] is read only
    // inside this check.
    if (reported.contains("max_frequency_hz")) {
      EXPECT_NEAR(largest_row[2] / reported["max_frequency_hz"].get<double>(), 1.0, 1e-9)
          << maximum.series;
    }
  }
  const std::vector<std::string> lines = lines_of(slurp(out + "/pair.ch1.loudness.csv"));
  // Frame times: 2 ms steps for loudness.
  EXPECT_EQ(lines[2].rfind("0.002,", 0), 0u) << lines[2];
}

TEST(CliEndToEnd, CsvNeverOverwritesAnInput) {
  ScratchDirectory dir("csvguard");
  // A sound file that happens to bear the name of an output of this call.
  const std::string input = dir.file("tone-40.ch1.loudness.csv");
  write_sound(input, {scaled(pq_test::sine(1000.0, 60.0, kRate), 10.0)}, kRate,
              SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  const std::string before = slurp(input);
  const ProgramRun run =
      run_program(dir, {"--generate", "tone-40", input, "--csv", dir.path().string(), "--metrics",
                        "loudness", "--pa-per-unit", "0.1"});
  // Status 1 and not 2: the clash concerns one output file, so the call is not refused as a whole.
  // The check at the end shows that the next series of the same sound was written.
  EXPECT_EQ(run.status, kFailureStatus);
  EXPECT_EQ(slurp(input), before);
  EXPECT_NE(
      run.err.find("psyquant: error: " + input + ": not written: it is an input of this call"),
      std::string::npos)
      << run.err;
  EXPECT_TRUE(std::filesystem::exists(dir.file("tone-40.ch1.loudness-specific.csv")));
}

TEST(CliEndToEnd, CalibratorRecordingCalibratesTheMeasurement) {
  ScratchDirectory dir("calibrate");
  // The chain: 1 digital unit is 7 Pa. The calibrator gives 94 dB, the
  // measured tone 66 dB.
  const double pa_per_unit = 7.0;
  const std::string calibrator = dir.file("calibrator.wav");
  const std::string measured = dir.file("measured.wav");
  // At 94 dB the RMS is 1 Pa, so the stored tone has an RMS of about 1/7 of a unit. The program
  // has to find the 7 Pa per unit from that.
  write_sound(calibrator, {scaled(pq_test::sine(1000.0, 94.0, 2 * kRate), 1.0 / pa_per_unit)},
              kRate, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
  const std::vector<double> tone = pq_test::sine(1000.0, 66.0, kRate, 0.3);
  write_sound(measured, {scaled(tone, 1.0 / pa_per_unit)}, kRate, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
  // No --calibration-level is given here: the factor comes out as 7 only if the calibrator is
  // taken to be at 94 dB.
  const json doc =
      run_json(dir, {measured, "--calibration-file", calibrator, "--metrics", "loudness"});
  const json &calibration = doc["sounds"][0]["calibration"];
  EXPECT_EQ(calibration["method"], "calibration-file");
  EXPECT_NEAR(calibration["pa_per_unit"].get<double>() / pa_per_unit, 1.0, 1e-5);
  double reference = 0.0;
  ASSERT_EQ(pq_loudness_stationary(tone.data(), tone.size(), kRate, PQ_FIELD_FREE, &reference,
                                   nullptr, 0),
            PQ_OK);
  const double reported =
      doc["sounds"][0]["channels"][0]["metrics"]["loudness"]["stationary_sone"].get<double>();
  // The reference uses the tone before storage, so the tolerance has to cover the 24-bit rounding
  // and the small error of the estimated factor.
  EXPECT_NEAR(reported / reference, 1.0, 1e-4);
  // Told 4 dB too high a calibrator level, the factor grows by 4 dB.
  const json high = run_json(dir, {measured, "--calibration-file", calibrator,
                                   "--calibration-level", "98", "--metrics", "loudness"});
  // 4 dB in pressure is a factor of 10^(4/20) = 10^0.2, about 1.585. The bound can be tight
  // because both runs measure the same recording and its errors cancel in the ratio.
  EXPECT_NEAR(high["sounds"][0]["calibration"]["pa_per_unit"].get<double>() /
                  calibration["pa_per_unit"].get<double>(),
              std::pow(10.0, 0.2), 1e-9);
}

TEST(CliEndToEnd, DemoAnalysesEveryBuiltInSoundWithEveryMetric) {
  ScratchDirectory dir("demo");
  const ProgramRun run = run_program(dir, {"demo"});
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char *text :
       {"tone-40: 1 kHz tone, 40 dB SPL", "am-tone-60:", "pink-60:", "ISO 532-1 loudness",
        "DIN 45692 sharpness", "Daniel and Weber roughness", "Aures tonality",
        "ECMA-418-2 tonality", "ECMA-418-2 roughness", "sone", "phon", "acum", "asper", "tu"}) {
    EXPECT_NE(run.out.find(text), std::string::npos) << text;
  }
  // "not computed" is what the table prints in place of a failed metric, so its absence shows that
  // the built-in sounds are long enough and within range for all of them.
  EXPECT_EQ(run.out.find("not computed"), std::string::npos) << run.out;
  // The 40 dB tone is the definition of 1 sone.
  const json doc = run_json(dir, {"--generate", "tone-40", "--metrics", "loudness"});
  EXPECT_NEAR(
      doc["sounds"][0]["channels"][0]["metrics"]["loudness"]["stationary_sone"].get<double>(), 1.0,
      0.02);
}

// The parts of a sound's entry that describe the numbers, not the source.
json results_of(const json &sound) { return sound.at("channels"); }

// Raw little-endian samples of the channels, interleaved.
std::string raw_bytes(const std::vector<std::vector<double>> &channels, const std::string &format) {
  std::string bytes;
  // Writes one frame after another, the channels side by side within each. All channels must be at
  // least as long as the first, whose length sets the number of frames.
  for (std::size_t i = 0; i < channels[0].size(); ++i) {
    for (const auto &channel : channels) {
      const double x = channel[i];
      if (format == "f64") {
        // Copies the bytes as they lie in memory, so the result is little-endian only on a machine
        // that is; the integer branch below produces that order by itself.
        bytes.append(reinterpret_cast<const char *>(&x), 8);
      } else if (format == "f32") {
        const float f = static_cast<float>(x);
        bytes.append(reinterpret_cast<const char *>(&f), 4);
      } else {  // s16, s24 or s32 from a value already on the code grid
        const int bits = format == "s16" ? 16 : format == "s24" ? 24 : 32;
        // ldexp multiplies by 2^(bits - 1): 0.5 becomes 16384 in 16 bits and 4194304 in 24. The
        // cast drops any fraction, which changes nothing for values on the code grid. The input
        // must stay below 1.0, whose code would no longer fit.
        const auto code = static_cast<std::int64_t>(std::ldexp(x, bits - 1));
        // The lowest byte goes first: code 258 in 16 bits is written as the bytes 2 and 1. For
        // negative codes the kept bytes are their two's complement form.
        for (int b = 0; b < bits / 8; ++b) bytes.push_back(static_cast<char>(code >> (8 * b)));
      }
    }
  }
  return bytes;
}

TEST(CliEndToEnd, StandardInputGivesTheNumbersOfTheFile) {
  ScratchDirectory dir("stdin");
  // A stereo pair on the 16-bit code grid, so that every encoding holds it exactly.
  std::vector<double> left = scaled(pq_test::am_tone(1000.0, 70.0, 60.0, kRate / 2), 0.05);
  std::vector<double> right = scaled(pq_test::pink_noise(55.0, kRate / 2, 5), 0.05);
  for (auto *channel : {&left, &right}) {
    // Multiples of 1/32768 fit the 24-bit mantissa of a float as well as the wider integers, so
    // the five encodings below all describe the same numbers and the results can be compared
    // without a tolerance.
    for (double &v : *channel) v = std::round(v * 32768.0) / 32768.0;
  }
  const std::string wav = dir.file("pair.wav");
  write_sound(wav, {left, right}, kRate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  // The quick metrics: every one reads the same pressures.
  const std::vector<std::string> options = {"--pa-per-unit", "20", "--metrics",
                                            "loudness,sharpness,roughness-dw,tonality-aures"};
  std::vector<std::string> file_args = {wav};
  file_args.insert(file_args.end(), options.begin(), options.end());
  const json from_file = run_json(dir, file_args);

  std::vector<std::string> stdin_args = {"-"};
  stdin_args.insert(stdin_args.end(), options.begin(), options.end());
  const json from_pipe = run_json(dir, stdin_args, 0, wav);
  EXPECT_EQ(from_pipe["sounds"][0]["path"], "-");
  // Only the channels are compared, since the path differs by design. The comparison covers
  // everything inside them, levels and messages included.
  EXPECT_EQ(results_of(from_pipe["sounds"][0]), results_of(from_file["sounds"][0]));

  for (const std::string format : {"s16", "s24", "s32", "f32", "f64"}) {
    const std::string raw = dir.file("pair." + format);
    write_bytes(raw, raw_bytes({left, right}, format));
    std::vector<std::string> raw_args = stdin_args;
    // Raw samples have no header, so the encoding, the rate and the channel count must come from
    // the options; these describe the file that raw_bytes has just written.
    raw_args.insert(raw_args.end(), {"--format", format, "--rate", "48000", "--channels", "2"});
    const json from_raw = run_json(dir, raw_args, 0, raw);
    EXPECT_EQ(results_of(from_raw["sounds"][0]), results_of(from_file["sounds"][0])) << format;
  }
}

TEST(CliEndToEnd, RawInputEndingMidSampleIsReported) {
  ScratchDirectory dir("midsample");
  const std::vector<double> tone = pq_test::sine(1000.0, 60.0, kRate / 2);
  // Two bytes and one byte of a third sample's three.
  for (const auto &[tail, words] : std::vector<std::pair<std::string, std::string>>{
           {std::string("\x01\x02", 2), "its last 2 bytes are less than one frame"},
           {std::string("\x01", 1), "its last 1 byte is less than one frame"}}) {
    SCOPED_TRACE(words);
    std::string bytes = raw_bytes({scaled(tone, 0.01)}, "s24");
    bytes.append(tail);
    const std::string raw = dir.file("cut.s24");
    write_bytes(raw, bytes);
    const ProgramRun run =
        run_program(dir,
                    {"-", "--format", "s24", "--rate", "48000", "--channels", "1", "--metrics",
                     "loudness", "--pa-per-unit", "100", "--json"},
                    raw);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("standard input ends mid-sample: " + words), std::string::npos)
        << run.err;
    const json doc = json::parse(run.out);
    // The 24000 whole samples are analysed and the incomplete one is dropped, neither padded nor
    // counted.
    EXPECT_EQ(doc["sounds"][0]["channels"][0]["samples_48k"], kRate / 2);
    EXPECT_EQ(doc["sounds"][0]["warnings"].size(), 1u);
  }
}

// Runs a bash script in the scratch directory (for named pipes and process
// substitution); `timeout` ends a program that waits for ever.
ProgramRun run_bash(const ScratchDirectory &dir, const std::string &script) {
  const std::string path = dir.file("script.sh");
  // The script goes into a file so that it needs no further level of quoting, and its first line
  // sets P to the program's path, which the scripts use as "$P". They need bash because <( ) is
  // not part of the plain shell language that std::system starts.
  write_bytes(path, "P=" + quoted(PSYQUANT_PROGRAM) + "\n" + script + "\n");
  const std::string out = dir.file("stdout.txt");
  const std::string err = dir.file("stderr.txt");
  const int raw = std::system(
      ("bash " + quoted(path) + " >" + quoted(out) + " 2>" + quoted(err) + " </dev/null").c_str());
  ProgramRun run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = slurp(out);
  run.err = slurp(err);
  return run;
}

TEST(CliEndToEnd, PipesAndProcessSubstitutionAreReadOnceLikeStandardInput) {
  ScratchDirectory dir("streams");
  std::vector<double> tone = scaled(pq_test::am_tone(1000.0, 70.0, 60.0, kRate / 2), 0.05);
  for (double &v : tone) v = std::round(v * 32768.0) / 32768.0;
  const std::string options = " --pa-per-unit 20 --metrics loudness,roughness-dw --json";
  // FLAC's decoder looks back at the stream's head, which a pipe cannot give
  // back by itself; WAV and AIFF go through libsndfile's own pipe reading.
  for (const auto &[name, format] : {std::pair{"tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
                                     std::pair{"tone.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
                                     std::pair{"tone.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16}}) {
    const std::string path = dir.file(name);
    write_sound(path, {tone}, kRate, format);
    const ProgramRun file = run_bash(dir, "\"$P\" " + quoted(path) + options);
    ASSERT_EQ(file.status, 0) << file.err;
    // The expected values come from the same file opened by its path, so each format is compared
    // with itself and only the way of delivery differs.
    const json expected = results_of(json::parse(file.out)["sounds"][0]);
    const std::string fifo = dir.file("fifo");
    // Three ways to deliver the same bytes: a named pipe, a process substitution and standard
    // input. Opening a named pipe for writing blocks until a reader opens it, so cat runs in the
    // background there. A program that opened or read its input twice would wait for data that
    // never comes; timeout then ends it with a status other than 0.
    const std::vector<std::string> scripts = {
        "rm -f " + quoted(fifo) + "; mkfifo " + quoted(fifo) + "; cat " + quoted(path) + " > " +
            quoted(fifo) + " & timeout 20 \"$P\" " + quoted(fifo) + options,
        "timeout 20 \"$P\" <(cat " + quoted(path) + ")" + options,
        "cat " + quoted(path) + " | timeout 20 \"$P\" -" + options};
    for (const std::string &script : scripts) {
      const ProgramRun run = run_bash(dir, script);
      ASSERT_EQ(run.status, 0) << name << ": " << script << "\n" << run.err;
      const json sound = json::parse(run.out)["sounds"][0];
      EXPECT_EQ(results_of(sound), expected) << name << ": " << script;
      EXPECT_EQ(sound["analysed_duration_s"].get<double>(), 0.5) << name << ": " << script;
    }
  }
}

TEST(CliEndToEnd, RawInputThatStartsWithASoundFileHeaderWarns) {
  ScratchDirectory dir("rawheader");
  const std::string wav = dir.file("tone.wav");
  write_sound(wav, {scaled(pq_test::sine(1000.0, 60.0, kRate / 2), 0.05)}, kRate,
              SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  // The WAV file is passed as headerless 16-bit data, so its header is taken for samples. The
  // options are obeyed and the status stays 0; the warning is the user's only hint.
  const json doc = run_json(dir,
                            {"-", "--format", "s16", "--rate", "48000", "--channels", "1",
                             "--metrics", "loudness", "--pa-per-unit", "20"},
                            0, wav);
  const json &warnings = doc["sounds"][0]["warnings"];
  ASSERT_EQ(warnings.size(), 1u) << warnings;
  EXPECT_NE(warnings[0].get<std::string>().find("starts with a RIFF header"), std::string::npos);
}

TEST(CliEndToEnd, TruncatedAndLyingHeadersAreReported) {
  ScratchDirectory dir("headers");
  const std::string whole = dir.file("whole.wav");
  write_sound(whole, {scaled(pq_test::pink_noise(60.0, 6 * kRate, 3), 0.01)}, kRate,
              SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  const std::string bytes = slurp(whole);
  // Cut at 50 kB: the header still announces 6 s.
  const std::string cut = dir.file("cut.wav");
  // The sound is mono with 2 bytes per sample, so 50000 bytes are some 25000 samples, or 0.52 s at
  // 48 kHz, where the header promises 6 s.
  write_bytes(cut, bytes.substr(0, 50000));
  // A header that announces 2 GB of data before 6 s of samples.
  std::string lying_bytes = bytes;
  const std::size_t data = lying_bytes.find("data");
  ASSERT_NE(data, std::string::npos);
  const std::uint32_t two_gb = 0x7FFFFFF0u;
  // The size of a WAV chunk is the 32-bit number right behind its four-letter name. 0x7FFFFFF0
  // bytes are 1073741816 samples of 2 bytes, or 22369.62 s at 48 kHz, the figure in the expected
  // warning. The copy relies on a little-endian machine, as WAV numbers are.
  std::memcpy(&lying_bytes[data + 4], &two_gb, 4);
  const std::string lying = dir.file("lying.wav");
  write_bytes(lying, lying_bytes);
  struct Case {
    std::string path;
    std::string warning;
  };
  // Mono samples, an odd count of them, under a header that says stereo:
  // the data chunk does not divide into its frames.
  const std::string mono = dir.file("mono.wav");
  // 48001 samples of 2 bytes are 96002 bytes. Stereo frames take 4 bytes, so 2 bytes are left
  // over, as the warning below says; with an even number of samples nothing would be left and the
  // wrong header could not be noticed.
  write_sound(mono, {scaled(pq_test::pink_noise(60.0, kRate + 1, 3), 0.01)}, kRate,
              SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  std::string stereo_bytes = slurp(mono);
  const std::size_t format = stereo_bytes.find("fmt ");
  ASSERT_NE(format, std::string::npos);
  const std::uint16_t channels = 2, block_align = 4;
  const std::uint32_t byte_rate = 4 * kRate;
  // Counted from the chunk's name, the channel count is at byte 10, the byte rate at 16 and the
  // frame size at 20. All three are changed together so that the header agrees with itself, and
  // only the length of the data reveals the mistake.
  std::memcpy(&stereo_bytes[format + 10], &channels, 2);
  std::memcpy(&stereo_bytes[format + 16], &byte_rate, 4);
  std::memcpy(&stereo_bytes[format + 20], &block_align, 2);
  const std::string stereo = dir.file("stereo.wav");
  write_bytes(stereo, stereo_bytes);
  const Case cases[] = {
      {cut, "header announces 6.00 s but only 0.52 s could be read (truncated file?)"},
      {lying, "header announces 22369.62 s but only 6.00 s could be read (truncated file?)"},
      {stereo,
       "the data chunk does not divide into frames of 2 channels: 2 bytes are left over; when "
       "the header's channel count is wrong, every value is wrong"},
  };
  for (const Case &c : cases) {
    const ProgramRun run =
        run_program(dir, {c.path, "--metrics", "loudness", "--pa-per-unit", "1", "--json"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("psyquant: warning: " + c.path + ": " + c.warning), std::string::npos)
        << run.err;
    const json doc = json::parse(run.out);
    // The complete list is compared, so the file must give this warning and no second one.
    EXPECT_EQ(doc["sounds"][0]["warnings"], json::array({c.warning}));
  }
  // As standard input, from the file or through a pipe, the same warning.
  for (bool pipe : {false, true}) {
    const ProgramRun piped =
        run_program(dir, {"-", "--metrics", "loudness", "--pa-per-unit", "1"}, cut, pipe);
    EXPECT_NE(piped.err.find("header announces 6.00 s but only 0.52 s"), std::string::npos)
        << piped.err;
  }
  // The whole file says nothing.
  const ProgramRun good = run_program(dir, {whole, "--metrics", "loudness", "--pa-per-unit", "1"});
  // The run has a calibration, so not even the note about a missing one may appear.
  EXPECT_EQ(good.err, "");
}

TEST(CliEndToEnd, UnusableInputsAndCalibrationsAreRefusedWithTheReason) {
  ScratchDirectory dir("refusals");
  const std::string tone = dir.file("tone.wav");
  write_sound(tone, {scaled(pq_test::sine(1000.0, 94.0, 2 * kRate), 0.1)}, kRate,
              SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  const std::string speech = dir.file("speech.wav");
  std::vector<double> syllables = pq_test::pink_noise(70.0, 2 * kRate, 6);
  for (std::size_t i = 0; i < syllables.size(); ++i) {
    // Pink noise switched by the positive halves of a 3 Hz sine: bursts of 1/6 s with equal pauses
    // between them. The level changes too much for a calibrator tone.
    syllables[i] *=
        std::max(0.0, std::sin(2.0 * pq_test::kPi * 3.0 * static_cast<double>(i) / kRate));
  }
  write_sound(speech, {syllables}, kRate, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  // A calibrator at -200 dB of full scale: 1 unit would be some 1e11 Pa.
  const std::string faint = dir.file("faint.wav");
  write_sound(faint, {scaled(pq_test::sine(1000.0, 94.0, 2 * kRate), 1e-10)}, kRate,
              SF_FORMAT_WAV | SF_FORMAT_DOUBLE);
  // A calibrator tone recorded 6 dB too hot for 16 bits: its peaks are cut.
  std::vector<double> hot = scaled(pq_test::sine(1000.0, 94.0, 2 * kRate), 2.0 / 1.417);
  // The tone's peaks were scaled to about 2.0, twice full scale. The upper limit is the largest
  // 16-bit code, 32767 of 32768, while the lower one is exactly -1, so the cut peaks lie on the
  // extreme codes on both sides.
  for (double &x : hot) x = std::clamp(x, -1.0, 32767.0 / 32768.0);
  const std::string clipped = dir.file("clipped.wav");
  write_sound(clipped, {hot}, kRate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  // A calibration value that is impossible as typed ends with status 2. A recording that has to be
  // opened and measured before it can be rejected ends with status 1, like a sound that cannot be
  // read.
  const Case cases[] = {
      {{tone, "--full-scale-db", "1e9"},
       kUsageStatus,
       "psyquant: error: --full-scale-db 1e9: a full scale of 1e+09 dB SPL is outside 0 to 200 "
       "dB SPL"},
      {{tone, "--full-scale-db", "-1e9"}, kUsageStatus, "--full-scale-db -1e9: a full scale of"},
      {{tone, "--pa-per-unit", "1e-300"},
       kUsageStatus,
       "--pa-per-unit 1e-300: a full scale of -5906 dB SPL (1 unit = 1e-300 Pa) is outside 0 to "
       "200 dB SPL"},
      {{tone, "--calibration-file", speech},
       kFailureStatus,
       speech + ": calibration failed: not a steady calibrator tone"},
      {{tone, "--calibration-file", faint},
       kFailureStatus,
       faint + ": calibration failed: a full scale of"},
      {{tone, "--calibration-file", clipped},
       kFailureStatus,
       clipped + ": calibration failed: the calibrator recording is clipped"},
      {{tone, "--calibration-file", dir.path().string()},
       kFailureStatus,
       "calibration failed: cannot read: it is a directory"},
      {{dir.path().string(), "--pa-per-unit", "1", "--metrics", "loudness"},
       kFailureStatus,
       dir.path().string() + ": cannot read: it is a directory, not a sound file"},
  };
  for (const Case &c : cases) {
    const ProgramRun run = run_program(dir, c.args);
    EXPECT_EQ(run.status, c.status) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

TEST(CliEndToEnd, ADcOffsetWarnsInTheJsonAndTheSummaryTable) {
  ScratchDirectory dir("dc");
  // A 60 dB tone (20 mPa RMS): an offset of 30 mPa is 83 % of the RMS it
  // then has; 1 mPa is 5 % and says nothing.
  const std::vector<double> tone = pq_test::sine(1000.0, 60.0, kRate / 2);
  const std::string path = dir.file("offsets.wav");
  std::vector<double> large = tone, small = tone;
  // An offset adds to the RMS as a square: the square root of 0.02^2 + 0.03^2 is 0.036 Pa, and
  // 0.03 is 83 percent of it. Taken relative to the tone alone it would be 150 percent.
  for (double &x : large) x += 0.03;
  for (double &x : small) x += 0.001;
  write_sound(path, {large, small}, kRate, SF_FORMAT_WAV | SF_FORMAT_DOUBLE);
  const std::string summary = dir.file("summary.csv");
  const json doc = run_json(
      dir, {path, "--metrics", "loudness", "--pa-per-unit", "1", "--summary-csv", summary});
  const json &channels = doc["sounds"][0]["channels"];
  ASSERT_EQ(channels[0]["warnings"].size(), 1u) << channels[0]["warnings"];
  const std::string warning = channels[0]["warnings"][0];
  EXPECT_NE(warning.find("channel 1: a DC offset of 0.03 Pa is 83 % of the signal's RMS"),
            std::string::npos)
      << warning;
  EXPECT_TRUE(channels[1]["warnings"].empty()) << channels[1]["warnings"];
  const std::vector<std::string> rows = lines_of(slurp(summary));
  // A header and one row for each of the two channels.
  ASSERT_EQ(rows.size(), 3u);
  // The table repeats the JSON's warning word for word, in the row of the channel it belongs to
  // and not in that of its neighbour.
  EXPECT_NE(rows[1].find(warning), std::string::npos) << rows[1];
  EXPECT_EQ(rows[2].find("DC offset"), std::string::npos) << rows[2];
}

TEST(CliEndToEnd, LevelsAreReportedAndOutOfRangeLevelsWarn) {
  ScratchDirectory dir("levels");
  // 94 dB at 1 kHz: LZeq 94 dB, LZpeak 97 dB; then the same at 130 dB.
  const std::string path = dir.file("levels.wav");
  write_sound(path, {pq_test::sine(1000.0, 94.0, kRate), pq_test::sine(1000.0, 130.0, kRate)},
              kRate, SF_FORMAT_WAV | SF_FORMAT_DOUBLE);
  const ProgramRun run =
      run_program(dir, {path, "--pa-per-unit", "1", "--metrics", "roughness-dw", "--json"});
  EXPECT_EQ(run.status, 0) << run.err;
  const json doc = json::parse(run.out);
  const json &quiet = doc["sounds"][0]["channels"][0];
  const json &loud = doc["sounds"][0]["channels"][1];
  EXPECT_NEAR(quiet["levels"]["lzeq_db"].get<double>(), 94.0, 0.01);
  EXPECT_NEAR(quiet["levels"]["laeq_db"].get<double>(), 94.0, 0.1);  // A and C are 0 dB at 1 kHz
  EXPECT_NEAR(quiet["levels"]["lceq_db"].get<double>(), 94.0, 0.1);
  // The peak of a sine is the square root of 2 above its RMS, which is 10 * log10(2) = 3.01 dB:
  // 97.01 dB here.
  EXPECT_NEAR(quiet["levels"]["lzpeak_db"].get<double>(), 94.0 + 10.0 * std::log10(2.0), 0.01);
  EXPECT_TRUE(quiet["warnings"].empty());
  const std::string expected =
      "channel 2: LZeq 130.0 dB SPL lies outside 0 to 120 dB SPL, where the loudness, roughness "
      "and tonality models hold";
  // A level outside the models' range is a warning, and the roughness is computed all the same, so
  // the status checked above is 0.
  EXPECT_EQ(loud["warnings"][0], expected);
  EXPECT_NE(run.err.find("psyquant: warning: " + path + ": " + expected), std::string::npos);
  EXPECT_EQ(doc["sounds"][0]["channels"][0]["metrics"]["roughness-dw"]["standard"],
            "Daniel and Weber 1997");
}

TEST(CliEndToEnd, ChosenPercentilesAndTheSummaryTableAgreeWithTheJson) {
  ScratchDirectory dir("percentiles");
  const std::string path = dir.file("am.wav");
  write_sound(path, {scaled(pq_test::am_tone(1000.0, 70.0, 60.0, kRate), 0.1)}, kRate,
              SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  const std::string summary = dir.file("summary.csv");
  const std::string missing = dir.file("missing.wav");
  // The missing file makes the status 1, yet the summary table must still be written, with a row
  // for it.
  const json doc = run_json(
      dir,
      {path, missing, "--pa-per-unit", "10", "--metrics", "loudness,sharpness,roughness-dw",
       "--percentiles", "5,10,50,90.5", "--summary-csv", summary},
      kFailureStatus);
  const json &m = doc["sounds"][0]["channels"][0]["metrics"];
  // Values exceeded for a longer share of the time are lower.
  const double n50 = m["loudness"]["n50_sone"].get<double>();
  EXPECT_LE(m["loudness"]["n90_5_sone"].get<double>(), n50);
  EXPECT_LE(n50, m["loudness"]["n5_sone"].get<double>());
  EXPECT_TRUE(m["sharpness"].contains("s50_acum"));
  // A percentage with a fraction appears in the key with an underscore for the point: 90.5 becomes
  // 90_5.
  EXPECT_TRUE(m["roughness-dw"].contains("roughness_dw90_5_asper"));

  // One row per input, the unreadable one included; fields without quotes.
  const std::vector<std::string> lines = lines_of(slurp(summary));
  ASSERT_EQ(lines.size(), 3u);
  std::vector<std::string> names, values, failed;
  for (auto [text, out] :
       {std::pair{lines[0], &names}, std::pair{lines[1], &values}, std::pair{lines[2], &failed}}) {
    std::stringstream stream(text);
    // Splitting at each comma is enough because no field here is quoted; a field that itself
    // contained a comma would shift all the columns after it.
    for (std::string field; std::getline(stream, field, ',');) out->push_back(field);
    // getline gives nothing for an empty field at the end of a line: "a,b," yields two fields. The
    // third is added here so that the rows have as many fields as the header.
    if (text.back() == ',') out->push_back("");
  }
  ASSERT_EQ(names.size(), values.size());
  ASSERT_EQ(names.size(), failed.size());
  // N5 and N10 are single values already: each name once.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  auto at = [&](const std::string &name) {
    const auto found = std::find(names.begin(), names.end(), name);
    EXPECT_NE(found, names.end()) << name;
    return static_cast<std::size_t>(found - names.begin());
  };
  EXPECT_EQ(values[at("path")], path);
  EXPECT_EQ(values[at("channel")], "1");
  EXPECT_EQ(values[at("error")], "");
  EXPECT_EQ(failed[at("path")], missing);
  EXPECT_EQ(failed[at("channel")], "");
  EXPECT_NE(failed[at("error")].find("cannot read"), std::string::npos);
  // Converts on demand, so only columns known to hold numbers are parsed; an empty field would
  // make std::stod throw.
  auto column = [&](const std::string &name) { return std::stod(values[at(name)]); };
  // The summary holds the same doubles as the JSON, digit for digit.
  EXPECT_EQ(column("n50_sone"), n50);
  EXPECT_EQ(column("n5_sone"), m["loudness"]["n5_sone"].get<double>());
  EXPECT_EQ(column("n_max_sone"), m["loudness"]["max_sone"].get<double>());
  EXPECT_EQ(column("loudness_sone"), m["loudness"]["stationary_sone"].get<double>());
  EXPECT_EQ(column("roughness_dw_mean_asper"), m["roughness-dw"]["mean_asper"].get<double>());
  EXPECT_EQ(column("lzeq_db"), doc["sounds"][0]["channels"][0]["levels"]["lzeq_db"].get<double>());
  // Metrics not chosen keep their columns, empty.
  EXPECT_EQ(values[at("tonality_ecma_tu")], "");
}

// A --follow line: its instant in the file and the numbers after each symbol.
struct FollowLine {
  double time_s = 0.0;
  std::map<std::string, double> values;
};

// The numbers of a --follow line's rest, each written as "  SYMBOL NUMBER ".
std::map<std::string, double> follow_values(const std::string &rest) {
  std::map<std::string, double> values;
  // Accepts a word made of number characters with at least one digit. The second condition keeps
  // out a lone "-", on which std::stod would throw.
  const auto is_number = [](const std::string &word) {
    return !word.empty() && word.find_first_not_of("0123456789.e+-") == std::string::npos &&
           word.find_first_of("0123456789") != std::string::npos;
  };
  // Two spaces mark the start of a symbol. For "  LZeq 60.0 dB " the symbol is LZeq and the number
  // 60.0, and the unit is passed over because a single space precedes it. The search advances by
  // one character at a time, so in a run of three spaces the second pair is found and the symbol
  // still starts right.
  for (std::size_t at = rest.find("  "); at != std::string::npos; at = rest.find("  ", at + 1)) {
    const std::size_t symbol = at + 2;
    if (symbol >= rest.size() || rest[symbol] == ' ') continue;
    const std::size_t symbol_end = rest.find(' ', symbol);
    if (symbol_end == std::string::npos) break;
    const std::size_t number_end = rest.find(' ', symbol_end + 1);
    // A number counts only when a space follows it, so the caller adds one to the end of the line.
    if (number_end == std::string::npos) break;
    const std::string number = rest.substr(symbol_end + 1, number_end - symbol_end - 1);
    if (is_number(number)) values[rest.substr(symbol, symbol_end - symbol)] = std::stod(number);
  }
  return values;
}

// The --follow lines of `label` (the sound's name) for channel 1.
std::vector<FollowLine> follow_lines(const std::string &text, const std::string &label) {
  std::vector<FollowLine> lines;
  // The closing space keeps channel 1 apart from channels 10 and up, whose labels start with the
  // same characters.
  const std::string head = label + " ch1 ";
  for (const std::string &line : lines_of(text)) {
    if (line.rfind(head, 0) != 0) continue;
    const std::size_t colon = line.find(" s:", head.size());
    if (colon == std::string::npos) continue;
    const std::string time = line.substr(head.size(), colon - head.size());
    // The rest of the report may contain lines with the same beginning, so a line counts only if
    // the text before " s:" is a plain decimal number. In "- ch1 2.0 s:" that is 2.0.
    if (time.empty() || time.find_first_not_of("0123456789.") != std::string::npos) continue;
    FollowLine parsed;
    parsed.time_s = std::stod(time);
    parsed.values = follow_values(line.substr(colon + 3) + " ");
    lines.push_back(parsed);
  }
  return lines;
}

// The largest loudness of the CSV series over the frames in (from, to].
std::optional<double> largest_loudness(const std::vector<std::pair<double, double>> &series,
                                       double from, double to) {
  // Empty when no frame falls in the interval, which also covers an interval whose end lies before
  // its start. Leaving out `from` and including `to` keeps a frame on a boundary from counting in
  // two neighbouring intervals.
  std::optional<double> largest;
  for (const auto &[time, loudness] : series) {
    if (time > from && time <= to && (!largest || loudness > *largest)) largest = loudness;
  }
  return largest;
}

TEST(CliEndToEnd, FollowPrintsRunningLinesWhileStandardInputFlows) {
  ScratchDirectory dir("follow");
  const std::string first = dir.file("first.f32");
  const std::string second = dir.file("second.f32");
  write_bytes(first, raw_bytes({pq_test::sine(1000.0, 60.0, kRate)}, "f32"));
  write_bytes(second, raw_bytes({pq_test::sine(1000.0, 60.0, kRate)}, "f32"));
  // The input pauses for 1.5 s after its first second.
  const std::string out = dir.file("out.txt");
  // The shell line is written out here because run_program cannot insert a pause between two
  // inputs. Both parts run in one group, so the program sees a single stream of 2 s, and the
  // status is that of the program at the end of the pipe.
  const std::string command = "(cat " + quoted(first) + "; sleep 1.5; cat " + quoted(second) +
                              ") | " + quoted(PSYQUANT_PROGRAM) +
                              " - --format f32 --rate 48000 --channels 1 --metrics loudness "
                              "--follow -q > " +
                              quoted(out);
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::vector<std::string> lines = lines_of(slurp(out));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("- ch1 ", 0), 0u) << lines[0];
  // Each running line carries the level and the loudness: none is printed
  // before the analyses have reached an instant.
  for (const FollowLine &line : follow_lines(slurp(out), "-")) {
    EXPECT_EQ(line.values.count("LZeq"), 1u) << line.time_s;
    EXPECT_EQ(line.values.count("N"), 1u) << line.time_s;
  }
  // The last running line is that of the input's end.
  const std::string text = slurp(out);
  EXPECT_NE(text.find("- ch1 2.0 s:"), std::string::npos) << text;
  // The report of the whole input comes after the running lines.
  EXPECT_NE(slurp(out).find("2.000 s analysed"), std::string::npos);
}

// Each channel's last line reaches the end of the input, also when the
// channels run in passes over the file, one at a time with -j 1.
TEST(CliEndToEnd, FollowEndsEveryChannelAtTheEndOfTheInput) {
  ScratchDirectory dir("follow_passes");
  const std::string path = dir.file("pair.wav");
  write_sound(path, {pq_test::sine(1000.0, 60.0, kRate), pq_test::sine(500.0, 50.0, kRate)}, kRate,
              SF_FORMAT_WAV | SF_FORMAT_DOUBLE);
  for (const char *jobs : {"1", "2"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    const ProgramRun run = run_program(
        dir, {path, "--pa-per-unit", "1", "--metrics", "loudness", "-j", jobs, "--follow", "-q"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The two channels have different levels, so a line that carried the values of the other
    // channel would not match. At 1.0 s the stamp is the length of the file.
    for (const char *channel : {" ch1 1.0 s:  LZeq 60.0 dB", " ch2 1.0 s:  LZeq 50.0 dB"}) {
      EXPECT_NE(run.out.find(path + channel), std::string::npos) << run.out;
    }
  }
}

TEST(CliEndToEnd, FollowLinesShowEveryAnalysisUpToTheInstantTheyAreStampedWith) {
  ScratchDirectory dir("follow_instants");
  // A 1 kHz tone in pascals whose level rises steadily from 50 to 80 dB SPL
  // over 10 s, so that every value belongs to one time. The time-varying
  // loudness runs far ahead of the ECMA-418-2 tonality.
  constexpr double kStartDb = 50.0;
  constexpr double kDbPerSecond = 3.0;
  std::vector<double> tone = pq_test::sine(1000.0, kStartDb, 10 * kRate);
  for (std::size_t i = 0; i < tone.size(); ++i) {
    // The tone starts at 50 dB and gains 3 dB per second: the factor is 1 at the start and
    // 10^(30/20), about 31.6, towards the end.
    tone[i] *= std::pow(10.0, kDbPerSecond * static_cast<double>(i) / kRate / 20.0);
  }
  const auto level_at = [&](double time_s) { return kStartDb + kDbPerSecond * time_s; };
  const std::string path = dir.file("ramp.wav");
  write_sound(path, {tone}, kRate, SF_FORMAT_WAV | SF_FORMAT_DOUBLE);
  const std::string series = dir.file("series");
  const ProgramRun run =
      run_program(dir, {path, "--start", "0.5", "--pa-per-unit", "1", "--metrics",
                        "loudness,tonality-ecma", "-j", "1", "--follow", "-q", "--csv", series});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<FollowLine> lines = follow_lines(run.out, path);
  ASSERT_GE(lines.size(), 2u) << run.out;
  std::vector<std::pair<double, double>> loudness;
  for (const std::string &row : lines_of(slurp(series + "/ramp.ch1.loudness.csv"))) {
    // The header starts with a letter and is passed over; the data rows start with the digits of
    // their time.
    if (row.empty() || !std::isdigit(static_cast<unsigned char>(row[0]))) continue;
    const std::size_t comma = row.find(',');
    loudness.emplace_back(std::stod(row.substr(0, comma)), std::stod(row.substr(comma + 1)));
  }
  // Instants count from the start of the file; the last line is the end's.
  EXPECT_EQ(lines.back().time_s, 10.0) << run.out;
  // The analysis begins at 0.5 s of the file, so that is where the interval of the first line
  // starts.
  double previous = 0.5;
  // Rounding to one decimal moves a stamp by up to 0.05 s, which on this ramp is 0.15 dB. The
  // bounds below are widened or narrowed by this much.
  constexpr double kStampResolution = 0.05;  // the stamp has one decimal
  for (const FollowLine &line : lines) {
    SCOPED_TRACE(line.time_s);
    EXPECT_GT(line.time_s, previous);
    // The level of the samples since the previous line: the mean square of
    // a rising tone lies between its squares at the two ends.
    EXPECT_EQ(line.values.count("LZeq"), 1u) << run.out;
    // A missing level becomes NaN, with which both comparisons fail, whereas at() would throw and
    // end the test before the other lines are checked.
    const double level = line.values.count("LZeq") ? line.values.at("LZeq") : NAN;
    EXPECT_GE(level, level_at(previous - kStampResolution));
    EXPECT_LE(level, level_at(line.time_s + kStampResolution));
    // The loudness is the largest of the frames since the previous line.
    ASSERT_EQ(line.values.count("N"), 1u) << run.out;
    const double n = line.values.at("N");
    // The narrowed interval holds the frames that surely belong to the line, so N must reach their
    // largest value; the widened one holds all that could belong, so N must not exceed theirs. For
    // lines at 1.0 s and 2.0 s these are 1.05 to 1.95 s and 0.95 to 2.05 s. A loudness taken from
    // a later instant would be too high on this rising ramp.
    const auto least =
        largest_loudness(loudness, previous + kStampResolution, line.time_s - kStampResolution);
    const auto most =
        largest_loudness(loudness, previous - kStampResolution, line.time_s + kStampResolution);
    ASSERT_TRUE(most.has_value());
    // Two lines less than about 0.1 s apart leave nothing in the narrowed interval, and then only
    // the upper bound applies.
    if (least) {
      EXPECT_GE(n, *least * (1.0 - 1e-3)) << run.out;
    }
    EXPECT_LE(n, *most * (1.0 + 1e-3)) << run.out;
    previous = line.time_s;
  }
}

TEST(CliEndToEnd, ANonFiniteSampleLateInAChannelRemovesItsSeries) {
  ScratchDirectory dir("late_nan");
  // The NaN comes after two blocks of one second have been analysed.
  std::vector<double> broken = scaled(pq_test::sine(1000.0, 60.0, 3 * kRate), 0.1);
  // Sample 120000, or 2.5 s, which is the position the error message must give.
  broken[2 * kRate + kRate / 2] = NAN;
  const std::string path = dir.file("late.wav");
  write_sound(path, {scaled(pq_test::sine(500.0, 60.0, 3 * kRate), 0.1), broken}, kRate,
              SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  const std::string out = dir.file("series");
  const ProgramRun run = run_program(
      dir, {path, "--pa-per-unit", "10", "--metrics", "loudness", "--csv", out, "--json"});
  EXPECT_EQ(run.status, kFailureStatus);
  const json doc = json::parse(run.out);
  EXPECT_EQ(doc["sounds"][0]["channels"][1]["error"],
            "channel 2: non-finite sample (NaN or infinity) at 2.500000 s (sample 120000); "
            "channel not analysed");
  EXPECT_TRUE(doc["sounds"][0]["channels"][0]["errors"].empty());
  EXPECT_TRUE(std::filesystem::exists(out + "/late.ch1.loudness.csv"));
  // The channel's series had two seconds of valid frames by then. The file must be gone all the
  // same, because a shortened series could be mistaken for a complete one; the first channel keeps
  // its own.
  EXPECT_FALSE(std::filesystem::exists(out + "/late.ch2.loudness.csv"));
  EXPECT_FALSE(std::filesystem::exists(out + "/late.ch2.loudness-stationary-pattern.csv"));
}

// The ECMA-418-2 combined specific loudness and specific roughness of one
// ear, as the library gives them.
struct EarSpecific {
  std::vector<double> loudness, roughness;
};
EarSpecific ear_specific(const std::vector<double> &x) {
  EarSpecific e;
  size_t frames = 0;
  EXPECT_EQ(pq_ecma_tonal_frame_count(x.size(), kRate, &frames), PQ_OK);
  std::vector<double> planes(PQ_ECMA_TONAL_PLANES * PQ_ECMA_BANDS * frames);
  EXPECT_EQ(pq_ecma_tonal_analysis(x.data(), x.size(), kRate, PQ_FIELD_FREE, planes.data(),
                                   planes.size(), &frames),
            PQ_OK);
  // The specific loudness is one of the planes, found by its index times the size of a plane. It
  // is copied out here, while `frames` still holds the tonal frame count.
  const auto plane = planes.begin() + PQ_ECMA_SPECIFIC_LOUDNESS * PQ_ECMA_BANDS * frames;
  e.loudness.assign(plane, plane + PQ_ECMA_BANDS * frames);
  // The roughness has its own, coarser frames, so the count is asked for again: the CSV test sees
  // 189 tonality frames but 51 roughness frames for 1 s.
  EXPECT_EQ(pq_ecma_roughness_frame_count(x.size(), kRate, &frames), PQ_OK);
  e.roughness.resize(PQ_ECMA_BANDS * frames);
  EXPECT_EQ(pq_roughness_ecma(x.data(), x.size(), kRate, PQ_FIELD_FREE, e.roughness.data(),
                              e.roughness.size(), &frames),
            PQ_OK);
  return e;
}

pq_ecma_loudness_values loudness_values_of(const std::vector<double> &specific) {
  // The input holds PQ_ECMA_BANDS values per frame, so its size gives the number of frames. The
  // bands are first reduced to one loudness per frame and then the frames to the mean, percentile
  // and maximum values.
  const size_t frames = specific.size() / PQ_ECMA_BANDS;
  std::vector<double> n(frames);
  EXPECT_EQ(pq_ecma_loudness_per_frame(specific.data(), PQ_ECMA_BANDS, frames, n.data(), frames),
            PQ_OK);
  pq_ecma_loudness_values v{};
  EXPECT_EQ(pq_ecma_loudness_single_values(n.data(), frames, &v), PQ_OK);
  return v;
}

std::vector<double> binaural_of(const std::vector<double> &left, const std::vector<double> &right) {
  // Combines the ears band by band and frame by frame, so both inputs must have the same size, and
  // the result has that size too. It serves the specific loudness and the specific roughness
  // alike.
  std::vector<double> b(left.size());
  EXPECT_EQ(pq_ecma_binaural_specific(left.data(), right.data(), PQ_ECMA_BANDS,
                                      left.size() / PQ_ECMA_BANDS, b.data(), b.size()),
            PQ_OK);
  return b;
}

TEST(CliEndToEnd, BinauralCombinesTheEarsAsTheLibraryDoes) {
  ScratchDirectory dir("binaural");
  // 0.6 s, above the 0.320 s that the ECMA-418-2 roughness needs.
  const std::size_t n = 28800;
  const std::string path = dir.file("hats.wav");
  write_sound(path, {pq_test::am_tone(1000.0, 70.0, 60.0, n), pq_test::sine(1000.0, 50.0, n)},
              kRate, SF_FORMAT_WAVEX | SF_FORMAT_DOUBLE);
  // No calibration is passed, so the program reads the samples as pascals and the stored values
  // can go to the library without scaling.
  const std::vector<std::vector<double>> stored = read_sound(path);
  const EarSpecific left = ear_specific(stored[0]);
  const EarSpecific right = ear_specific(stored[1]);

  const json doc = run_json(dir, {path, "--binaural"});
  const json &sound = doc["sounds"][0];
  // Every channel has its own ECMA-418-2 loudness.
  const pq_ecma_loudness_values mono = loudness_values_of(left.loudness);
  const json &own = sound["channels"][0]["metrics"]["loudness_ecma"];
  EXPECT_EQ(own["mean_sone_HMS"].get<double>(), mono.mean);
  EXPECT_EQ(own["n5_sone_HMS"].get<double>(), mono.n5);
  EXPECT_EQ(own["max_sone_HMS"].get<double>(), mono.max);

  const json &b = sound.at("binaural");
  const pq_ecma_loudness_values both =
      loudness_values_of(binaural_of(left.loudness, right.loudness));
  EXPECT_EQ(b["loudness_ecma"]["mean_sone_HMS"].get<double>(), both.mean);
  EXPECT_EQ(b["loudness_ecma"]["n5_sone_HMS"].get<double>(), both.n5);
  EXPECT_EQ(b["loudness_ecma"]["n10_sone_HMS"].get<double>(), both.n10);
  EXPECT_EQ(b["loudness_ecma"]["max_sone_HMS"].get<double>(), both.max);
  // One value per frame, and not one per band and frame.
  EXPECT_EQ(b["loudness_ecma"]["loudness_sone_HMS"]["values"].size(),
            left.loudness.size() / PQ_ECMA_BANDS);
  // The ears are combined on the specific roughness first; only then are the bands reduced to one
  // value per frame and the frames to the representative value. Combining two finished roughness
  // values instead would not give the same number.
  const std::vector<double> specific = binaural_of(left.roughness, right.roughness);
  std::vector<double> roughness(specific.size() / PQ_ECMA_BANDS);
  ASSERT_EQ(pq_ecma_roughness_per_frame(specific.data(), roughness.size(), roughness.data(),
                                        roughness.size()),
            PQ_OK);
  double representative = 0.0;
  ASSERT_EQ(pq_ecma_roughness_representative(roughness.data(), roughness.size(), &representative),
            PQ_OK);
  EXPECT_EQ(b["roughness_ecma"]["representative_asper_HMS"].get<double>(), representative);
  // Tonality stays per ear: the channels' own values.
  for (std::size_t e = 0; e < 2; ++e) {
    EXPECT_EQ(b["tonality_ecma_per_ear"][e]["representative_tu_HMS"],
              sound["channels"][e]["metrics"]["tonality-ecma"]["representative_tu"]);
  }

  // Other channel counts are refused before anything is analysed.
  const std::string mono_path = dir.file("mono.wav");
  const std::string three_path = dir.file("three.wav");
  write_sound(mono_path, {stored[0]}, kRate, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  write_sound(three_path, {stored[0], stored[1], stored[0]}, kRate,
              SF_FORMAT_WAVEX | SF_FORMAT_FLOAT);
  for (const auto &[file, count] :
       {std::pair{mono_path, "1 channel"}, {three_path, "3 channels"}}) {
    const ProgramRun run = run_program(dir, {file, "--binaural"});
    // A wrong channel count is a usage error with an empty report, and the message names the count
    // that was found.
    EXPECT_EQ(run.status, kUsageStatus) << file;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(count), std::string::npos) << run.err;
  }
  const ProgramRun help = run_program(dir, {"--help"});
  EXPECT_NE(help.out.find("--binaural"), std::string::npos);
  EXPECT_NE(help.out.find("stay per"), std::string::npos);
}

}  // namespace

TEST(CliEndToEnd, TheHelpAndTheTableSayWhereTheDanielWeberRoughnessHolds) {
  ScratchDirectory dir("domain");
  const ProgramRun help = run_program(dir, {"--help"});
  EXPECT_NE(help.out.find("The Daniel and Weber roughness was made for stationary modulated "
                          "sounds"),
            std::string::npos);
  const ProgramRun table = run_program(
      dir, {"--generate", "am-tone-60", "--metrics", "roughness-dw,roughness-ecma", "-q"});
  ASSERT_EQ(table.status, 0) << table.err;
  const std::size_t ecma = table.out.find("ECMA-418-2 roughness");
  const std::size_t dw = table.out.find("Daniel and Weber roughness");
  ASSERT_NE(ecma, std::string::npos);
  ASSERT_NE(dw, std::string::npos);
  // The position matters: the ECMA-418-2 roughness must come before the Daniel and Weber one in
  // the table.
  EXPECT_LT(ecma, dw) << table.out;
  // The search starts at the Daniel and Weber heading, so the remark has to stand with or after
  // that metric and not somewhere above it.
  EXPECT_NE(table.out.find("made for stationary modulated sounds", dw), std::string::npos);
}

// Runs the program with `args` (output to /dev/null); its peak resident
// memory in bytes, or -1 when it did not exit with status 0.
long long peak_memory_of_run(const std::vector<std::string> &args) {
  std::vector<char *> argv;
  std::string program = PSYQUANT_PROGRAM;
  argv.push_back(program.data());
  // execv wants pointers to writable characters, so the arguments are copied. argv points into
  // these copies, which therefore must not be changed or resized until the child has started; a
  // null pointer ends the list.
  std::vector<std::string> copies = args;
  for (std::string &arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails. _exit leaves without running the exit handlers or flushing
    // the buffers that the child inherited from the test, and the status 127 makes the parent
    // return -1.
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this one child. The sum over all children that getrusage offers
  // keeps the largest peak so far, so a small run after a large one would show the wrong figure.
  if (wait4(child, &status, 0, &usage) != child) return -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return static_cast<long long>(usage.ru_maxrss) * 1024;  // kibibytes on Linux
}

TEST(CliEndToEnd, MemoryIsBoundedByTheJobsWhateverTheChannelCount) {
#ifdef PQ_TEST_UNDER_SANITIZER
  GTEST_SKIP() << "a sanitizer's shadow memory and quarantine set the peak, not the analyses";
#endif
  ScratchDirectory dir("memory");
  auto channels_file = [&](int channels, double seconds) {
    std::string name = std::to_string(channels);
    name.insert(0, 1, 'c');
    name.append(".wav");
    const std::string path = dir.file(name);
    std::vector<std::vector<double>> signals;
    for (int c = 0; c < channels; ++c) {
      // The tones repeat after eight channels, from 250 Hz to 2000 Hz: channel index 9 gets 500
      // Hz, like index 1. Neighbouring channels therefore differ, and results assigned to the
      // wrong channel show in the comparisons below.
      signals.push_back(scaled(
          pq_test::sine(250.0 * (1 + c % 8), 60.0, static_cast<std::size_t>(seconds * kRate)),
          0.01));
    }
    write_sound(path, signals, kRate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    return path;
  };
  const std::vector<std::string> options = {"--metrics", "loudness,sharpness", "--pa-per-unit", "1",
                                            "-q"};
  // Adds the options common to all runs, so the calls below list only what varies: the file, the
  // jobs and the memory limit.
  auto with = [&](std::vector<std::string> args) {
    args.insert(args.end(), options.begin(), options.end());
    return args;
  };
  // One channel analysis at a time: 16 times the channels, not twice the memory.
  const long long four = peak_memory_of_run(with({channels_file(4, 0.1), "-j", "1"}));
  const long long sixty_four = peak_memory_of_run(with({channels_file(64, 0.1), "-j", "1"}));
  ASSERT_GT(four, 0);
  ASSERT_GT(sixty_four, 0);
  // If the channels were all held in analysis at once, the peak would grow with their number. The
  // factor of 2 leaves room for costs per channel that remain, such as the results.
  EXPECT_LT(static_cast<double>(sixty_four), 2.0 * static_cast<double>(four))
      << four << " bytes for 4 channels, " << sixty_four << " for 64";
  // 1024 channels at -j 3, in passes of 3 channels.
  const long long many = peak_memory_of_run(with({channels_file(1024, 0.02), "-j", "3"}));
  ASSERT_GT(many, 0);
  // 1 GiB for 1024 channels of 960 samples each.
  EXPECT_LT(many, 1ll << 30);
  // The passes give every channel the values of a single pass.
  const std::string eight = channels_file(8, 0.1);
  // With two jobs the eight channels take several passes over the file, with eight jobs a single
  // one. Every pass must start from the same samples, or the later channels would differ.
  const json passes = run_json(dir, with({eight, "-j", "2"}));
  const json one_pass = run_json(dir, with({eight, "-j", "8"}));
  EXPECT_EQ(results_of(passes["sounds"][0]), results_of(one_pass["sounds"][0]));
  // A limit of 1 KiB is below what any analysis needs, so it cannot be met. The program must still
  // finish with status 0 and the same values, and not refuse the file or drop channels.
  const json limited = run_json(dir, with({eight, "-j", "8", "--memory-limit", "1K"}));
  EXPECT_EQ(results_of(limited["sounds"][0]), results_of(one_pass["sounds"][0]));
}
