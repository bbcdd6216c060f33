/*
 * Turns chunks of 48 kHz pressure into the series and single values of one analysis per runner.
 * For the framed analyses, a table of library calls parametrises a streaming source, which sizes
 * its arrays, makes the call and gives the frames written to a handler. The framed runner base
 * supplies that handler, and its derived runners store the frames in the caller's results and pass
 * them to the listener. The stationary loudness calls the library directly, since it has only one
 * pattern, at the end. A failure, whether at creation or later, latches: the first message stays
 * in the status, and further pushes and the finish do nothing.
 */
#include "runners.h"

#include <algorithm>
#include <functional>
#include <new>
#include <type_traits>
#include <vector>

#include "psyquant.h"
#include "summaries.h"

namespace pq::cli {

namespace {

// Frames as an analyser delivers them: `values` holds `values_per_frame`
// doubles per frame; `patterns` 240 per frame for the time-varying loudness
// and null otherwise.
using FrameHandler =
    std::function<void(const double *values, const double *patterns, std::size_t count)>;

// The frames of an analysis: its streaming analyser, fed and finished.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // The handler runs inside the call, and not at all when the chunk completes no frame. Its
  // pointers lead into arrays that the next call overwrites, so a handler must copy what it wants
  // to keep.
  virtual pq_status push(const double *x, std::size_t count, const FrameHandler &handle) = 0;
  virtual pq_status finish(const FrameHandler &handle) = 0;
};

// ---------------------------------------------------------------------------
// The library's streaming analysers of frames, each as the table of its
// calls. Their push and finish write `values_per_frame` doubles per frame;
// those of the time-varying loudness write besides a 240-value pattern per
// frame into a second array.

template <class Analyser>
using ValuesPush = pq_status (*)(Analyser *, const double *, size_t, double *, size_t, size_t *);
template <class Analyser>
using ValuesFinish = pq_status (*)(Analyser *, double *, size_t, size_t *);
template <class Analyser>
using PatternsPush = pq_status (*)(Analyser *, const double *, size_t, double *, size_t, double *,
                                   size_t, size_t *);
template <class Analyser>
using PatternsFinish = pq_status (*)(Analyser *, double *, size_t, double *, size_t, size_t *);

// `kWithPatterns` picks the signatures of `push` and `finish` at compile time, so a table that
// names a call of the wrong kind does not compile.
template <class AnalyserType, bool kWithPatterns>
struct AnalyserCalls {
  using Analyser = AnalyserType;
  static constexpr bool kPatterns = kWithPatterns;
  pq_status (*create)(const pq_stream_settings *, Analyser **);
  // Tells how many frames a push of that many samples will give. It is asked before the push
  // itself, because the caller has to provide arrays that are large enough.
  pq_status (*push_frames)(const Analyser *, size_t, size_t *);
  pq_status (*finish_frames)(const Analyser *, size_t *);
  std::conditional_t<kPatterns, PatternsPush<Analyser>, ValuesPush<Analyser>> push;
  std::conditional_t<kPatterns, PatternsFinish<Analyser>, ValuesFinish<Analyser>> finish;
  // Takes the address of the pointer, as `create` does, not the pointer itself.
  pq_status (*destroy)(Analyser **);
  std::size_t values_per_frame;
};

// Per frame the total loudness (and the pattern, in the second array).
constexpr AnalyserCalls<pq_loudness_time_analyser, true> kLoudnessTimeCalls = {
    pq_loudness_time_analyser_create,
    pq_loudness_time_analyser_push_frames,
    pq_loudness_time_analyser_finish_frames,
    pq_loudness_time_analyser_push,
    pq_loudness_time_analyser_finish,
    pq_loudness_time_analyser_destroy,
    1};
// One value per frame.
constexpr AnalyserCalls<pq_roughness_dw_analyser, false> kRoughnessDwCalls = {
    pq_roughness_dw_analyser_create,
    pq_roughness_dw_analyser_push_frames,
    pq_roughness_dw_analyser_finish_frames,
    pq_roughness_dw_analyser_push,
    pq_roughness_dw_analyser_finish,
    pq_roughness_dw_analyser_destroy,
    1};
// One value per frame.
constexpr AnalyserCalls<pq_tonality_aures_analyser, false> kTonalityAuresCalls = {
    pq_tonality_aures_analyser_create,
    pq_tonality_aures_analyser_push_frames,
    pq_tonality_aures_analyser_finish_frames,
    pq_tonality_aures_analyser_push,
    pq_tonality_aures_analyser_finish,
    pq_tonality_aures_analyser_destroy,
    1};
// One record per frame: the five planes of 53 bands.
constexpr std::size_t kRecordValues = PQ_ECMA_TONAL_PLANES * PQ_ECMA_BANDS;
// A record is 5 * 53 = 265 doubles, so a push that gives 4 frames needs room for 1060 values.
constexpr AnalyserCalls<pq_ecma_tonal_analyser, false> kEcmaTonalCalls = {
    pq_ecma_tonal_analyser_create,
    pq_ecma_tonal_analyser_push_frames,
    pq_ecma_tonal_analyser_finish_frames,
    pq_ecma_tonal_analyser_push,
    pq_ecma_tonal_analyser_finish,
    pq_ecma_tonal_analyser_destroy,
    kRecordValues};
// The 53 specific values of each frame.
constexpr AnalyserCalls<pq_ecma_roughness_analyser, false> kEcmaRoughnessCalls = {
    pq_ecma_roughness_analyser_create,
    pq_ecma_roughness_analyser_push_frames,
    pq_ecma_roughness_analyser_finish_frames,
    pq_ecma_roughness_analyser_push,
    pq_ecma_roughness_analyser_finish,
    pq_ecma_roughness_analyser_destroy,
    PQ_ECMA_BANDS};

// The settings of every analyser of a run: 48 kHz, the sound field, the
// worker threads.
pq_stream_settings stream_settings(const RunOptions &options) {
  // Value-initialised, so that a field not set below does not reach the library with an
  // indeterminate value.
  pq_stream_settings settings{};
  settings.sample_rate = PQ_SAMPLE_RATE;
  settings.sound_field = options.sound_field;
  settings.threads = options.threads;
  return settings;
}

// The frames of the analyser whose calls are `Calls`.
template <const auto &Calls>
class StreamingSource final : public FrameSource {
 public:
  // Also runs when `start` failed; the library then gets the address of a pointer that is still
  // null unless `create` set it.
  ~StreamingSource() override { Calls.destroy(&analyser_); }

