// One representative call of every export, each on a short signal that
// reaches its whole computation, plus a few refused calls. Exits with 0 when
// every call gives the expected status and finite, non-negative results.
// scripts/ci-valgrind.sh runs this program under memcheck.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <vector>

#include "psyquant.h"
#include "test_signals.h"

namespace {

// Number of failed checks so far, shared by all groups below. expect raises it and main turns it
// into the exit status.
int failures = 0;

// Prints and counts a failed check but does not stop the program, so one bad result does not keep
// the remaining exports from being run.
void expect(bool ok, const char *what) {
  if (!ok) {
    std::printf("FAILED: %s\n", what);
    ++failures;
  }
}

// Looks at the first count values, which must not exceed values.size() because the index is not
// checked. The isfinite test is needed for NaN: NaN < 0 is false, so the sign test alone would let
// it pass. A count of 0 gives true.
bool all_finite_non_negative(const std::vector<double> &values, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (!std::isfinite(values[i]) || values[i] < 0) return false;
  }
  return true;
}

void library_information() {
  // The exact number is pinned, so a change of the ABI version has to be made here too.
  expect(pq_abi_version() == 1, "pq_abi_version");
  expect(pq_version_string()[0] != '\0', "pq_version_string");
  // Thirteen consecutive integers, -1 to 11, must each give a non-null text, whether or not they
  // name a status. The wording is not checked.
  for (int status = -1; status <= 11; ++status) {
    expect(pq_status_string(status) != nullptr, "pq_status_string");
  }
  // Sixteen third octaves below 1000 Hz lie near 25 Hz, so this one entry catches a table that is
  // shifted by a band.
  expect(pq_third_octave_centres_hz()[16] == 1000.0, "pq_third_octave_centres_hz");
  expect(pq_bark_axis()[239] == 24.0, "pq_bark_axis");
}

void loudness_and_sharpness(const std::vector<double> &tone) {
  std::vector<double> levels(PQ_THIRD_OCTAVE_BANDS, 50.0);
  std::vector<double> pattern(PQ_BARK_POINTS);
  // Starts at -1 so that a call returning PQ_OK without writing its result still fails the check
  // for a positive loudness.
  double loudness = -1;
  expect(pq_loudness_from_levels(levels.data(), levels.size(), PQ_FIELD_DIFFUSE, &loudness,
                                 pattern.data(), pattern.size()) == PQ_OK &&
             loudness > 0,
         "pq_loudness_from_levels");
  // Overwrites the pattern of the levels call with that of the tone. The sharpness below is
  // computed from what this call leaves in pattern, so the order matters.
  expect(pq_loudness_stationary(tone.data(), tone.size(), PQ_SAMPLE_RATE, PQ_FIELD_FREE, &loudness,
                                pattern.data(), pattern.size()) == PQ_OK &&
             loudness > 0 && all_finite_non_negative(pattern, pattern.size()),
         "pq_loudness_stationary");
  double sharpness = -1;
  expect(pq_sharpness_din(pattern.data(), pattern.size(), &sharpness) == PQ_OK && sharpness > 0,
         "pq_sharpness_din");

  // Only the first 4800 samples of the tone are used. They give 50 frames, which is 96 samples per
  // frame.
  const std::size_t count = 4800;
  std::size_t frames = 0;
  expect(pq_loudness_time_frame_count(count, PQ_SAMPLE_RATE, &frames) == PQ_OK && frames == 50,
         "pq_loudness_time_frame_count");
  // One total per frame and one whole Bark pattern per frame, so patterns holds 50 *
  // PQ_BARK_POINTS values.
  std::vector<double> totals(frames), patterns(frames * PQ_BARK_POINTS);
  expect(pq_loudness_time(tone.data(), count, PQ_SAMPLE_RATE, PQ_FIELD_FREE, totals.data(),
                          totals.size(), patterns.data(), patterns.size(), &frames) == PQ_OK &&
             all_finite_non_negative(totals, frames) &&
             all_finite_non_negative(patterns, patterns.size()),
         "pq_loudness_time");
  // Room for one total is offered where 50 are due. The call must refuse, and frames must read 50
  // afterwards.
  expect(pq_loudness_time(tone.data(), count, PQ_SAMPLE_RATE, PQ_FIELD_FREE, totals.data(), 1,
                          patterns.data(), patterns.size(), &frames) == PQ_ERR_OUTPUT_TOO_SMALL &&
             frames == 50,
         "pq_loudness_time, too small");
}

