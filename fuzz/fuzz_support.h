// What every fuzz target shares: turning the fuzzer's bytes into arguments
// (signals with hostile sample values, counts, capacities, sample rates and
// sound fields), output buffers with guard zones, and the checks that end
// the run with a report when an invariant does not hold.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

#include "guarded_buffer.h"
#include "psyquant.h"
#include "signals.h"
#include "stream_settings.h"

namespace pq_fuzz {

using pq_reliability::GuardedBuffer;
using pq_reliability::kFramesUnwritten;
using pq_reliability::stream_settings;

[[noreturn]] inline void violated(const char *file, int line, const char *what) {
  std::fprintf(stderr, "invariant violated at %s:%d: %s\n", file, line, what);
  std::fflush(stderr);
  std::abort();
}

#define FUZZ_CHECK(condition) \
  ((condition) ? (void)0 : ::pq_fuzz::violated(__FILE__, __LINE__, #condition))

// Every status the library can return, with its message.
inline void check_status(pq_status status) {
  FUZZ_CHECK(status >= PQ_OK && status <= PQ_ERR_NUMERICAL);
  const char *message = pq_status_string(status);
  FUZZ_CHECK(message != nullptr && std::strcmp(message, "unknown status") != 0);
}

// The status an export must return when its argument checks decide, or
// kComputed when the arguments pass and the outcome depends on the analysis.
constexpr pq_status kComputed = -1;

// Tally of the executions that passed every argument check and so ran the
// analysis, printed when the fuzzer exits: the share of deep executions.
class AnalysisTally {
 public:
  void add(pq_status status) {
    ++runs_;
    if (status == PQ_OK) ++succeeded_;
  }
  ~AnalysisTally() {
    std::fprintf(stderr, "analyses run: %zu, succeeded: %zu, refused by the analysis: %zu\n", runs_,
                 succeeded_, runs_ - succeeded_);
  }

 private:
  std::size_t runs_ = 0, succeeded_ = 0;
};

inline void tally_analysis(pq_status status) {
  static AnalysisTally tally;
  tally.add(status);
}

// Checks an export's status against the prediction of its argument
// checks. When the analysis decides (kComputed), the call either succeeds
// or fails numerically, or with `also_computed` where the analysis has a
// limit of its own.
inline void check_outcome(pq_status status, pq_status expected,
                          pq_status also_computed = PQ_ERR_NUMERICAL) {
  check_status(status);
  if (expected != kComputed) {
    FUZZ_CHECK(status == expected);
    return;
  }
  FUZZ_CHECK(status == PQ_OK || status == PQ_ERR_NUMERICAL || status == also_computed);
  tally_analysis(status);
}

// What the argument checks of a framed export decide: its status (kComputed
// when the analysis decides) and the frame count they leave behind `frames`.
struct Prediction {
  pq_status status;
  std::size_t frames;
};

// Checks the status and frame count of a framed export's call against the
// prediction of its argument checks. When the analysis decides, the call
// either succeeds with the predicted count or fails numerically, leaving
// `frames_after_failure` behind `frames`.
inline void check_framed_outcome(pq_status status, std::size_t frames, const Prediction &expected,
                                 std::size_t frames_after_failure) {
  check_outcome(status, expected.status);
  if (expected.status != kComputed) {
    FUZZ_CHECK(frames == expected.frames);
    return;
  }
  FUZZ_CHECK(frames == (status == PQ_OK ? expected.frames : frames_after_failure));
}

// A signal's frame count function, as each framed export has one.
using FrameCount = pq_status (*)(std::size_t count, int sample_rate, std::size_t *frames);

// The frame count function agrees with an export that leaves `frames`
// unwritten when its checks refuse: wherever the export counted its frames
// (it succeeded, or refused a too-small buffer), the function succeeds
// with the same count; where the function fails, it writes nothing.
inline void check_frame_count(FrameCount count_frames, std::size_t count, int rate,
                              pq_status status, std::size_t frames) {
  std::size_t counted = kFramesUnwritten;
  const pq_status count_status = count_frames(count, rate, &counted);
  check_status(count_status);
  if (status == PQ_OK || status == PQ_ERR_OUTPUT_TOO_SMALL) {
    FUZZ_CHECK(count_status == PQ_OK && counted == frames);
  }
  if (count_status != PQ_OK) FUZZ_CHECK(counted == kFramesUnwritten);
}

// The same for an export that writes 0 frames when its first checks refuse
// (the ECMA-418-2 ones): where both counted frames (`compared`) the counts
// agree, and a failing function writes 0.
inline void check_zeroing_frame_count(FrameCount count_frames, std::size_t count, int rate,
                                      bool compared, std::size_t frames) {
  std::size_t counted = kFramesUnwritten;
  const pq_status count_status = count_frames(count, rate, &counted);
  check_status(count_status);
  if (count_status == PQ_OK && compared) FUZZ_CHECK(counted == frames);
  if (count_status != PQ_OK) FUZZ_CHECK(counted == 0);
}

// Sample values that break careless arithmetic.
inline double hostile_value(FuzzedDataProvider &in) {
  static constexpr double kValues[] = {
      std::numeric_limits<double>::quiet_NaN(),
      -std::numeric_limits<double>::quiet_NaN(),
      std::numeric_limits<double>::infinity(),
      -std::numeric_limits<double>::infinity(),
      DBL_MAX,
      -DBL_MAX,
      1e300,
      -1e300,
      1e154,  // squares to about DBL_MAX / 1.8
      1e10,
      1e5,
      DBL_MIN,
      std::numeric_limits<double>::denorm_min(),
      -std::numeric_limits<double>::denorm_min(),
      1e-300,
      0.0,
      -0.0,
      1.0,
      -1.0,
  };
  const std::size_t choice = in.ConsumeIntegralInRange<std::size_t>(0, std::size(kValues));
  if (choice < std::size(kValues)) return kValues[choice];
  // Any bit pattern at all.
  const std::uint64_t bits = in.ConsumeIntegral<std::uint64_t>();
  double x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

// Peak amplitudes in Pa, from inaudible to far beyond any real sound;
// 20 Pa is a full-scale 120 dB SPL peak.
inline double amplitude(FuzzedDataProvider &in) {
  static constexpr double kAmplitudes[] = {1e-12, 2e-5, 0.02, 1.0, 20.0, 200.0, 2e3, 1e5, 1e10};
  return kAmplitudes[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kAmplitudes) - 1)];
}

// A signal of `count` samples: a base waveform chosen by the fuzzer, then
// a few samples overwritten with hostile values.
inline std::vector<double> make_signal(FuzzedDataProvider &in, std::size_t count) {
  std::vector<double> x(count, 0.0);
  const int shape = in.ConsumeIntegralInRange<int>(0, 6);
  const double a = amplitude(in);
  switch (shape) {
    case 0:  // silence
      break;
    case 1: {  // sine of any frequency up to Nyquist
      const double f = in.ConsumeFloatingPointInRange<double>(0.0, 24000.0);
      for (std::size_t i = 0; i < count; ++i) x[i] = a * std::sin(pq_signals::phase_by_index(f, i));
      break;
    }
    case 2: {  // clipping-level square wave
      const std::size_t half_period = in.ConsumeIntegralInRange<std::size_t>(1, 2400);
      for (std::size_t i = 0; i < count; ++i) x[i] = (i / half_period) % 2 ? -a : a;
      break;
    }
    case 3: {  // white noise
      pq_signals::xorshift64star source(in.ConsumeIntegral<std::uint64_t>() | 1);
      for (std::size_t i = 0; i < count; ++i) x[i] = a * source.symmetric();
      break;
    }
    case 4: {  // impulse train
      const std::size_t period = in.ConsumeIntegralInRange<std::size_t>(1, 9600);
      for (std::size_t i = 0; i < count; i += period) x[i] = a;
      break;
    }
    case 5: {  // a constant offset
      const double v = in.ConsumeBool() ? hostile_value(in) : a;
      for (double &s : x) s = v;
      break;
    }
    default: {  // AM tone: the sound that roughness models react to
      const double fc = in.ConsumeFloatingPointInRange<double>(20.0, 20000.0);
      const double fm = in.ConsumeFloatingPointInRange<double>(0.0, 400.0);
      for (std::size_t i = 0; i < count; ++i) {
        x[i] = pq_signals::am_sample(a, 1.0, fc, fm, pq_signals::time_of_sample(i));
      }
      break;
    }
  }
  const int edits = count == 0 ? 0 : in.ConsumeIntegralInRange<int>(0, 8);
  for (int e = 0; e < edits; ++e) {
    const std::size_t at = in.ConsumeIntegralInRange<std::size_t>(0, count - 1);
    const std::size_t run = in.ConsumeIntegralInRange<std::size_t>(1, 64);
    const double v = hostile_value(in);
    for (std::size_t i = at; i < count && i < at + run; ++i) x[i] = v;
  }
  return x;
}

// A count near the interesting lengths of an export: empty, just below and
// at its shortest, or anywhere up to `longest_fuzzed` (bounded so that
// every execution stays fast).
inline std::size_t signal_length(FuzzedDataProvider &in, std::size_t shortest,
                                 std::size_t longest_fuzzed) {
  switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 0:
      return 0;
    case 1:
      return in.ConsumeIntegralInRange<std::size_t>(0, shortest > 0 ? shortest - 1 : 0);
    case 2:
      return shortest > 0 ? shortest - 1 : 0;
    case 3:
      return shortest;
    default:
      return in.ConsumeIntegralInRange<std::size_t>(shortest, longest_fuzzed);
  }
}

// A count that no export can accept, to pass with a short buffer: every
// export must refuse it before reading a sample.
inline std::size_t absurd_count(FuzzedDataProvider &in, std::size_t first_refused) {
  if (in.ConsumeBool()) return std::numeric_limits<std::size_t>::max();
  return in.ConsumeIntegralInRange<std::size_t>(first_refused,
                                                std::numeric_limits<std::size_t>::max());
}

inline int sample_rate(FuzzedDataProvider &in) {
  if (in.ConsumeIntegralInRange<int>(0, 15) != 0) return PQ_SAMPLE_RATE;
  return in.ConsumeBool() ? 44100 : in.ConsumeIntegral<int>();
}

inline int sound_field(FuzzedDataProvider &in) {
  const int choice = in.ConsumeIntegralInRange<int>(0, 15);
  if (choice < 7) return PQ_FIELD_FREE;
  if (choice < 14) return PQ_FIELD_DIFFUSE;
  return in.ConsumeBool() ? -1 : in.ConsumeIntegral<int>();
}

// A capacity around the one required: a little short, exact, or a little more.
inline std::size_t capacity_near(FuzzedDataProvider &in, std::size_t required) {
  const int delta = in.ConsumeIntegralInRange<int>(-3, 3);
  if (in.ConsumeIntegralInRange<int>(0, 7) == 0) return 0;
  if (delta < 0 && required < static_cast<std::size_t>(-delta)) return 0;
  return required + delta;
}

inline bool is_finite(double x) { return x >= -DBL_MAX && x <= DBL_MAX; }

// First non-finite sample decides; check_signal's rule.
inline bool all_finite(const std::vector<double> &x) {
  for (double v : x) {
    if (!is_finite(v)) return false;
  }
  return true;
}

// The index of the first non-finite sample, or the length when there is none.
inline std::size_t first_non_finite(const std::vector<double> &x) {
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (!is_finite(x[i])) return i;
  }
  return x.size();
}