  // Separate from the constructor, which could not return the status. It must succeed before
  // `push` or `finish` is used, as both hand `analyser_` straight to the library.
  pq_status start(const RunOptions &options) {
    const pq_stream_settings settings = stream_settings(options);
    return Calls.create(&settings, &analyser_);
  }

  // Asks for the frame count first, then makes the real call with arrays of that size. If the
  // question fails, the samples are not fed.
  pq_status push(const double *x, std::size_t count, const FrameHandler &handle) override {
    std::size_t frames = 0;
    const pq_status status = Calls.push_frames(analyser_, count, &frames);
    if (status != PQ_OK) return status;
    return deliver(frames, handle, Calls.push, x, count);
  }

  // The same two steps as in `push`, for the frames that only the end of the signal completes;
  // there are no samples to pass on.
  pq_status finish(const FrameHandler &handle) override {
    std::size_t frames = 0;
    const pq_status status = Calls.finish_frames(analyser_, &frames);
    if (status != PQ_OK) return status;
    return deliver(frames, handle, Calls.finish);
  }

 private:
  // `Calls` is a reference to a constant, so its type has to lose the reference and the const
  // before its members can be named.
  static constexpr bool kPatterns = std::remove_cvref_t<decltype(Calls)>::kPatterns;

  // Sizes the arrays for `frames`, makes the call with `input` (the
  // samples of a push, nothing for the finish) and hands on what it wrote.
  template <class Call, class... Input>
  pq_status deliver(std::size_t frames, const FrameHandler &handle, Call call, Input... input) {
    // Keeps at least one element, because `data()` of an empty vector may be null: 0 frames give a
    // size of 1, 3 frames of 53 values give 159. The vector keeps its capacity, so later calls of
    // similar size do not allocate again.
    values_.resize(std::max<std::size_t>(frames * Calls.values_per_frame, 1));
    std::size_t written = 0;
    pq_status status = PQ_OK;
    // The branch not taken is never instantiated. That is required here, since the two kinds of
    // call take different numbers of arguments.
    if constexpr (kPatterns) {
      patterns_.resize(std::max<std::size_t>(frames * PQ_BARK_POINTS, 1));
      // `input...` expands to the samples and their count for a push and to nothing for the
      // finish, which matches the two signatures.
      status = call(analyser_, input..., values_.data(), values_.size(), patterns_.data(),
                    patterns_.size(), &written);
    } else {
      status = call(analyser_, input..., values_.data(), values_.size(), &written);
    }
    if (status != PQ_OK) return status;
    // The count handed on is what the library reports as written, not the forecast in `frames`.
    // After a failed call nothing is handed on, even if the arrays were partly filled.
    if (written > 0) handle(values_.data(), kPatterns ? patterns_.data() : nullptr, written);
    return PQ_OK;
  }