// The loudness analysers over the tone in two chunks, a refused push and a
// push after a failure, and reset.
void loudness_analysers(const std::vector<double> &tone) {
  // The empty braces zero every field, so those not set below have a defined value.
  pq_stream_settings settings{};
  settings.sample_rate = PQ_SAMPLE_RATE;
  settings.sound_field = PQ_FIELD_FREE;
  pq_loudness_time_analyser *time = nullptr;
  pq_loudness_stationary_analyser *stationary = nullptr;
  expect(pq_loudness_time_analyser_create(&settings, &time) == PQ_OK,
         "pq_loudness_time_analyser_create");
  expect(pq_loudness_stationary_analyser_create(&settings, &stationary) == PQ_OK,
         "pq_loudness_stationary_analyser_create");
  // 2400 samples at 96 per frame make 25 frames in each chunk.
  const std::size_t half = 2400;
  std::size_t frames = 0;
  // Asks how many frames a push of this size would give, without pushing anything. The buffers
  // below are sized from the answer.
  expect(pq_loudness_time_analyser_push_frames(time, half, &frames) == PQ_OK && frames == 25,
         "pq_loudness_time_analyser_push_frames");
  std::vector<double> totals(frames), patterns(frames * PQ_BARK_POINTS);
  // The loop below starts again at sample 0, so the refused push must not have taken in any of its
  // samples; otherwise the first chunk would count twice.
  expect(pq_loudness_time_analyser_push(time, tone.data(), half, totals.data(), 1, patterns.data(),
                                        patterns.size(), &frames) == PQ_ERR_OUTPUT_TOO_SMALL,
         "pq_loudness_time_analyser_push, too small");
  // Runs at offsets 0 and 2400 and feeds both analysers the same samples. The second chunk writes
  // over the frames of the first, since the buffers hold only 25.
  for (std::size_t at = 0; at < 2 * half; at += half) {
    expect(
        pq_loudness_time_analyser_push(time, tone.data() + at, half, totals.data(), totals.size(),
                                       patterns.data(), patterns.size(), &frames) == PQ_OK &&
            all_finite_non_negative(totals, frames),
        "pq_loudness_time_analyser_push");
    expect(pq_loudness_stationary_analyser_push(stationary, tone.data() + at, half) == PQ_OK,
           "pq_loudness_stationary_analyser_push");
  }
  // The 4800 samples pushed are exactly 50 frames of 96, so nothing is left over for finish to
  // give.
  expect(pq_loudness_time_analyser_finish_frames(time, &frames) == PQ_OK && frames == 0,
         "pq_loudness_time_analyser_finish_frames");
  // Null buffers with a capacity of 0 are accepted because there is no frame to write, as the
  // query just before confirms.
  expect(pq_loudness_time_analyser_finish(time, nullptr, 0, nullptr, 0, &frames) == PQ_OK,
         "pq_loudness_time_analyser_finish");
  double loudness = -1;
  std::vector<double> pattern(PQ_BARK_POINTS);
  expect(pq_loudness_stationary_analyser_finish(stationary, &loudness, pattern.data(),
                                                pattern.size()) == PQ_OK &&
             loudness > 0,
         "pq_loudness_stationary_analyser_finish");
  const double nan_sample = std::nan("");
  // The reset comes first because the analyser has been finished. The push must then be refused
  // for its NaN sample, which shows that it got as far as examining the input.
  expect(pq_loudness_time_analyser_reset(time) == PQ_OK &&
             pq_loudness_time_analyser_push(time, &nan_sample, 1, totals.data(), totals.size(),
                                            patterns.data(), patterns.size(),
                                            &frames) == PQ_ERR_NON_FINITE_INPUT,
         "pq_loudness_time_analyser_reset");
  expect(pq_loudness_stationary_analyser_reset(stationary) == PQ_OK,
         "pq_loudness_stationary_analyser_reset");
  // Destroy takes the address of the handle so that it can set the caller's pointer to null, which
  // the check below relies on.
  pq_loudness_time_analyser_destroy(&time);
  pq_loudness_stationary_analyser_destroy(&stationary);
  expect(time == nullptr && stationary == nullptr, "loudness analysers destroyed");
}

