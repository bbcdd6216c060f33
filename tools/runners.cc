#include "runners.h"

#include <algorithm>
#include <functional>
#include <new>
#include <vector>

#include "psyquant.h"
#include "summaries.h"

namespace pq::cli {

namespace {

constexpr std::size_t kRecordValues = PQ_ECMA_TONAL_PLANES * PQ_ECMA_BANDS;  // 265
constexpr std::size_t kOneShotEmitFrames = 4096;

// Frames as a source delivers them: `values` holds `values_per_frame`
// doubles per frame; `patterns` 240 per frame for the time-varying loudness
// and null otherwise.
using FrameHandler =
    std::function<void(const double *values, const double *patterns, std::size_t count)>;

// Where the frames of an analysis come from: the library's streaming
// analyser, or the one-shot call over the collected signal.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  virtual pq_status push(const double *x, std::size_t count, const FrameHandler &handle) = 0;
  virtual pq_status finish(const FrameHandler &handle) = 0;
};

// ---------------------------------------------------------------------------
// The families: their one-shot call and their streaming analyser, in one
// shape. `kValues` doubles per frame in the streaming layout.

struct TimeLoudnessFamily {
  static constexpr std::size_t kValues = 1;
  static constexpr bool kPatterns = true;
  using Analyser = pq_loudness_time_analyser;
  static pq_status create(const pq_stream_settings *s, Analyser **a) {
    return pq_loudness_time_analyser_create(s, a);
  }
  static pq_status push_frames(const Analyser *a, size_t n, size_t *f) {
    return pq_loudness_time_analyser_push_frames(a, n, f);
  }
  static pq_status finish_frames(const Analyser *a, size_t *f) {
    return pq_loudness_time_analyser_finish_frames(a, f);
  }
  static pq_status push(Analyser *a, const double *x, size_t n, double *v, size_t vc, double *p,
                        size_t pc, size_t *f) {
    return pq_loudness_time_analyser_push(a, x, n, v, vc, p, pc, f);
  }
  static pq_status finish(Analyser *a, double *v, size_t vc, double *p, size_t pc, size_t *f) {
    return pq_loudness_time_analyser_finish(a, v, vc, p, pc, f);
  }
  static void destroy(Analyser **a) { pq_loudness_time_analyser_destroy(a); }
  // One shot: values and patterns of all frames.
  static pq_status one_shot(const std::vector<double> &x, int field, std::vector<double> &values,
                            std::vector<double> &patterns, std::size_t &frames) {
    pq_status status = pq_loudness_time_frame_count(x.size(), PQ_SAMPLE_RATE, &frames);
    if (status != PQ_OK) return status;
    values.assign(frames, 0.0);
    patterns.assign(frames * PQ_BARK_POINTS, 0.0);
    return pq_loudness_time(x.data(), x.size(), PQ_SAMPLE_RATE, field, values.data(), values.size(),
                            patterns.data(), patterns.size(), &frames);
  }
};

struct RoughnessDwFamily {
  static constexpr std::size_t kValues = 1;
  static constexpr bool kPatterns = false;
  using Analyser = pq_roughness_dw_analyser;
  static pq_status create(const pq_stream_settings *s, Analyser **a) {
    return pq_roughness_dw_analyser_create(s, a);
  }
  static pq_status push_frames(const Analyser *a, size_t n, size_t *f) {
    return pq_roughness_dw_analyser_push_frames(a, n, f);
  }
  static pq_status finish_frames(const Analyser *a, size_t *f) {
    return pq_roughness_dw_analyser_finish_frames(a, f);
  }
  static pq_status push(Analyser *a, const double *x, size_t n, double *v, size_t vc, double *,
                        size_t, size_t *f) {
    return pq_roughness_dw_analyser_push(a, x, n, v, vc, f);
  }
  static pq_status finish(Analyser *a, double *v, size_t vc, double *, size_t, size_t *f) {
    return pq_roughness_dw_analyser_finish(a, v, vc, f);
  }
  static void destroy(Analyser **a) { pq_roughness_dw_analyser_destroy(a); }
  static pq_status one_shot(const std::vector<double> &x, int, std::vector<double> &values,
                            std::vector<double> &, std::size_t &frames) {
    pq_status status = pq_roughness_frame_count(x.size(), PQ_SAMPLE_RATE, &frames);
    if (status != PQ_OK) return status;
    values.assign(frames, 0.0);
    return pq_roughness_dw(x.data(), x.size(), PQ_SAMPLE_RATE, values.data(), values.size(),
                           &frames);
  }
};

struct TonalityAuresFamily {
  static constexpr std::size_t kValues = 1;
  static constexpr bool kPatterns = false;
  using Analyser = pq_tonality_aures_analyser;
  static pq_status create(const pq_stream_settings *s, Analyser **a) {
    return pq_tonality_aures_analyser_create(s, a);
  }
  static pq_status push_frames(const Analyser *a, size_t n, size_t *f) {
    return pq_tonality_aures_analyser_push_frames(a, n, f);
  }
  static pq_status finish_frames(const Analyser *a, size_t *f) {
    return pq_tonality_aures_analyser_finish_frames(a, f);
  }
  static pq_status push(Analyser *a, const double *x, size_t n, double *v, size_t vc, double *,
                        size_t, size_t *f) {
    return pq_tonality_aures_analyser_push(a, x, n, v, vc, f);
  }
  static pq_status finish(Analyser *a, double *v, size_t vc, double *, size_t, size_t *f) {
    return pq_tonality_aures_analyser_finish(a, v, vc, f);
  }
  static void destroy(Analyser **a) { pq_tonality_aures_analyser_destroy(a); }
  static pq_status one_shot(const std::vector<double> &x, int field, std::vector<double> &values,
                            std::vector<double> &, std::size_t &frames) {
    pq_status status = pq_tonality_frame_count(x.size(), PQ_SAMPLE_RATE, &frames);
    if (status != PQ_OK) return status;
    values.assign(frames, 0.0);
    return pq_tonality_aures(x.data(), x.size(), PQ_SAMPLE_RATE, field, values.data(),
                             values.size(), &frames);
  }
};

struct EcmaTonalFamily {
  static constexpr std::size_t kValues = kRecordValues;
  static constexpr bool kPatterns = false;
  using Analyser = pq_ecma_tonal_analyser;
  static pq_status create(const pq_stream_settings *s, Analyser **a) {
    return pq_ecma_tonal_analyser_create(s, a);
  }
  static pq_status push_frames(const Analyser *a, size_t n, size_t *f) {
    return pq_ecma_tonal_analyser_push_frames(a, n, f);
  }
  static pq_status finish_frames(const Analyser *a, size_t *f) {
    return pq_ecma_tonal_analyser_finish_frames(a, f);
  }
  static pq_status push(Analyser *a, const double *x, size_t n, double *v, size_t vc, double *,
                        size_t, size_t *f) {
    return pq_ecma_tonal_analyser_push(a, x, n, v, vc, f);
  }
  static pq_status finish(Analyser *a, double *v, size_t vc, double *, size_t, size_t *f) {
    return pq_ecma_tonal_analyser_finish(a, v, vc, f);
  }
  static void destroy(Analyser **a) { pq_ecma_tonal_analyser_destroy(a); }
  // One shot: the five planes, plane-major over all frames (not records).
  static pq_status one_shot(const std::vector<double> &x, int field, std::vector<double> &planes,
                            std::vector<double> &, std::size_t &frames) {
    pq_status status = pq_ecma_tonal_frame_count(x.size(), PQ_SAMPLE_RATE, &frames);
    if (status != PQ_OK) return status;
    planes.assign(kRecordValues * frames, 0.0);
    return pq_ecma_tonal_analysis(x.data(), x.size(), PQ_SAMPLE_RATE, field, planes.data(),
                                  planes.size(), &frames);
  }
};

struct EcmaRoughnessFamily {
  static constexpr std::size_t kValues = PQ_ECMA_BANDS;
  static constexpr bool kPatterns = false;
  using Analyser = pq_ecma_roughness_analyser;
  static pq_status create(const pq_stream_settings *s, Analyser **a) {
    return pq_ecma_roughness_analyser_create(s, a);
  }
  static pq_status push_frames(const Analyser *a, size_t n, size_t *f) {
    return pq_ecma_roughness_analyser_push_frames(a, n, f);
  }
  static pq_status finish_frames(const Analyser *a, size_t *f) {
    return pq_ecma_roughness_analyser_finish_frames(a, f);
  }
  static pq_status push(Analyser *a, const double *x, size_t n, double *v, size_t vc, double *,
                        size_t, size_t *f) {
    return pq_ecma_roughness_analyser_push(a, x, n, v, vc, f);
  }
  static pq_status finish(Analyser *a, double *v, size_t vc, double *, size_t, size_t *f) {
    return pq_ecma_roughness_analyser_finish(a, v, vc, f);
  }
  static void destroy(Analyser **a) { pq_ecma_roughness_analyser_destroy(a); }
  static pq_status one_shot(const std::vector<double> &x, int field, std::vector<double> &values,
                            std::vector<double> &, std::size_t &frames) {
    pq_status status = pq_ecma_roughness_frame_count(x.size(), PQ_SAMPLE_RATE, &frames);
    if (status != PQ_OK) return status;
    values.assign(PQ_ECMA_BANDS * frames, 0.0);
    return pq_roughness_ecma(x.data(), x.size(), PQ_SAMPLE_RATE, field, values.data(),
                             values.size(), &frames);
  }
};

// ---------------------------------------------------------------------------
// The two sources.

template <class Family>
class StreamingSource final : public FrameSource {
 public:
  ~StreamingSource() override { Family::destroy(&analyser_); }

