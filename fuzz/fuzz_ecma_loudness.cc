// Fuzzes the ECMA-418-2 loudness and binaural exports: pq_ecma_loudness_per_frame,
// pq_ecma_loudness_single_values and pq_ecma_binaural_specific, on frames of
// any values (hostile ones included), strides, counts and capacities, and
// checks the quadratic mean's invariants: between the two ears, symmetric,
// and equal ears giving their value bit for bit.
#include "fuzz_support.h"

using namespace pq_fuzz;

namespace {

constexpr std::size_t kBands = PQ_ECMA_BANDS;
// The single values are taken from this frame on, so a series needs at least 58 frames: 57 is
// still refused as too short. In time, frame 57 lies at 256 * 57 / 48000 = 0.304 s.
constexpr std::size_t kFirstSettledFrame = 57;
// Above kFirstSettledFrame, so that drawn counts fall on both sides of the shortest accepted
// series.
constexpr std::size_t kMostFrames = 80;

// Reads the first kBands values of each frame and skips the gap up to the next stride. A NaN in a
// gap therefore leaves the predicted status unchanged. Zero frames count as finite.
bool frames_finite(const double *v, std::size_t stride, std::size_t frames) {
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::size_t k = 0; k < kBands; ++k) {
      if (!is_finite(v[f * stride + k])) return false;
    }
  }
  return true;
}

// -0.0 passes, since it is not below 0.0. So does NaN, which is why callers test frames_finite
// first.
bool frames_not_negative(const double *v, std::size_t stride, std::size_t frames) {
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::size_t k = 0; k < kBands; ++k) {
      if (v[f * stride + k] < 0.0) return false;
    }
  }
  return true;
}

// True when the argument checks decided the call: it returned the predicted
// status and wrote nothing. Otherwise the call must have succeeded.
bool refused_as_predicted(pq_status status, pq_status expected, const GuardedBuffer &out) {
  check_status(status);
  if (expected != kComputed) {
    FUZZ_CHECK(status == expected);
    FUZZ_CHECK(out.untouched() && out.guards_intact());
    return true;
  }
  FUZZ_CHECK(status == PQ_OK);
  tally_analysis(status);
  return false;
}

// Unlike ==, this tells 0.0 from -0.0 and accepts two NaNs with the same bits.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The values of one ear: the fuzzer's own, flat, or a single band, with a
// few hostile edits.
std::vector<double> ear_values(FuzzedDataProvider &in, std::size_t size) {
  std::vector<double> v(size, 0.0);
  const int shape = in.ConsumeIntegralInRange<int>(0, 2);
  // The range reaches DBL_MAX so that sums and squares inside the exports can overflow although
  // the input is finite.
  const double level = in.ConsumeFloatingPointInRange<double>(0.0, DBL_MAX);
  for (std::size_t i = 0; i < size; ++i) {
    if (shape == 0) v[i] = in.ConsumeFloatingPointInRange<double>(0.0, 1e3);
    if (shape == 1) v[i] = level;
    // The index counts from the start of the vector, not by stride. The level stays in one band of
    // each frame when the stride is a multiple of kBands, and wanders between bands and gaps
    // otherwise.
    if (shape == 2 && i % kBands == 17) v[i] = level;
  }
  // An empty vector gets no edits, because size - 1 would wrap to SIZE_MAX.
  const int edits = size == 0 ? 0 : in.ConsumeIntegralInRange<int>(0, 3);
  for (int e = 0; e < edits; ++e)
    v[in.ConsumeIntegralInRange<std::size_t>(0, size - 1)] = hostile_value(in);
  return v;
}

std::size_t stride_of(FuzzedDataProvider &in) {
  // Half of the eight draws give packed frames and one gives a refused stride, so most runs get
  // past the stride check.
  switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 0:
      return in.ConsumeIntegralInRange<std::size_t>(0, kBands - 1);  // refused
    case 1:
      return in.ConsumeIntegralInRange<std::size_t>(kBands, 400);
    case 2:
    case 3:
      return 5 * kBands;  // the analyser's records
    default:
      return kBands;
  }
}