// Both metrics follow the same steps: ask for the frame count, size the buffer from it, then
// compute. The modulated signal serves the roughness and the steady tone the tonality.
void roughness_and_tonality(const std::vector<double> &rough, const std::vector<double> &tone) {
  std::size_t frames = 0;
  expect(pq_roughness_frame_count(rough.size(), PQ_SAMPLE_RATE, &frames) == PQ_OK,
         "pq_roughness_frame_count");
  std::vector<double> values(frames);
  // A 1 kHz tone at 60 dB modulated at 70 Hz is the kind of sound that defines 1 asper, so 0.5 is
  // a loose lower bound. values[0] is read only after the status has been found to be PQ_OK.
  expect(pq_roughness_dw(rough.data(), rough.size(), PQ_SAMPLE_RATE, values.data(), values.size(),
                         &frames) == PQ_OK &&
             all_finite_non_negative(values, frames) && values[0] > 0.5,
         "pq_roughness_dw");

  expect(pq_tonality_frame_count(tone.size(), PQ_SAMPLE_RATE, &frames) == PQ_OK,
         "pq_tonality_frame_count");
  // Resizes to the tonality frame count and fills with -1, so roughness values left from above, or
  // frames never written, cannot pass as results.
  values.assign(frames, -1.0);
  expect(pq_tonality_aures(tone.data(), tone.size(), PQ_SAMPLE_RATE, PQ_FIELD_FREE, values.data(),
                           values.size(), &frames) == PQ_OK &&
             all_finite_non_negative(values, frames) && values[0] > 0,
         "pq_tonality_aures");
}

