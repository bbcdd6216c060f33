// The ECMA-418-2 tonality analyser: the analyser shell over the engine.
#include <cstdint>

#include "core/analyser_shell.h"
#include "ecma418/tonal_engine.h"

struct pq_ecma_tonal_analyser : pq::analyser_state {
  pq::owned_tonal_engine engine;
};

namespace {

constexpr std::size_t kRecordValues = pq::kEcmaTonalValuesPerFrame;

// Records of 265 doubles: plane p of the n-th frame at 265 * n + 53 * p.
pq::ecma_tonal_frame_sink record_sink(double *records) {
  return {records, kRecordValues, pq::kEcmaBands};
}

// The frames the engine wrote since `before`, or PQ_ERR_NUMERICAL when one
// of their values is not finite.
pq_status written_since(const pq::ecma_tonal_engine &engine, std::uint64_t before,
                        std::size_t *written) {
  if (engine.output_non_finite) return PQ_ERR_NUMERICAL;
  *written = static_cast<std::size_t>(engine.frames_written - before);
  return PQ_OK;
}

struct tonal_engine_traits {
  using Analyser = pq_ecma_tonal_analyser;
  using Output = pq::frame_buffer<kRecordValues>;
  static constexpr pq::sound_field_use kField = pq::sound_field_use::checked;

  static pq_status create(Analyser &a, const pq_stream_settings &settings) {
    return pq::ecma_tonal_engine_create(a.engine, settings);
  }
  static pq::memory_figures memory(const pq_stream_settings &settings) {
    return pq::ecma_tonal_engine_memory(settings);
  }
  static void reset(Analyser &a) { pq::ecma_tonal_engine_reset(*a.engine); }
  static std::uint64_t push_frames(const Analyser &a, std::size_t count) {
    return pq::ecma_tonal_engine_push_frames(*a.engine, count);
  }
  static std::uint64_t finish_frames(const Analyser &a) {
    return pq::ecma_tonal_engine_finish_frames(*a.engine);
  }
  static bool long_enough(const Analyser &a) {
    return a.engine->input_count >= pq::kEcmaTonalMinSamples;
  }
  static pq_status push(Analyser &a, const double *samples, std::size_t count, const Output &out,
                        std::size_t *written) {
    const std::uint64_t before = a.engine->frames_written;
    const pq_status status =
        pq::ecma_tonal_engine_push(*a.engine, samples, count, record_sink(out.values));
    if (status != PQ_OK) return status;
    return written_since(*a.engine, before, written);
  }
  static pq_status finish(Analyser &a, const Output &out, std::size_t *written) {
    const std::uint64_t before = a.engine->frames_written;
    const pq_status status = pq::ecma_tonal_engine_finish(*a.engine, record_sink(out.values));
    if (status != PQ_OK) return status;
    return written_since(*a.engine, before, written);
  }
};

using shell = pq::analyser_shell<tonal_engine_traits>;

}  // namespace

pq_status pq_ecma_tonal_analyser_create(const pq_stream_settings *settings,
                                        pq_ecma_tonal_analyser **analyser) {
  return shell::create(settings, analyser);
}

pq_status pq_ecma_tonal_analyser_memory(const pq_stream_settings *settings, size_t *held,
                                        size_t *peak) {
  return shell::memory(settings, held, peak);
}

pq_status pq_ecma_tonal_analyser_push_frames(const pq_ecma_tonal_analyser *analyser, size_t count,
                                             size_t *frames) {
  return shell::push_frames(analyser, count, frames);
}

pq_status pq_ecma_tonal_analyser_finish_frames(const pq_ecma_tonal_analyser *analyser,
                                               size_t *frames) {
  return shell::finish_frames(analyser, frames);
}

pq_status pq_ecma_tonal_analyser_push(pq_ecma_tonal_analyser *analyser, const double *samples,
                                      size_t count, double *records, size_t records_capacity,
                                      size_t *frames) {
  return shell::push(analyser, samples, count, {records, records_capacity}, frames);
}

pq_status pq_ecma_tonal_analyser_finish(pq_ecma_tonal_analyser *analyser, double *records,
                                        size_t records_capacity, size_t *frames) {
  return shell::finish(analyser, {records, records_capacity}, frames);
}

pq_status pq_ecma_tonal_analyser_reset(pq_ecma_tonal_analyser *analyser) {
  return shell::reset(analyser);
}

pq_status pq_ecma_tonal_analyser_destroy(pq_ecma_tonal_analyser **analyser) {
  return shell::destroy(analyser);
}