  typename std::remove_cvref_t<decltype(Calls)>::Analyser *analyser_ = nullptr;
  // Scratch space reused from call to call, not a store of the series; the runners keep their own
  // copies.
  std::vector<double> values_;
  std::vector<double> patterns_;
};

// Returns the source even when creation failed, so the caller has to look at `status` before using
// it.
template <const auto &Calls>
std::unique_ptr<FrameSource> start_source(const RunOptions &options, pq_status &status) {
  auto source = std::make_unique<StreamingSource<Calls>>();
  status = source->start(options);
  return source;
}

// ---------------------------------------------------------------------------
// The runners.

// Frames of the analysis that the expected signal gives, with one to
// spare; 0 when its length is not known.
std::size_t frames_for(const RunOptions &options, Analysis analysis) {
  // Used only to reserve capacity, so a wrong forecast costs memory or a reallocation but never a
  // frame. With a step of 96 samples, 480000 expected samples give 5000 + 2 = 5002.
  return options.expected_samples == 0
             ? 0
             : options.expected_samples / frame_step_samples(analysis) + 2;
}

// The bookkeeping that the runners share. What is needed of the options is copied, so they may go
// away after construction, whereas the status is a reference into the caller's results.
class RunnerBase : public MetricRunner {
 public:
  RunnerBase(Analysis analysis, const RunOptions &options, ChannelResults &results,
             FrameListener *listener)
      : analysis_(analysis),
        status_(status_of(analysis, results)),
        listener_(listener),
        with_sharpness_(options.with_sharpness),
        percents_(options.percents) {
    // Set on construction, so an analysis whose analyser cannot be created still counts as run,
    // with the reason in `error`.
    status_.ran = true;
  }

  bool failed() const override { return failed_; }
  std::size_t samples() const override { return samples_; }

 protected:
  // Only the first failure is recorded. Later ones return at once, so the original cause is not
  // overwritten and the listener is told a single time.
  void fail(const std::string &message) {
    if (failed_) return;
    failed_ = true;
    status_.error = message;
    if (listener_) listener_->analysis_failed(analysis_);
  }
  void fail_status(pq_status status) { fail(status_message(analysis_, status, samples_)); }
  // Records the failure as well as reporting it, so the caller only has to return. A signal of
  // exactly the minimum length passes.
  bool too_short() {
    if (samples_ >= minimum_samples(analysis_)) return false;
    fail(too_short_message(analysis_, samples_));
    return true;
  }

  Analysis analysis_;
  AnalysisStatus &status_;
  FrameListener *listener_;
  const bool with_sharpness_;           // of the loudness patterns
  const std::vector<double> percents_;  // of the time, for the exceeded values
  bool failed_ = false;
  std::size_t samples_ = 0;
};

// A framed analysis: the source, and what to do with its frames.
class FramedRunnerBase : public RunnerBase {
 public:
  using RunnerBase::RunnerBase;