// Runs the tonal analysis once and feeds its planes to the per-frame, single-value and binaural
// calls, then does the same chain for roughness. Each step reads what an earlier one wrote, so the
// order is fixed.
void ecma(const std::vector<double> &rough, const std::vector<double> &tone) {
  std::size_t frames = 0;
  expect(pq_ecma_tonal_frame_count(tone.size(), PQ_SAMPLE_RATE, &frames) == PQ_OK,
         "pq_ecma_tonal_frame_count");
  std::vector<double> planes(PQ_ECMA_TONAL_PLANES * PQ_ECMA_BANDS * frames);
  expect(pq_ecma_tonal_analysis(tone.data(), tone.size(), PQ_SAMPLE_RATE, PQ_FIELD_FREE,
                                planes.data(), planes.size(), &frames) == PQ_OK &&
             all_finite_non_negative(planes, planes.size()),
         "pq_ecma_tonal_analysis");
  // Values in one plane: all bands times all frames. The planes lie one after another, so a
  // plane's index times this length is the offset of its first value.
  const std::size_t plane = PQ_ECMA_BANDS * frames;
  std::vector<double> tonality(frames), frequency(frames);
  expect(pq_ecma_tonality_per_frame(planes.data() + PQ_ECMA_SPECIFIC_TONALITY * plane,
                                    planes.data() + PQ_ECMA_TONAL_FREQUENCY * plane, PQ_ECMA_BANDS,
                                    frames, tonality.data(), frequency.data(), frames) == PQ_OK &&
             all_finite_non_negative(tonality, frames),
         "pq_ecma_tonality_per_frame");
  double representative = -1;
  expect(pq_ecma_tonality_representative(tonality.data(), frames, &representative) == PQ_OK &&
             representative > 0,
         "pq_ecma_tonality_representative");
  // Points into planes and is used down to the binaural check, so planes must not be resized
  // before then.
  const double *specific_loudness = planes.data() + PQ_ECMA_SPECIFIC_LOUDNESS * plane;
  std::vector<double> loudness(frames);
  expect(pq_ecma_loudness_per_frame(specific_loudness, PQ_ECMA_BANDS, frames, loudness.data(),
                                    frames) == PQ_OK &&
             all_finite_non_negative(loudness, frames),
         "pq_ecma_loudness_per_frame");
  pq_ecma_loudness_values loudness_values{};
  // N5 is the loudness exceeded 5 % of the time, so the maximum can never lie below it.
  expect(pq_ecma_loudness_single_values(loudness.data(), frames, &loudness_values) == PQ_OK &&
             loudness_values.mean > 0 && loudness_values.max >= loudness_values.n5,
         "pq_ecma_loudness_single_values");
  std::vector<double> binaural(plane);
  // The same plane is passed for both ears, and equal ears must combine to that very plane.
  // std::equal compares exactly, with no tolerance for rounding.
  expect(pq_ecma_binaural_specific(specific_loudness, specific_loudness, PQ_ECMA_BANDS, frames,
                                   binaural.data(), plane) == PQ_OK &&
             std::equal(binaural.begin(), binaural.end(), specific_loudness),
         "pq_ecma_binaural_specific");

  // From here on frames holds the roughness frame count. The variable plane and the buffers above
  // were sized with the tonal count and must not be combined with the new one.
  expect(pq_ecma_roughness_frame_count(rough.size(), PQ_SAMPLE_RATE, &frames) == PQ_OK,
         "pq_ecma_roughness_frame_count");
  std::vector<double> values(PQ_ECMA_BANDS * frames);
  expect(pq_roughness_ecma(rough.data(), rough.size(), PQ_SAMPLE_RATE, PQ_FIELD_DIFFUSE,
                           values.data(), values.size(), &frames) == PQ_OK &&
             all_finite_non_negative(values, values.size()),
         "pq_roughness_ecma");
  std::vector<double> roughness(frames);
  // Unlike the loudness call, this one is given no band count, so values must hold PQ_ECMA_BANDS
  // values for each frame.
  expect(pq_ecma_roughness_per_frame(values.data(), frames, roughness.data(), frames) == PQ_OK &&
             all_finite_non_negative(roughness, frames),
         "pq_ecma_roughness_per_frame");
  expect(pq_ecma_roughness_representative(roughness.data(), frames, &representative) == PQ_OK &&
             representative > 0,
         "pq_ecma_roughness_representative");
}