  pq_status start(const RunOptions &options) {
    pq_stream_settings settings{};
    settings.sample_rate = PQ_SAMPLE_RATE;
    settings.sound_field = options.sound_field;
    settings.threads = options.threads;
    return Family::create(&settings, &analyser_);
  }

  pq_status push(const double *x, std::size_t count, const FrameHandler &handle) override {
    std::size_t frames = 0;
    const pq_status status = Family::push_frames(analyser_, count, &frames);
    if (status != PQ_OK) return status;
    return deliver(frames, handle, [&](double *v, size_t vc, double *p, size_t pc, size_t *f) {
      return Family::push(analyser_, x, count, v, vc, p, pc, f);
    });
  }

  pq_status finish(const FrameHandler &handle) override {
    std::size_t frames = 0;
    const pq_status status = Family::finish_frames(analyser_, &frames);
    if (status != PQ_OK) return status;
    return deliver(frames, handle, [&](double *v, size_t vc, double *p, size_t pc, size_t *f) {
      return Family::finish(analyser_, v, vc, p, pc, f);
    });
  }

 private:
  template <class Call>
  pq_status deliver(std::size_t frames, const FrameHandler &handle, const Call &call) {
    values_.resize(std::max<std::size_t>(frames * Family::kValues, 1));
    if (Family::kPatterns) patterns_.resize(std::max<std::size_t>(frames * PQ_BARK_POINTS, 1));
    std::size_t written = 0;
    const pq_status status =
        call(values_.data(), values_.size(), Family::kPatterns ? patterns_.data() : nullptr,
             Family::kPatterns ? patterns_.size() : 0, &written);
    if (status != PQ_OK) return status;
    if (written > 0) {
      handle(values_.data(), Family::kPatterns ? patterns_.data() : nullptr, written);
    }
    return PQ_OK;
  }