  void push(const double *x, std::size_t count) override {
    if (failed_) return;
    // Counted before the library sees the chunk, so a failure message includes the samples of the
    // chunk that failed.
    samples_ += count;
    // The return value is not needed here: a failure is already latched in `failed_`, which the
    // next call tests.
    guarded([&] { return source_->push(x, count, handler()); });
  }

  void finish() override {
    // The length is tested before the library's finish, so a signal that is too short gets the
    // message about its length and not a library status.
    if (failed_ || too_short()) return;
    if (!guarded([&] { return source_->finish(handler()); })) return;
    if (!failed_) summarise();
  }

 protected:
  // Called with at least one frame while `frames_` still holds the index of the first of them.
  // `patterns` is null unless the source delivers patterns. An implementation reports trouble
  // through `fail`, as it has no return value.
  virtual void take(const double *values, const double *patterns, std::size_t count) = 0;
  // Called only after a finish without failure, when the series are complete.
  virtual void summarise() = 0;

  // Called from the derived constructors. A source that did not start is kept too, but the latched
  // failure stops `push` and `finish` from reaching it.
  void set_source(std::unique_ptr<FrameSource> source, pq_status status) {
    source_ = std::move(source);
    if (status != PQ_OK) fail_status(status);
  }

  std::size_t frames_ = 0;  // frames taken so far

 private:
  // Binds the source to `take` of the derived runner. The count advances after `take`, so batches
  // of 10 and 5 frames arrive with `frames_` at 0 and then at 10. The lambda holds `this`, which
  // is sound because the source uses it only during the call.
  FrameHandler handler() {
    return [this](const double *values, const double *patterns, std::size_t count) {
      if (failed_) return;
      take(values, patterns, count);
      frames_ += count;
    };
  }
  // Runs a call of the source; false after a failure.
  template <class Call>
  bool guarded(const Call &call) {
    // Growing the arrays or the series may throw `std::bad_alloc`, which becomes an ordinary
    // failure of this one analysis. Other exceptions pass through.
    try {
      const pq_status status = call();
      if (status != PQ_OK) {
        fail_status(status);
        return false;
      }
    } catch (const std::bad_alloc &) {
      fail(std::string(analysis_title(analysis_)) + " failed: out of memory");
      return false;
    }
    // The library may return PQ_OK although `take` failed inside the handler, so the status alone
    // does not decide.
    return !failed_;
  }

  std::unique_ptr<FrameSource> source_;
};

// Stores one loudness and, on request, one sharpness per frame. The patterns are not kept: each
// serves the sharpness and the listener and is then overwritten.
class TimeLoudnessRunner final : public FramedRunnerBase {
 public:
  TimeLoudnessRunner(const RunOptions &options, ChannelResults &results, FrameListener *listener)
      : FramedRunnerBase(Analysis::loudness_time, options, results, listener),
        result_(results.time) {
    const std::size_t frames = frames_for(options, Analysis::loudness_time);
    result_.loudness_sone.reserve(frames);
    if (with_sharpness_) result_.sharpness_acum.reserve(frames);
    pq_status status = PQ_OK;
    // A statement of its own, so that `status` is written before it is passed on; as arguments of
    // a single call the two would have no fixed order.
    auto source = start_source<kLoudnessTimeCalls>(options, status);
    set_source(std::move(source), status);
  }

 private:
  void take(const double *loudness, const double *patterns, std::size_t count) override {
    result_.loudness_sone.insert(result_.loudness_sone.end(), loudness, loudness + count);
    const double *sharpness = nullptr;
    if (with_sharpness_) {
      const std::size_t first = result_.sharpness_acum.size();
      result_.sharpness_acum.resize(first + count);
      // The pattern of frame `f` in this batch begins at f * 240, so that of the third frame at
      // 480.
      for (std::size_t f = 0; f < count; ++f) {
        const pq_status status = pq_sharpness_din(patterns + f * PQ_BARK_POINTS, PQ_BARK_POINTS,
                                                  &result_.sharpness_acum[first + f]);
        // The listener does not get this batch but is told of the failure. The message gives the
        // frame's index in the whole signal, not in the batch.
        if (status != PQ_OK) {
          fail(library_failure("DIN 45692 sharpness of 2 ms frame " + std::to_string(first + f),
                               status));
          return;
        }
      }
      // Taken after the resize, which may have moved the array.
      sharpness = result_.sharpness_acum.data() + first;
    }
    if (listener_) listener_->loudness_frames(frames_, loudness, sharpness, patterns, count);
  }