// The sound level one-shot and through its analyser in two chunks; both
// must agree, and a finished analyser refuses a second finish.
void sound_level(const std::vector<double> &tone) {
  pq_sound_levels whole{};
  // At 48 kHz, 15360 samples hold exactly 320 periods of 1 kHz. With no partial period the mean
  // square is exact, which allows a tolerance as small as 1e-9.
  expect(pq_sound_level(tone.data(), tone.size(), PQ_SAMPLE_RATE, &whole) == PQ_OK &&
             std::fabs(whole.lzeq - 60.0) < 1e-9,
         "pq_sound_level");
  pq_stream_settings settings{};
  settings.sample_rate = PQ_SAMPLE_RATE;
  pq_sound_level_analyser *analyser = nullptr;
  expect(pq_sound_level_analyser_create(&settings, &analyser) == PQ_OK,
         "pq_sound_level_analyser_create");
  // The second chunk is the size minus this half, so an odd length would lose no sample.
  const std::size_t half = tone.size() / 2;
  expect(
      pq_sound_level_analyser_push(analyser, tone.data(), half) == PQ_OK &&
          pq_sound_level_analyser_push(analyser, tone.data() + half, tone.size() - half) == PQ_OK,
      "pq_sound_level_analyser_push");
  pq_sound_levels streamed{};
  // Compared with ==, not within a tolerance: splitting the signal into chunks must not change a
  // single bit of these levels.
  expect(pq_sound_level_analyser_finish(analyser, &streamed) == PQ_OK &&
             streamed.lzeq == whole.lzeq && streamed.lafmax == whole.lafmax &&
             streamed.lzpeak == whole.lzpeak,
         "pq_sound_level_analyser_finish");
  expect(pq_sound_level_analyser_finish(analyser, &streamed) == PQ_ERR_INVALID_ARGUMENT,
         "pq_sound_level_analyser_finish, twice");
  expect(pq_sound_level_analyser_reset(analyser) == PQ_OK, "pq_sound_level_analyser_reset");
  pq_sound_level_analyser_destroy(&analyser);
  expect(analyser == nullptr, "sound level analyser destroyed");
}

// The single values: shortest signals, band centres, phon, percentiles.
void single_values() {
  std::size_t samples = 0;
  // This is also the length of both signals built in main. If the minimum grows, those signals
  // have to grow with it.
  expect(pq_metric_shortest_signal(PQ_METRIC_ECMA_ROUGHNESS, &samples) == PQ_OK && samples == 15360,
         "pq_metric_shortest_signal");
  expect(pq_metric_shortest_signal(PQ_METRIC_COUNT, &samples) == PQ_ERR_INVALID_ARGUMENT,
         "pq_metric_shortest_signal, unknown metric");
  const double *centres = pq_ecma_band_centres_hz();
  expect(centres != nullptr && centres[0] > 0 && centres[52] > centres[0],
         "pq_ecma_band_centres_hz");
  double phon = -1;
  // 1 sone is 40 phon by definition, so the exact comparison is justified.
  expect(pq_loudness_level_phon(1.0, &phon) == PQ_OK && phon == 40.0, "pq_loudness_level_phon");
  // Unsorted and with 1.0 twice, so the calls have to order the values themselves. The smallest is
  // 1.0 and the largest 9.0.
  const std::vector<double> series = {3.0, 1.0, 4.0, 1.0, 5.0, 9.0, 2.0, 6.0};
  const double percents[] = {0.0, 50.0, 100.0};
  std::vector<double> results(3, -1.0);
  expect(pq_percentiles(series.data(), series.size(), percents, 3, results.data()) == PQ_OK &&
             results[0] == 1.0 && results[2] == 9.0,
         "pq_percentiles");
  // Exceeded values run the other way from percentiles: the value exceeded 0 % of the time is the
  // maximum, 9.0, and the one exceeded 100 % of the time the minimum, 1.0.
  expect(pq_exceeded_values(series.data(), series.size(), percents, 3, results.data()) == PQ_OK &&
             results[0] == 9.0 && results[2] == 1.0,
         "pq_exceeded_values");
}

}  // namespace

int main() {
  // Just long enough for every framed metric, including the ECMA-418-2
  // minimum lengths, so that memcheck stays quick.
  const std::vector<double> tone = pq_test::sine(1000.0, 60.0, 15360);
  const std::vector<double> rough = pq_test::am_tone(1000.0, 70.0, 60.0, 15360);
  // The groups share only the two constant signals and the failure count, so their order does not
  // matter.
  library_information();
  loudness_and_sharpness(tone);
  loudness_analysers(tone);
  roughness_and_tonality(rough, tone);
  ecma(rough, tone);
  sound_level(tone);
  single_values();
  if (failures == 0) std::printf("every export: expected status and results\n");
  // The count itself is not returned, because an exit status keeps only its low 8 bits on POSIX
  // systems: 256 failures would look like success.
  return failures == 0 ? 0 : 1;
}