  typename Family::Analyser *analyser_ = nullptr;
  std::vector<double> values_;
  std::vector<double> patterns_;
};

// Collects the whole signal and calls the one-shot export at the end; the
// frames then come in the streaming layout, a block at a time.
template <class Family>
class OneShotSource final : public FrameSource {
 public:
  explicit OneShotSource(const RunOptions &options)
      : field_(options.sound_field), signal_(*options.whole_signal) {}

  pq_status push(const double *, std::size_t, const FrameHandler &) override { return PQ_OK; }

  pq_status finish(const FrameHandler &handle) override {
    std::vector<double> values;
    std::vector<double> patterns;
    std::size_t frames = 0;
    const pq_status status = Family::one_shot(signal_, field_, values, patterns, frames);
    if (status != PQ_OK) return status;
    std::vector<double> records;
    for (std::size_t first = 0; first < frames; first += kOneShotEmitFrames) {
      const std::size_t count = std::min(kOneShotEmitFrames, frames - first);
      const double *block = values.data() + first * Family::kValues;
      if constexpr (Family::kValues == kRecordValues) {
        // Planes over all frames into one record per frame.
        records.resize(count * kRecordValues);
        for (std::size_t f = 0; f < count; ++f) {
          for (std::size_t plane = 0; plane < PQ_ECMA_TONAL_PLANES; ++plane) {
            const double *from =
                values.data() + plane * PQ_ECMA_BANDS * frames + PQ_ECMA_BANDS * (first + f);
            std::copy(from, from + PQ_ECMA_BANDS,
                      records.data() + kRecordValues * f + PQ_ECMA_BANDS * plane);
          }
        }
        block = records.data();
      }
      handle(block, Family::kPatterns ? patterns.data() + first * PQ_BARK_POINTS : nullptr, count);
    }
    return PQ_OK;
  }