  void summarise() override {
    const MeanAndMaximum summary = mean_and_maximum(result_.loudness_sone);
    result_.maximum_sone = summary.maximum;
    result_.maximum_frame = summary.at_frame;
    // The 5 and 10 percent values are formed in every case; the percentages asked for come in
    // addition, in a list of their own.
    result_.n5_sone = exceeded_percent_of_time(result_.loudness_sone, 5.0);
    result_.n10_sone = exceeded_percent_of_time(result_.loudness_sone, 10.0);
    result_.loudness_exceeded = exceeded_percents_of_time(result_.loudness_sone, percents_);
    if (with_sharpness_) {
      result_.mean_sharpness_acum = mean_and_maximum(result_.sharpness_acum).mean;
      result_.sharpness_exceeded = exceeded_percents_of_time(result_.sharpness_acum, percents_);
    }
  }

  TimeLoudnessResult &result_;
};

// The four framed metrics: one value per frame, its series and its single
// values.
class FramedSeriesRunner final : public FramedRunnerBase {
 public:
  FramedSeriesRunner(Analysis analysis, const RunOptions &options, ChannelResults &results,
                     FrameListener *listener)
      : FramedRunnerBase(analysis, options, results, listener),
        result_(results.*framed_metric(analysis)->result) {
    result_.values.reserve(frames_for(options, analysis));
    // The other analyses leave the frequency series empty, and `summarise` relies on that.
    if (analysis == Analysis::tonality_ecma) {
      result_.frequency_hz.reserve(frames_for(options, analysis));
    }
    pq_status status = PQ_OK;
    auto source = start_framed_source(options, status);
    set_source(std::move(source), status);
  }

 private:
  // The table is a template argument, so a value known only at run time has to select among
  // instantiations. The default stands for the ECMA-418-2 roughness.
  std::unique_ptr<FrameSource> start_framed_source(const RunOptions &options, pq_status &status) {
    switch (analysis_) {
      case Analysis::roughness_dw:
        return start_source<kRoughnessDwCalls>(options, status);
      case Analysis::tonality_aures:
        return start_source<kTonalityAuresCalls>(options, status);
      case Analysis::tonality_ecma:
        return start_source<kEcmaTonalCalls>(options, status);
      default:
        return start_source<kEcmaRoughnessCalls>(options, status);
    }
  }

  // The analysers of Daniel and Weber roughness and Aures tonality give the
  // frame's value; those of ECMA-418-2 its specific values, of which the
  // library forms the value of the frame.
  void take(const double *frames, const double *, std::size_t count) override {
    // The length before appending marks where this batch begins. The listener's pointers are
    // formed from it only after the append, which may move the array.
    const std::size_t first = result_.values.size();
    switch (analysis_) {
      case Analysis::tonality_ecma:
        append_frame_tonality(frames, count, result_.values, result_.frequency_hz);
        if (listener_) {
          listener_->ecma_tonality_frames(frames_, frames, result_.values.data() + first,
                                          result_.frequency_hz.data() + first, count);
        }
        return;
      case Analysis::roughness_ecma:
        append_frame_roughness(frames, count, result_.values);
        if (listener_) {
          listener_->ecma_roughness_frames(frames_, frames, result_.values.data() + first, count);
        }
        return;
      default:
        result_.values.insert(result_.values.end(), frames, frames + count);
        if (listener_) listener_->framed_values(analysis_, frames_, frames, count);
    }
  }