// On success: the first `written` values are finite and within [low, high];
// the rest of the capacity is untouched; the guards are intact.
inline void check_written(const GuardedBuffer &out, std::size_t written, double low = 0.0,
                          double high = DBL_MAX) {
  FUZZ_CHECK(out.guards_intact());
  FUZZ_CHECK(written <= out.capacity());
  for (std::size_t i = 0; i < written; ++i) {
    FUZZ_CHECK(is_finite(out[i]));
    FUZZ_CHECK(out[i] >= low && out[i] <= high);
  }
  FUZZ_CHECK(out.unwritten_from(written));
}

// Which pointers the fuzzer nulls, one bit each; most inputs null none.
struct NullPointers {
  bool signal = false, output = false, second_output = false, frames = false;
};

inline NullPointers null_pointers(FuzzedDataProvider &in) {
  NullPointers n;
  if (in.ConsumeIntegralInRange<int>(0, 15) != 0) return n;
  const int bits = in.ConsumeIntegralInRange<int>(1, 15);
  n.signal = bits & 1;
  n.output = bits & 2;
  n.second_output = bits & 4;
  n.frames = bits & 8;
  return n;
}

// The draws that every one-shot signal target begins with, in this order:
// the pointers to null, whether the count is absurd, the signal's length
// and samples (an absurd count comes with 16 samples, so that a refusal
// that reads them shows), the count passed, and the sample rate.
// A target takes them apart: const auto &[nulls, absurd, length, count, x,
// rate] = draw_signal(...).
struct SignalDraw {
  NullPointers nulls;
  bool absurd = false;
  std::size_t length = 0;
  std::size_t count = 0;
  std::vector<double> x;
  int rate = 0;
};