void fuzz_loudness(const std::vector<double> &ear, const double *ear_arg, std::size_t stride,
                   std::size_t frames, bool absurd, FuzzedDataProvider &in, bool null_output) {
  // This export tests the capacity before the overflow, so an absurd count needs the largest
  // capacity to reach the overflow check. The buffer itself is then empty: the call has to refuse
  // before it writes.
  const std::size_t capacity = absurd ? SIZE_MAX : capacity_near(in, frames);
  GuardedBuffer out(absurd ? 0 : capacity);
  double *out_arg = null_output ? nullptr : out.data();
  pq_status expected = kComputed;
  // The order of these branches is part of what is tested: when several arguments are bad, the
  // first match names the status. The samples come last because an absurd count goes with a vector
  // of a single frame, which frames_finite would overrun.
  if (ear_arg == nullptr || out_arg == nullptr) {
    expected = PQ_ERR_NULL_POINTER;
  } else if (stride < kBands) {
    expected = PQ_ERR_INVALID_ARGUMENT;
  } else if (capacity < frames) {
    expected = PQ_ERR_OUTPUT_TOO_SMALL;
  } else if (absurd) {
    expected = PQ_ERR_SIZE_OVERFLOW;
  } else if (!frames_finite(ear.data(), stride, frames)) {
    expected = PQ_ERR_NON_FINITE_INPUT;
  }
  const pq_status status = pq_ecma_loudness_per_frame(ear_arg, stride, frames, out_arg, capacity);
  // Half a sum of finite values may still overflow to infinity: no failure.
  if (refused_as_predicted(status, expected, out)) return;
  // Negative specific loudness is accepted here, unlike in the binaural export, so the sign of the
  // result is checked only when no input was negative.
  const bool not_negative = frames_not_negative(ear.data(), stride, frames);
  FUZZ_CHECK(out.guards_intact() && out.unwritten_from(frames));
  for (std::size_t f = 0; f < frames; ++f) {
    if (not_negative) FUZZ_CHECK(out[f] >= 0.0);
  }

  if (frames == 0) return;
  pq_ecma_loudness_values values{};
  // The first export's output becomes the second one's input, so a sum that overflowed to infinity
  // also tests the refusal below.
  std::vector<double> series(out.data(), out.data() + frames);
  const pq_status single = pq_ecma_loudness_single_values(series.data(), frames, &values);
  check_status(single);
  // Length is judged before content: 57 frames with an infinity among them still give
  // PQ_ERR_INPUT_TOO_SHORT.
  if (frames <= kFirstSettledFrame) {
    FUZZ_CHECK(single == PQ_ERR_INPUT_TOO_SHORT);
    return;
  }
  // The whole series counts, including the frames before kFirstSettledFrame that the single values
  // leave out.
  bool finite = true;
  for (const double n : series) finite = finite && is_finite(n);
  if (!finite) {
    FUZZ_CHECK(single == PQ_ERR_NON_FINITE_INPUT);
    return;
  }
  FUZZ_CHECK(single == PQ_OK);
  FUZZ_CHECK(values.max_frame >= kFirstSettledFrame && values.max_frame < frames);
  FUZZ_CHECK(same_bits(values.max, series[values.max_frame]));
  // The comparison is exact, so a change in how the export rounds this time shows up here. Frame
  // 60 gives 15360 / 48000 = 0.32 s.
  FUZZ_CHECK(values.max_time_s == 256.0 * static_cast<double>(values.max_frame) / 48000.0);
  FUZZ_CHECK(values.n10 <= values.n5 && values.n5 <= values.max);
  for (std::size_t f = kFirstSettledFrame; f < frames; ++f) {
    FUZZ_CHECK(series[f] <= values.max);
    // Strictly below, so a tie goes to the earliest frame: if frames 60 and 70 share the maximum,
    // max_frame must be 60.
    if (f < values.max_frame) FUZZ_CHECK(series[f] < values.max);
  }
}