  void summarise() override {
    const MeanAndMaximum summary = mean_and_maximum(result_.values);
    // For the two ECMA-418-2 metrics the library's own rule gives the representative value; for
    // the others it is the plain mean over the frames.
    switch (analysis_) {
      case Analysis::tonality_ecma:
        result_.representative = ecma_representative_tonality(result_.values);
        break;
      case Analysis::roughness_ecma:
        result_.representative = ecma_representative_roughness(result_.values);
        break;
      default:
        result_.representative = summary.mean;
    }
    result_.maximum = summary.maximum;
    result_.maximum_frame = summary.at_frame;
    // The tonal frequency of the frame with the maximum, which works because both series have one
    // entry per frame. It is 0 for analyses without a frequency series.
    result_.maximum_frequency_hz =
        result_.frequency_hz.empty() ? 0.0 : result_.frequency_hz[summary.at_frame];
    result_.exceeded = exceeded_percents_of_time(result_.values, percents_);
  }

  FramedResult &result_;
};

// The stationary loudness of the whole signal, and the sharpness of its
// pattern.
class StationaryRunner final : public RunnerBase {
 public:
  StationaryRunner(const RunOptions &options, ChannelResults &results, FrameListener *listener)
      : RunnerBase(Analysis::loudness_stationary, options, results, listener),
        result_(results.stationary) {
    const pq_stream_settings settings = stream_settings(options);
    const pq_status status = pq_loudness_stationary_analyser_create(&settings, &analyser_);
    if (status != PQ_OK) fail_status(status);
  }
  ~StationaryRunner() override { pq_loudness_stationary_analyser_destroy(&analyser_); }

  // Gives no frames: the library gathers the signal until the finish, so the listener hears
  // nothing before then except a failure.
  void push(const double *x, std::size_t count) override {
    if (failed_) return;
    samples_ += count;
    const pq_status status = pq_loudness_stationary_analyser_push(analyser_, x, count);
    if (status != PQ_OK) fail_status(status);
  }

  void finish() override {
    if (failed_ || too_short()) return;
    // Gives the library its 240 places to write to; the vector must have this size before `data()`
    // is passed.
    result_.specific.assign(PQ_BARK_POINTS, 0.0);
    const pq_status status = pq_loudness_stationary_analyser_finish(
        analyser_, &result_.loudness_sone, result_.specific.data(), PQ_BARK_POINTS);
    if (status != PQ_OK) {
      fail_status(status);
      return;
    }
    result_.loudness_level_phon = loudness_level_phon(result_.loudness_sone);
    // Sent before the sharpness is computed. If that fails, the listener gets the pattern first
    // and then the notice of failure.
    if (listener_) listener_->stationary_pattern(result_.specific.data());
    if (with_sharpness_) {
      // A local variable, so that a failed call leaves the sharpness in the results untouched.
      double sharpness = 0.0;
      const pq_status sharpness_status =
          pq_sharpness_din(result_.specific.data(), PQ_BARK_POINTS, &sharpness);
      if (sharpness_status != PQ_OK) {
        fail(library_failure("DIN 45692 sharpness", sharpness_status));
        return;
      }
      result_.sharpness_acum = sharpness;
    }
  }

 private:
  StationaryLoudnessResult &result_;
  pq_loudness_stationary_analyser *analyser_ = nullptr;
};

}  // namespace

std::unique_ptr<MetricRunner> make_runner(Analysis analysis, const RunOptions &options,
                                          ChannelResults &results, FrameListener *listener) {
  // A runner can come back already failed, when its analyser could not be created, so callers
  // should test `failed()` and not only the pointer.
  switch (analysis) {
    case Analysis::loudness_stationary:
      return std::make_unique<StationaryRunner>(options, results, listener);
    case Analysis::loudness_time:
      return std::make_unique<TimeLoudnessRunner>(options, results, listener);
    case Analysis::roughness_dw:
    case Analysis::tonality_aures:
    case Analysis::tonality_ecma:
    case Analysis::roughness_ecma:
      return std::make_unique<FramedSeriesRunner>(analysis, options, results, listener);
  }
  // Reached only by a value outside the enumerators listed above.
  return nullptr;
}

}  // namespace pq::cli
