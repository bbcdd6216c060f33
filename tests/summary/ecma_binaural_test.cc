// The binaural combination of two ears: the quadratic mean's algebra (equal
// ears, one silent ear, swapped ears, extreme magnitudes), the binaural
// loudness and roughness built on it, streaming against one-shot, and the
// refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

#include "psyquant.h"
#include "test_signals.h"

namespace {

// Checks pq_ecma_binaural_specific by comparing it, mostly bit for bit, with results known without
// it. Random and extreme values go through combine() first, so the quadratic mean is tested alone.
// Then synthetic ear signals go through the tonal and roughness analyses, whose specific values
// are combined and reduced to one number per frame and to single values. The same ears are also
// pushed in chunks through a pair of analysers, and the result must match the one-shot path.
// Helpers that return a vector check statuses with EXPECT_EQ, because ASSERT_EQ compiles only in
// functions returning void.
constexpr std::size_t kBands = PQ_ECMA_BANDS;
// One frame of the tonal analyser's output is five planes of 53 bands, 265 doubles, so the same
// band of the next frame lies 265 further on.
constexpr std::size_t kRecord = 5 * kBands;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Stricter than ==: 0.0 and -0.0 differ here, and a NaN equals a NaN with the same bits.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Derives the frame count from the length of the left ear, so right must be at least as long. With
// the default stride, 530 values make 10 frames.
std::vector<double> combine(const std::vector<double> &left, const std::vector<double> &right,
                            std::size_t stride = kBands, std::size_t offset = 0) {
  const std::size_t frames = (left.size() - offset) / stride;
  // Starting from NaN makes a value that was never written fail the comparisons that follow,
  // instead of passing as a plausible zero.
  std::vector<double> out(kBands * frames, kNaN);
  EXPECT_EQ(pq_ecma_binaural_specific(left.data() + offset, right.data() + offset, stride, frames,
                                      out.data(), out.size()),
            PQ_OK);
  return out;
}

// Specific values over the whole range of magnitudes, zeros, subnormals and
// the largest double included.
std::vector<double> wide_values(pq_test::Random &random, std::size_t frames) {
  std::vector<double> v(kBands * frames);
  // For draws u in [0, 1) the exponent runs from -1070 to 1023, so the products reach from the
  // subnormals to just below the largest double and never become infinite.
  for (double &x : v)
    x = std::ldexp(random.uniform(), static_cast<int>(2094 * random.uniform()) - 1070);
  // The first four values are fixed so that the edge cases occur whatever the generator draws.
  // Squaring the largest double overflows and squaring the smallest subnormal gives zero.
  v[0] = 0.0;
  v[1] = std::numeric_limits<double>::denorm_min();
  v[2] = std::numeric_limits<double>::max();
  v[3] = std::numeric_limits<double>::min();
  return v;
}

// The quadratic mean of v and v is v itself. Computed plainly as sqrt((l*l + r*r) / 2), the
// largest double would come out infinite and the smallest subnormal as 0, so equality over this
// range also demands that the combination copes with both ends.
TEST(EcmaBinaural, EqualEarsGiveTheirValueBitForBit) {
  pq_test::Random random(3);
  const std::vector<double> v = wide_values(random, 40);
  const std::vector<double> b = combine(v, v);
  for (std::size_t i = 0; i < v.size(); ++i) EXPECT_TRUE(same_bits(b[i], v[i])) << v[i];
}

// With r = 0 the mean sqrt((l*l + r*r) / 2) reduces to l / sqrt(2), so a silent ear lowers the
// value but does not halve it.
TEST(EcmaBinaural, OneSilentEarGivesTheOtherOverRootTwo) {
  pq_test::Random random(4);
  const std::vector<double> v = wide_values(random, 40);
  const std::vector<double> silent(v.size(), 0.0);
  const std::vector<double> b = combine(v, silent);
  for (std::size_t i = 0; i < v.size(); ++i) {
    // For tiny values the relative part of the tolerance below underflows to 0, and the absolute
    // floor of two subnormal steps takes over.
    const double expected = v[i] / std::sqrt(2.0);
    // Normal results within two rounding errors; subnormal ones within
    // two of their units.
    const double tolerance = std::max(4.0 * std::numeric_limits<double>::epsilon() * expected,
                                      2.0 * std::numeric_limits<double>::denorm_min());
    EXPECT_NEAR(b[i], expected, tolerance) << v[i];
  }
}

// Exact symmetry matters because a combination that scales by one ear could round differently when
// the ears trade places.
TEST(EcmaBinaural, SwappedEarsChangeNoBit) {
  pq_test::Random random(5);
  const std::vector<double> l = wide_values(random, 30);
  std::vector<double> r = wide_values(random, 30);
  // Independent draws usually lie many powers of two apart, so one ear would dominate almost every
  // pair. Every seventh pair is set to a ratio of 2, where both ears contribute.
  for (std::size_t i = 0; i < r.size(); i += 7) r[i] = l[i] * 0.5;  // close pairs too
  const std::vector<double> lr = combine(l, r);
  const std::vector<double> rl = combine(r, l);
  for (std::size_t i = 0; i < lr.size(); ++i) {
    // The bounds that follow carry no tolerance: even rounding may not push the mean past either
    // ear.
    EXPECT_TRUE(same_bits(lr[i], rl[i])) << i;
    // Between the two ears, as a mean is.
    EXPECT_LE(lr[i], std::max(l[i], r[i]));
    EXPECT_GE(lr[i], std::min(l[i], r[i]));
  }
}

TEST(EcmaBinaural, ReadsTheRecordsOfTheTonalityAnalyser) {
  // Plane 4 of records 265 doubles apart gives what the dense plane gives.
  pq_test::Random random(6);
  const std::size_t frames = 12;
  // Every plane is filled with random values, so reading the wrong plane or stride gives different
  // numbers.
  std::vector<double> left(kRecord * frames), right(kRecord * frames);
  for (double &x : left) x = random.uniform();
  for (double &x : right) x = random.uniform();
  std::vector<double> dense_left, dense_right;
  for (std::size_t f = 0; f < frames; ++f) {
    // Start of the specific loudness in record f: with plane 4 this is 265 f + 212, for example
    // 477 for the second record.
    const std::size_t at = kRecord * f + kBands * PQ_ECMA_SPECIFIC_LOUDNESS;
    dense_left.insert(dense_left.end(), left.begin() + at, left.begin() + at + kBands);
    dense_right.insert(dense_right.end(), right.begin() + at, right.begin() + at + kBands);
  }
  std::vector<double> from_records(kBands * frames);
  // The pointers already stand at the plane, so the call steps 265 doubles from there. Its last
  // read is 265 * 11 + 212 + 52 = 3179, the final element of each input.
  ASSERT_EQ(pq_ecma_binaural_specific(&left[kBands * PQ_ECMA_SPECIFIC_LOUDNESS],
                                      &right[kBands * PQ_ECMA_SPECIFIC_LOUDNESS], kRecord, frames,
                                      from_records.data(), from_records.size()),
            PQ_OK);
  EXPECT_EQ(from_records, combine(dense_left, dense_right));
}

// The two ears of a recording: a modulated tone, and the same tone 6 dB
// weaker in the other ear over a faint noise.
struct Ears {
  std::vector<double> left, right;
};
// The level step of 6 dB roughly halves the amplitude. The added noise keeps the right ear from
// being a mere scaled copy of the left.
Ears two_ears(std::size_t count) {
  Ears e{pq_test::am_tone(1000.0, 70.0, 60.0, count), pq_test::am_tone(1000.0, 70.0, 54.0, count)};
  const std::vector<double> noise = pq_test::pink_noise(35.0, count, 8);
  for (std::size_t i = 0; i < count; ++i) e.right[i] += noise[i];
  return e;
}

// Asks for the frame count first, since the caller owns the output and must size it. The planes
// follow one another, each 53 * frames long, unlike the analyser's records, which interleave them
// frame by frame.
std::vector<double> tonal_planes(const std::vector<double> &x, std::size_t *frames) {
  EXPECT_EQ(pq_ecma_tonal_frame_count(x.size(), PQ_SAMPLE_RATE, frames), PQ_OK);
  std::vector<double> planes(kRecord * *frames);
  EXPECT_EQ(pq_ecma_tonal_analysis(x.data(), x.size(), PQ_SAMPLE_RATE, PQ_FIELD_FREE, planes.data(),
                                   planes.size(), frames),
            PQ_OK);
  return planes;
}

// Returns 53 values per frame without gaps, so the result can go straight into combine() with its
// default stride.
std::vector<double> specific_roughness(const std::vector<double> &x) {
  std::size_t frames = 0;
  EXPECT_EQ(pq_ecma_roughness_frame_count(x.size(), PQ_SAMPLE_RATE, &frames), PQ_OK);
  std::vector<double> r(kBands * frames);
  EXPECT_EQ(pq_roughness_ecma(x.data(), x.size(), PQ_SAMPLE_RATE, PQ_FIELD_FREE, r.data(), r.size(),
                              &frames),
            PQ_OK);
  return r;
}

// The pointer must already stand at the first specific loudness value, and stride is the distance
// from one frame to the next.
std::vector<double> loudness_series(const double *specific, std::size_t stride,
                                    std::size_t frames) {
  std::vector<double> n(frames);
  EXPECT_EQ(pq_ecma_loudness_per_frame(specific, stride, frames, n.data(), frames), PQ_OK);
  return n;
}

// Takes dense input only: the number of frames is the length divided by 53.
std::vector<double> roughness_series(const std::vector<double> &specific) {
  const std::size_t frames = specific.size() / kBands;
  std::vector<double> r(frames);
  EXPECT_EQ(pq_ecma_roughness_per_frame(specific.data(), frames, r.data(), frames), PQ_OK);
  return r;
}

// Half a second at 48 kHz. The loudness single values skip the first 0.3 s (14400 samples), so the
// signal must be longer than that.
constexpr std::size_t kEarSamples = 24000;

TEST(EcmaBinaural, EqualEarsGiveTheMonauralLoudnessAndRoughness) {
  const std::vector<double> x = two_ears(kEarSamples).left;
  std::size_t frames = 0;
  const std::vector<double> planes = tonal_planes(x, &frames);
  // Cuts out the dense specific loudness: with plane 4 it is the range from 212 * frames to 265 *
  // frames.
  const std::vector<double> plane4(
      planes.begin() + PQ_ECMA_SPECIFIC_LOUDNESS * kBands * frames,
      planes.begin() + (PQ_ECMA_SPECIFIC_LOUDNESS + 1) * kBands * frames);
  const std::vector<double> binaural = combine(plane4, plane4);
  EXPECT_EQ(std::memcmp(binaural.data(), plane4.data(), plane4.size() * sizeof(double)), 0);
  pq_ecma_loudness_values mono{}, both{};
  // The temporary series lives until the end of the full expression, so its pointer stays valid
  // throughout the call.
  ASSERT_EQ(pq_ecma_loudness_single_values(loudness_series(plane4.data(), kBands, frames).data(),
                                           frames, &mono),
            PQ_OK);
  ASSERT_EQ(pq_ecma_loudness_single_values(loudness_series(binaural.data(), kBands, frames).data(),
                                           frames, &both),
            PQ_OK);
  // Comparing the whole structure covers every single value at once, the frame and time of the
  // maximum included.
  EXPECT_EQ(std::memcmp(&mono, &both, sizeof mono), 0);

  const std::vector<double> r = specific_roughness(x);
  const std::vector<double> br = combine(r, r);
  EXPECT_EQ(std::memcmp(br.data(), r.data(), r.size() * sizeof(double)), 0);
  double mono_r = kNaN, both_r = kNaN;
  const std::vector<double> rs = roughness_series(r), brs = roughness_series(br);
  ASSERT_EQ(pq_ecma_roughness_representative(rs.data(), rs.size(), &mono_r), PQ_OK);
  ASSERT_EQ(pq_ecma_roughness_representative(brs.data(), brs.size(), &both_r), PQ_OK);
  EXPECT_TRUE(same_bits(mono_r, both_r));
  // Two zeros or two untouched NaNs would also have equal bits. A positive value shows that the
  // tone's modulation was really measured.
  EXPECT_GT(mono_r, 0.0);
}

// Pushes both ears to their own analysers in the same chunks and combines
// the frames of every push as they come.
template <class Analyser, class Push, class Finish>
std::vector<double> stream_binaural(Analyser *left, Analyser *right, const Ears &ears,
                                    std::size_t record, std::size_t offset, Push push,
                                    Finish finish) {
  // The buffers below are reused by every push, so the frames of one push must be combined before
  // the next push overwrites them. They hold 64 frames, while a push of 3001 samples spans about
  // 12 steps of 256 samples.
  std::vector<double> out;
  std::vector<double> l(record * 64), r(record * 64);
  // An ASSERT in this lambda leaves only the lambda. The failure is recorded, but the pushing goes
  // on.
  const auto add = [&](std::size_t frames_l, std::size_t frames_r) {
    // Both ears get chunks of the same length, so their analysers must deliver equally many
    // frames; otherwise frames of different times would be paired.
    ASSERT_EQ(frames_l, frames_r);
    if (frames_l == 0) return;
    std::vector<double> b(kBands * frames_l);
    // The offset selects the plane within each record: 212 for the tonal records, 0 for roughness,
    // whose records hold nothing but the 53 bands.
    ASSERT_EQ(pq_ecma_binaural_specific(l.data() + offset, r.data() + offset, record, frames_l,
                                        b.data(), b.size()),
              PQ_OK);
    out.insert(out.end(), b.begin(), b.end());
  };
  std::size_t fl = 0, fr = 0;
  // Not a multiple of 256, so the chunk borders wander through the frames. 24000 samples make
  // seven pushes of 3001 and a last one of 2993.
  const std::size_t chunk = 3001;
  for (std::size_t at = 0; at < ears.left.size(); at += chunk) {
    const std::size_t n = std::min(chunk, ears.left.size() - at);
    EXPECT_EQ(push(left, ears.left.data() + at, n, l.data(), l.size(), &fl), PQ_OK);
    EXPECT_EQ(push(right, ears.right.data() + at, n, r.data(), r.size(), &fr), PQ_OK);
    add(fl, fr);
  }
  // Finishing delivers the frames still held back at the end of the signal; without it the
  // streamed result would be shorter than the one-shot one.
  EXPECT_EQ(finish(left, l.data(), l.size(), &fl), PQ_OK);
  EXPECT_EQ(finish(right, r.data(), r.size(), &fr), PQ_OK);
  add(fl, fr);
  return out;
}

pq_stream_settings free_field_settings() {
  // Value initialisation zeroes the remaining fields, so no worker threads are asked for.
  pq_stream_settings settings{};
  settings.sample_rate = PQ_SAMPLE_RATE;
  settings.sound_field = PQ_FIELD_FREE;
  return settings;
}

TEST(EcmaBinaural, StreamedEarsGiveTheBitsOfTheOneShotAnalyses) {
  const Ears ears = two_ears(kEarSamples);
  const pq_stream_settings settings = free_field_settings();

  std::size_t frames = 0;
  // Both calls write the same frame count, which is sound because the two ears have equal length.
  const std::vector<double> pl = tonal_planes(ears.left, &frames);
  const std::vector<double> pr = tonal_planes(ears.right, &frames);
  const std::size_t plane4 = PQ_ECMA_SPECIFIC_LOUDNESS * kBands * frames;
  std::vector<double> one_shot(kBands * frames);
  ASSERT_EQ(pq_ecma_binaural_specific(pl.data() + plane4, pr.data() + plane4, kBands, frames,
                                      one_shot.data(), one_shot.size()),
            PQ_OK);
  // An analyser carries the state of one signal, so each ear needs its own.
  pq_ecma_tonal_analyser *tl = nullptr, *tr = nullptr;
  ASSERT_EQ(pq_ecma_tonal_analyser_create(&settings, &tl), PQ_OK);
  ASSERT_EQ(pq_ecma_tonal_analyser_create(&settings, &tr), PQ_OK);
  const std::vector<double> streamed =
      stream_binaural(tl, tr, ears, kRecord, kBands * PQ_ECMA_SPECIFIC_LOUDNESS,
                      pq_ecma_tonal_analyser_push, pq_ecma_tonal_analyser_finish);
  pq_ecma_tonal_analyser_destroy(&tl);
  pq_ecma_tonal_analyser_destroy(&tr);
  // The size check must stop the test on a mismatch, because memcmp below reads one_shot.size()
  // values from both buffers.
  ASSERT_EQ(streamed.size(), one_shot.size());
  EXPECT_EQ(std::memcmp(streamed.data(), one_shot.data(), one_shot.size() * sizeof(double)), 0);
  // Band by band the quadratic mean lies between the arithmetic mean and
  // the sum over root two, so the binaural loudness of every frame lies
  // between those of the two ears' loudness.
  const std::vector<double> nl = loudness_series(pl.data() + plane4, kBands, frames);
  const std::vector<double> nr = loudness_series(pr.data() + plane4, kBands, frames);
  const std::vector<double> nb = loudness_series(one_shot.data(), kBands, frames);
  // For one band with ears 3 and 4 the quadratic mean is 3.54, between 3.5 and 7 / sqrt(2) = 4.95.
  // Equal ears reach the lower bound and one silent ear the upper, so a relative 1e-12 leaves room
  // for rounding.
  for (std::size_t f = 0; f < frames; ++f) {
    EXPECT_GE(nb[f], (nl[f] + nr[f]) / 2.0 * (1.0 - 1e-12)) << f;
    EXPECT_LE(nb[f], (nl[f] + nr[f]) / std::sqrt(2.0) * (1.0 + 1e-12)) << f;
  }

  // Roughness comes out dense from both paths, so the same comparison works with a record of 53
  // and offset 0.
  const std::vector<double> rough_one_shot =
      combine(specific_roughness(ears.left), specific_roughness(ears.right));
  pq_ecma_roughness_analyser *rl = nullptr, *rr = nullptr;
  ASSERT_EQ(pq_ecma_roughness_analyser_create(&settings, &rl), PQ_OK);
  ASSERT_EQ(pq_ecma_roughness_analyser_create(&settings, &rr), PQ_OK);
  const std::vector<double> rough_streamed = stream_binaural(
      rl, rr, ears, kBands, 0, pq_ecma_roughness_analyser_push, pq_ecma_roughness_analyser_finish);
  pq_ecma_roughness_analyser_destroy(&rl);
  pq_ecma_roughness_analyser_destroy(&rr);
  ASSERT_EQ(rough_streamed.size(), rough_one_shot.size());
  EXPECT_EQ(std::memcmp(rough_streamed.data(), rough_one_shot.data(),
                        rough_one_shot.size() * sizeof(double)),
            0);
}

// Each call breaks one condition and leaves the others valid, so the status can be traced to its
// cause. The output is preset to 7.0 to reveal any write.
TEST(EcmaBinaural, RefusesBadInputAndWritesNothing) {
  std::vector<double> l(53 * 10, 0.5), r(53 * 10, 0.25);
  std::vector<double> out(53 * 10, 7.0);
  double *o = out.data();
  const std::size_t cap = out.size();
  EXPECT_EQ(pq_ecma_binaural_specific(nullptr, r.data(), 53, 10, o, cap), PQ_ERR_NULL_POINTER);
  EXPECT_EQ(pq_ecma_binaural_specific(l.data(), nullptr, 53, 10, o, cap), PQ_ERR_NULL_POINTER);
  EXPECT_EQ(pq_ecma_binaural_specific(l.data(), r.data(), 53, 10, nullptr, cap),
            PQ_ERR_NULL_POINTER);
  // A stride below 53 would make neighbouring frames overlap.
  EXPECT_EQ(pq_ecma_binaural_specific(l.data(), r.data(), 52, 10, o, cap), PQ_ERR_INVALID_ARGUMENT);
  // 53 * (SIZE_MAX / 50) exceeds SIZE_MAX. The capacity is given as SIZE_MAX so that the size
  // check cannot be what refuses.
  EXPECT_EQ(pq_ecma_binaural_specific(l.data(), r.data(), 53, SIZE_MAX / 50, o, SIZE_MAX),
            PQ_ERR_SIZE_OVERFLOW);
  // Here the 159 output values would fit; it is the extent of the input, stride times frames, that
  // overflows.
  EXPECT_EQ(pq_ecma_binaural_specific(l.data(), r.data(), SIZE_MAX / 2, 3, o, cap),
            PQ_ERR_SIZE_OVERFLOW);
  EXPECT_EQ(pq_ecma_binaural_specific(l.data(), r.data(), 53, 10, o, cap - 1),
            PQ_ERR_OUTPUT_TOO_SMALL);
  r[53 * 9 + 52] = kNaN;  // the last value read
  EXPECT_EQ(pq_ecma_binaural_specific(l.data(), r.data(), 53, 10, o, cap), PQ_ERR_NON_FINITE_INPUT);
  r[53 * 9 + 52] = 0.25;
  l[17] = std::numeric_limits<double>::infinity();
  EXPECT_EQ(pq_ecma_binaural_specific(l.data(), r.data(), 53, 10, o, cap), PQ_ERR_NON_FINITE_INPUT);
  // A negative value is finite but no valid specific value, hence a different status from NaN and
  // infinity.
  l[17] = -1e-300;
  EXPECT_EQ(pq_ecma_binaural_specific(l.data(), r.data(), 53, 10, o, cap), PQ_ERR_INVALID_ARGUMENT);
  // Checked after all the refusals, the late ones included: a bad value in the last band must be
  // found before the first result is written.
  for (const double v : out) EXPECT_EQ(v, 7.0);
  l[17] = -0.0;  // a zero of either sign is a silent band
  EXPECT_EQ(pq_ecma_binaural_specific(l.data(), r.data(), 53, 10, o, cap), PQ_OK);
  EXPECT_DOUBLE_EQ(out[17], 0.25 / std::sqrt(2.0));
  // Zero frames are a valid request and need no output capacity.
  EXPECT_EQ(pq_ecma_binaural_specific(l.data(), r.data(), 53, 0, o, 0), PQ_OK);
}

}  // namespace