inline SignalDraw draw_signal(FuzzedDataProvider &in, std::size_t shortest,
                              std::size_t longest_fuzzed, std::size_t first_refused) {
  SignalDraw d;
  d.nulls = null_pointers(in);
  d.absurd = in.ConsumeIntegralInRange<int>(0, 15) == 0;
  d.length = d.absurd ? 16 : signal_length(in, shortest, longest_fuzzed);
  d.count = d.absurd ? absurd_count(in, first_refused) : d.length;
  d.x = make_signal(in, d.length);
  d.rate = sample_rate(in);
  return d;
}

// The arguments of a one-shot framed export: the signal, one guarded output
// buffer of `allocated` doubles and the frame count, each null where the
// draw says. `allocated` is the capacity passed, unless that is more than
// can be allocated.
struct FramedArguments {
  GuardedBuffer out;
  std::size_t frames = kFramesUnwritten;
  const double *signal;
  double *output;
  std::size_t *frames_arg;

  FramedArguments(const SignalDraw &d, std::size_t allocated)
      : out(allocated),
        signal(d.nulls.signal ? nullptr : d.x.data()),
        output(d.nulls.output ? nullptr : out.data()),
        frames_arg(d.nulls.frames ? nullptr : &frames) {}
  FramedArguments(const FramedArguments &) = delete;
  FramedArguments &operator=(const FramedArguments &) = delete;
};