 private:
  int field_;
  const std::vector<double> &signal_;
};

// Which analyses run on the library's streaming analysers. An analysis
// stays on its one-shot call until its analyser is in the library.
template <class Family>
constexpr bool kStreams = true;

constexpr bool kStationaryStreams = true;

template <class Family>
std::unique_ptr<FrameSource> make_source(const RunOptions &options, pq_status &status) {
  status = PQ_OK;
  if constexpr (kStreams<Family>) {
    auto source = std::make_unique<StreamingSource<Family>>();
    status = source->start(options);
    return source;
  } else {
    return std::make_unique<OneShotSource<Family>>(options);
  }
}

// ---------------------------------------------------------------------------
// The runners.

// Frames of `step` samples that the expected signal gives, with one to
// spare; 0 when its length is not known.
std::size_t frames_for(const RunOptions &options, std::size_t step) {
  return options.expected_samples == 0 ? 0 : options.expected_samples / step + 2;
}

class RunnerBase : public MetricRunner {
 public:
  RunnerBase(Analysis analysis, ChannelResults &results, FrameListener *listener)
      : analysis_(analysis), status_(status_of(analysis, results)), listener_(listener) {
    status_.ran = true;
  }

  bool failed() const override { return failed_; }
  std::size_t samples() const override { return samples_; }

 protected:
  void fail(const std::string &message) {
    if (failed_) return;
    failed_ = true;
    status_.error = message;
    if (listener_) listener_->analysis_failed(analysis_);
  }
  void fail_status(pq_status status) { fail(status_message(analysis_, status, samples_)); }
  bool too_short() {
    if (samples_ >= minimum_samples(analysis_)) return false;
    fail(too_short_message(analysis_, samples_));
    return true;
  }

  Analysis analysis_;
  AnalysisStatus &status_;
  FrameListener *listener_;
  bool failed_ = false;
  std::size_t samples_ = 0;
};

// A framed analysis: the source, and what to do with its frames.
class FramedRunnerBase : public RunnerBase {
 public:
  using RunnerBase::RunnerBase;

  void push(const double *x, std::size_t count) override {
    if (failed_) return;
    samples_ += count;
    guarded([&] { return source_->push(x, count, handler()); });
  }

  void finish() override {
    if (failed_ || too_short()) return;
    if (!guarded([&] { return source_->finish(handler()); })) return;
    if (!failed_) summarise();
  }

 protected:
  virtual void take(const double *values, const double *patterns, std::size_t count) = 0;
  virtual void summarise() = 0;

  void set_source(std::unique_ptr<FrameSource> source, pq_status status) {
    source_ = std::move(source);
    if (status != PQ_OK) fail_status(status);
  }

  std::size_t frames_ = 0;  // frames taken so far

 private:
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
    return !failed_;
  }

  std::unique_ptr<FrameSource> source_;
};

class TimeLoudnessRunner final : public FramedRunnerBase {
 public:
  TimeLoudnessRunner(const RunOptions &options, ChannelResults &results, FrameListener *listener)
      : FramedRunnerBase(Analysis::loudness_time, results, listener),
        result_(results.time),
        with_sharpness_(options.with_sharpness),
        percents_(options.percents) {
    const std::size_t frames = frames_for(options, 96);
    result_.loudness_sone.reserve(frames);
    if (with_sharpness_) result_.sharpness_acum.reserve(frames);
    pq_status status = PQ_OK;
    auto source = make_source<TimeLoudnessFamily>(options, status);
    set_source(std::move(source), status);
  }

 private:
  void take(const double *loudness, const double *patterns, std::size_t count) override {
    result_.loudness_sone.insert(result_.loudness_sone.end(), loudness, loudness + count);
    const double *sharpness = nullptr;
    if (with_sharpness_) {
      const std::size_t first = result_.sharpness_acum.size();
      result_.sharpness_acum.resize(first + count);
      for (std::size_t f = 0; f < count; ++f) {
        const pq_status status = pq_sharpness_din(patterns + f * PQ_BARK_POINTS, PQ_BARK_POINTS,
                                                  &result_.sharpness_acum[first + f]);
        if (status != PQ_OK) {
          fail(library_failure("DIN 45692 sharpness of 2 ms frame " + std::to_string(first + f),
                               status));
          return;
        }
      }
      sharpness = result_.sharpness_acum.data() + first;
    }
    if (listener_) listener_->loudness_frames(frames_, loudness, sharpness, patterns, count);
  }