void fuzz_binaural(const std::vector<double> &left, const std::vector<double> &right,
                   const NullPointers &nulls, std::size_t stride, std::size_t frames, bool absurd,
                   FuzzedDataProvider &in) {
  // For an absurd count kBands * frames would wrap. Zero will do, since this export tests the
  // overflow before the capacity, the reverse of the loudness export.
  const std::size_t required = absurd ? 0 : kBands * frames;
  const std::size_t capacity = capacity_near(in, required);
  GuardedBuffer out(capacity);
  const double *left_arg = nulls.signal ? nullptr : left.data();
  // The call has one output, so the flag for a second output serves the right ear.
  const double *right_arg = nulls.second_output ? nullptr : right.data();
  double *out_arg = nulls.output ? nullptr : out.data();
  pq_status expected = kComputed;
  if (left_arg == nullptr || right_arg == nullptr || out_arg == nullptr) {
    expected = PQ_ERR_NULL_POINTER;
  } else if (stride < kBands) {
    expected = PQ_ERR_INVALID_ARGUMENT;
  } else if (absurd) {
    expected = PQ_ERR_SIZE_OVERFLOW;
  } else if (capacity < required) {
    expected = PQ_ERR_OUTPUT_TOO_SMALL;
  } else if (!frames_finite(left.data(), stride, frames) ||
             !frames_finite(right.data(), stride, frames)) {
    expected = PQ_ERR_NON_FINITE_INPUT;
  } else if (!frames_not_negative(left.data(), stride, frames) ||
             !frames_not_negative(right.data(), stride, frames)) {
    expected = PQ_ERR_INVALID_ARGUMENT;
  }
  const pq_status status =
      pq_ecma_binaural_specific(left_arg, right_arg, stride, frames, out_arg, capacity);
  if (refused_as_predicted(status, expected, out)) return;
  check_written(out, required);
  // With no frames the vectors below would be empty and their data() could be null, which the
  // export refuses as a null pointer.
  if (required == 0) return;
  std::vector<double> swapped(required), equal(required);
  FUZZ_CHECK(pq_ecma_binaural_specific(right_arg, left_arg, stride, frames, swapped.data(),
                                       required) == PQ_OK);
  FUZZ_CHECK(pq_ecma_binaural_specific(left_arg, left_arg, stride, frames, equal.data(),
                                       required) == PQ_OK);
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::size_t k = 0; k < kBands; ++k) {
      const double l = left[f * stride + k], r = right[f * stride + k];
      const double b = out[kBands * f + k];
      // For ears of 1 and 7 the quadratic mean is sqrt((1 + 49) / 2) = 5. The bounds must hold for
      // huge values too, where plain squaring would overflow to infinity and break the upper one.
      FUZZ_CHECK(b >= std::fmin(l, r) && b <= std::fmax(l, r));
      FUZZ_CHECK(same_bits(b, swapped[kBands * f + k]));
      // Compared with ==, so a value of -0.0 may come back as 0.0.
      FUZZ_CHECK(equal[kBands * f + k] == l);
    }
  }
}

}  // namespace

// Draws one stride and one frame count for both exports. The left ear alone feeds the loudness
// check, then both ears feed the binaural one. The order of the draws fixes what a saved input
// means.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const NullPointers nulls = null_pointers(in);
  const std::size_t stride = stride_of(in);
  // The stride test comes first because the absurd count divides by the stride, which may be 0.
  const bool absurd = stride >= kBands && in.ConsumeIntegralInRange<int>(0, 15) == 0;
  // Absurd counts are those whose last frame lies beyond SIZE_MAX.
  const std::size_t frames =
      absurd ? in.ConsumeIntegralInRange<std::size_t>(SIZE_MAX / stride + 2, SIZE_MAX)
             : in.ConsumeIntegralInRange<std::size_t>(0, kMostFrames);
  // The last frame needs its bands but no gap after it: 3 frames at stride 400 take 2 * 400 +
  // kBands values. Zero or absurd counts still get one frame, so the ear pointers are null only
  // when a flag says so.
  const std::size_t values =
      absurd || frames == 0 ? kBands : (frames - 1) * std::max(stride, kBands) + kBands;
  const std::vector<double> left = ear_values(in, values);
  const std::vector<double> right = ear_values(in, values);
  fuzz_loudness(left, nulls.signal ? nullptr : left.data(), stride, frames, absurd, in,
                nulls.output);
  fuzz_binaural(left, right, nulls, stride, frames, absurd, in);
  return 0;
}