// The first checks of the ECMA-418-2 one-shot exports, in their order: the
// frame count pointer, the sample rate, the sound field and the output.
// True, with what they decide in `refused`, when one of them refuses.
inline bool ecma_first_checks_refuse(const FramedArguments &args, int rate, int field,
                                     Prediction *refused) {
  if (args.frames_arg == nullptr) {
    *refused = {PQ_ERR_NULL_POINTER, kFramesUnwritten};
  } else if (rate != PQ_SAMPLE_RATE) {
    *refused = {PQ_ERR_INVALID_SAMPLE_RATE, 0};
  } else if (field != PQ_FIELD_FREE && field != PQ_FIELD_DIFFUSE) {
    *refused = {PQ_ERR_INVALID_SOUND_FIELD, 0};
  } else if (args.output == nullptr) {
    *refused = {PQ_ERR_NULL_POINTER, 0};
  } else {
    return false;
  }
  return true;
}

// Their last checks, once the `frames` are counted: the signal pointer,
// then the samples.
inline Prediction ecma_signal_checks(const std::vector<double> &x, const FramedArguments &args,
                                     std::size_t frames) {
  if (args.signal == nullptr) return {PQ_ERR_NULL_POINTER, frames};
  if (!all_finite(x)) return {PQ_ERR_NON_FINITE_INPUT, frames};
  return {kComputed, frames};
}