  void summarise() override {
    const MeanAndMaximum summary = mean_and_maximum(result_.loudness_sone);
    result_.maximum_sone = summary.maximum;
    result_.maximum_frame = summary.at_frame;
    result_.n5_sone = exceeded_percent_of_time(result_.loudness_sone, 5.0);
    result_.n10_sone = exceeded_percent_of_time(result_.loudness_sone, 10.0);
    result_.loudness_exceeded = exceeded_percents_of_time(result_.loudness_sone, percents_);
    if (with_sharpness_) {
      result_.mean_sharpness_acum = mean_and_maximum(result_.sharpness_acum).mean;
      result_.sharpness_exceeded = exceeded_percents_of_time(result_.sharpness_acum, percents_);
    }
  }

  TimeLoudnessResult &result_;
  bool with_sharpness_;
  std::vector<double> percents_;
};

class ScalarFramedRunner final : public FramedRunnerBase {
 public:
  ScalarFramedRunner(Analysis analysis, const RunOptions &options, ChannelResults &results,
                     FrameListener *listener)
      : FramedRunnerBase(analysis, results, listener),
        result_(analysis == Analysis::roughness_dw ? results.roughness_dw : results.tonality_aures),
        percents_(options.percents) {
    pq_status status = PQ_OK;
    auto source = analysis == Analysis::roughness_dw
                      ? make_source<RoughnessDwFamily>(options, status)
                      : make_source<TonalityAuresFamily>(options, status);
    set_source(std::move(source), status);
  }

 private:
  void take(const double *values, const double *, std::size_t count) override {
    result_.values.insert(result_.values.end(), values, values + count);
    if (listener_) listener_->framed_values(analysis_, frames_, values, count);
  }

  void summarise() override {
    const MeanAndMaximum summary = mean_and_maximum(result_.values);
    result_.mean = summary.mean;
    result_.maximum = summary.maximum;
    result_.maximum_frame = summary.at_frame;
    result_.exceeded = exceeded_percents_of_time(result_.values, percents_);
  }

  FramedResult &result_;
  std::vector<double> percents_;
};

class EcmaTonalityRunner final : public FramedRunnerBase {
 public:
  EcmaTonalityRunner(const RunOptions &options, ChannelResults &results, FrameListener *listener)
      : FramedRunnerBase(Analysis::tonality_ecma, results, listener),
        result_(results.tonality_ecma),
        percents_(options.percents) {
    result_.tonality_tu.reserve(frames_for(options, 256));
    result_.frequency_hz.reserve(frames_for(options, 256));
    pq_status status = PQ_OK;
    auto source = make_source<EcmaTonalFamily>(options, status);
    set_source(std::move(source), status);
  }

 private:
  void take(const double *records, const double *, std::size_t count) override {
    const std::size_t first = result_.tonality_tu.size();
    append_frame_tonality(records, count, result_.tonality_tu, result_.frequency_hz);
    if (listener_) {
      listener_->ecma_tonality_frames(frames_, records, result_.tonality_tu.data() + first,
                                      result_.frequency_hz.data() + first, count);
    }
  }

  void summarise() override {
    result_.frames = result_.tonality_tu.size();
    result_.representative_tu = ecma_representative_tonality(result_.tonality_tu);
    const MeanAndMaximum summary = mean_and_maximum(result_.tonality_tu);
    result_.maximum_tu = summary.maximum;
    result_.maximum_frame = summary.at_frame;
    result_.maximum_frequency_hz =
        result_.frequency_hz.empty() ? 0.0 : result_.frequency_hz[summary.at_frame];
    result_.exceeded = exceeded_percents_of_time(result_.tonality_tu, percents_);
  }

  EcmaTonalityResult &result_;
  std::vector<double> percents_;
};

class EcmaRoughnessRunner final : public FramedRunnerBase {
 public:
  EcmaRoughnessRunner(const RunOptions &options, ChannelResults &results, FrameListener *listener)
      : FramedRunnerBase(Analysis::roughness_ecma, results, listener),
        result_(results.roughness_ecma),
        percents_(options.percents) {
    pq_status status = PQ_OK;
    auto source = make_source<EcmaRoughnessFamily>(options, status);
    set_source(std::move(source), status);
  }

 private:
  void take(const double *specific, const double *, std::size_t count) override {
    const std::size_t first = result_.roughness_asper.size();
    append_frame_roughness(specific, count, result_.roughness_asper);
    if (listener_) {
      listener_->ecma_roughness_frames(frames_, specific, result_.roughness_asper.data() + first,
                                       count);
    }
  }

  void summarise() override {
    result_.frames = result_.roughness_asper.size();
    result_.representative_asper = ecma_representative_roughness(result_.roughness_asper);
    const MeanAndMaximum summary = mean_and_maximum(result_.roughness_asper);
    result_.maximum_asper = summary.maximum;
    result_.maximum_frame = summary.at_frame;
    result_.exceeded = exceeded_percents_of_time(result_.roughness_asper, percents_);
  }

  EcmaRoughnessResult &result_;
  std::vector<double> percents_;
};

// The stationary loudness of the whole signal, and the sharpness of its
// pattern.
class StationaryRunner final : public RunnerBase {
 public:
  StationaryRunner(const RunOptions &options, ChannelResults &results, FrameListener *listener)
      : RunnerBase(Analysis::loudness_stationary, results, listener),
        result_(results.stationary),
        options_(options) {
    if constexpr (kStationaryStreams) {
      pq_stream_settings settings{};
      settings.sample_rate = PQ_SAMPLE_RATE;
      settings.sound_field = options.sound_field;
      settings.threads = options.threads;
      const pq_status status = pq_loudness_stationary_analyser_create(&settings, &analyser_);
      if (status != PQ_OK) fail_status(status);
    }
  }
  ~StationaryRunner() override {
    if constexpr (kStationaryStreams) pq_loudness_stationary_analyser_destroy(&analyser_);
  }

  void push(const double *x, std::size_t count) override {
    if (failed_) return;
    samples_ += count;
    if constexpr (kStationaryStreams) {
      const pq_status status = pq_loudness_stationary_analyser_push(analyser_, x, count);
      if (status != PQ_OK) fail_status(status);
    }
  }

  void finish() override {
    if (failed_ || too_short()) return;
    result_.specific.assign(PQ_BARK_POINTS, 0.0);
    pq_status status = PQ_OK;
    if constexpr (kStationaryStreams) {
      status = pq_loudness_stationary_analyser_finish(analyser_, &result_.loudness_sone,
                                                      result_.specific.data(), PQ_BARK_POINTS);
    } else {
      const std::vector<double> &signal = *options_.whole_signal;
      status =
          pq_loudness_stationary(signal.data(), signal.size(), PQ_SAMPLE_RATE, options_.sound_field,
                                 &result_.loudness_sone, result_.specific.data(), PQ_BARK_POINTS);
    }
    if (status != PQ_OK) {
      fail_status(status);
      return;
    }
    result_.loudness_level_phon = loudness_level_phon(result_.loudness_sone);
    if (listener_) listener_->stationary_pattern(result_.specific.data());
    if (options_.with_sharpness) {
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
  RunOptions options_;
  pq_loudness_stationary_analyser *analyser_ = nullptr;
};

}  // namespace

bool runs_streaming(Analysis analysis) {
  switch (analysis) {
    case Analysis::loudness_stationary:
      return kStationaryStreams;
    case Analysis::loudness_time:
      return kStreams<TimeLoudnessFamily>;
    case Analysis::roughness_dw:
      return kStreams<RoughnessDwFamily>;
    case Analysis::tonality_aures:
      return kStreams<TonalityAuresFamily>;
    case Analysis::tonality_ecma:
      return kStreams<EcmaTonalFamily>;
    case Analysis::roughness_ecma:
      return kStreams<EcmaRoughnessFamily>;
  }
  return false;
}

std::unique_ptr<MetricRunner> make_runner(Analysis analysis, const RunOptions &options,
                                          ChannelResults &results, FrameListener *listener) {
  switch (analysis) {
    case Analysis::loudness_stationary:
      return std::make_unique<StationaryRunner>(options, results, listener);
    case Analysis::loudness_time:
      return std::make_unique<TimeLoudnessRunner>(options, results, listener);
    case Analysis::roughness_dw:
    case Analysis::tonality_aures:
      return std::make_unique<ScalarFramedRunner>(analysis, options, results, listener);
    case Analysis::tonality_ecma:
      return std::make_unique<EcmaTonalityRunner>(options, results, listener);
    case Analysis::roughness_ecma:
      return std::make_unique<EcmaRoughnessRunner>(options, results, listener);
  }
  return nullptr;
}

}  // namespace pq::cli