// The outputs of an export of one loudness and an optional pattern of
// `capacity` values, each null where the draw says.
struct LoudnessOutputs {
  GuardedBuffer loudness;
  GuardedBuffer specific;
  double *loudness_arg;
  double *specific_arg;

  LoudnessOutputs(const NullPointers &nulls, std::size_t capacity)
      : loudness(1),
        specific(capacity),
        loudness_arg(nulls.output ? nullptr : loudness.data()),
        specific_arg(nulls.second_output ? nullptr : specific.data()) {}
  LoudnessOutputs(const LoudnessOutputs &) = delete;
  LoudnessOutputs &operator=(const LoudnessOutputs &) = delete;

  // After the call: no write outside the buffers; a failure wrote nothing,
  // a success the loudness and, where asked, the pattern.
  void check(pq_status status) const {
    FUZZ_CHECK(loudness.guards_intact() && specific.guards_intact());
    if (status != PQ_OK) {
      FUZZ_CHECK(loudness.untouched() && specific.untouched());
      return;
    }
    check_written(loudness, 1);
    check_written(specific, specific_arg ? PQ_BARK_POINTS : 0);
  }
};

// Streams whose push and finish write frames of `values` doubles into one
// buffer. A call gets a buffer of exactly the frames announced; after it
// the guards are intact, and on success it wrote the announced frames,
// which go to the end of `records`.
template <class Analyser>
struct FramedStream {
  using Push = pq_status (*)(Analyser *, const double *, std::size_t, double *, std::size_t,
                             std::size_t *);
  using FinishFrames = pq_status (*)(const Analyser *, std::size_t *);
  using Finish = pq_status (*)(Analyser *, double *, std::size_t, std::size_t *);

  // The outcome of a push: its status, the frames it wrote, and whether
  // its buffer was left untouched.
  struct Pushed {
    pq_status status;
    std::size_t written;
    bool untouched;
  };

  static Pushed push(Push call, Analyser *analyser, const double *samples, std::size_t count,
                     std::size_t announced, std::size_t values, std::vector<double> *records) {
    GuardedBuffer out(values * announced);
    std::size_t written = kFramesUnwritten;
    const pq_status status = call(analyser, samples, count, out.data(), out.capacity(), &written);
    collect(out, status, written, announced, records);
    return {status, written, out.untouched()};
  }

  static pq_status finish(FinishFrames announce, Finish call, Analyser *analyser,
                          std::size_t values, std::vector<double> *records) {
    std::size_t announced = kFramesUnwritten;
    FUZZ_CHECK(announce(analyser, &announced) == PQ_OK);
    GuardedBuffer out(values * announced);
    std::size_t written = kFramesUnwritten;
    const pq_status status = call(analyser, out.data(), out.capacity(), &written);
    collect(out, status, written, announced, records);
    return status;
  }

 private:
  static void collect(const GuardedBuffer &out, pq_status status, std::size_t written,
                      std::size_t announced, std::vector<double> *records) {
    FUZZ_CHECK(out.guards_intact());
    if (status != PQ_OK) return;
    FUZZ_CHECK(written == announced);
    records->insert(records->end(), out.data(), out.data() + out.capacity());
  }
};

}  // namespace pq_fuzz
