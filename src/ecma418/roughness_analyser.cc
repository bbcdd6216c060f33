// The streaming ECMA-418-2 roughness analyser: the analyser shell over the
// engine.
#include <cstdint>

#include "core/analyser_shell.h"
#include "core/constants.h"
#include "ecma418/roughness_engine.h"
#include "psyquant.h"

struct pq_ecma_roughness_analyser : pq::analyser_state {
  pq::ecma_roughness_engine engine;
};

namespace {

struct roughness_engine_traits {
  using Analyser = pq_ecma_roughness_analyser;
  using Output = pq::frame_buffer<pq::kEcmaBands>;
  static constexpr pq::sound_field_use kField = pq::sound_field_use::checked;

  static pq_status create(Analyser &a, const pq_stream_settings &settings) {
    return pq::ecma_roughness_engine_create(a.engine, settings);
  }
  static pq::memory_figures memory(const pq_stream_settings &settings) {
    return pq::ecma_roughness_engine_memory(settings);
  }
  static void reset(Analyser &a) { pq::ecma_roughness_engine_reset(a.engine); }
  static std::uint64_t push_frames(const Analyser &a, std::size_t count) {
    return pq::ecma_roughness_engine_push_frames(a.engine, count);
  }
  static std::uint64_t finish_frames(const Analyser &a) {
    return pq::ecma_roughness_engine_finish_frames(a.engine);
  }
  static bool long_enough(const Analyser &a) {
    return a.engine.progress.recorded >= pq::kEcmaRoughnessMinSamples;
  }
  static pq_status push(Analyser &a, const double *samples, std::size_t count, const Output &out,
                        std::size_t *written) {
    return pq::ecma_roughness_engine_push(a.engine, samples, count, out.values, written);
  }
  static pq_status finish(Analyser &a, const Output &out, std::size_t *written) {
    return pq::ecma_roughness_engine_finish(a.engine, out.values, written);
  }
};

using shell = pq::analyser_shell<roughness_engine_traits>;

}  // namespace

extern "C" {

pq_status pq_ecma_roughness_analyser_create(const pq_stream_settings *settings,
                                            pq_ecma_roughness_analyser **analyser) {
  return shell::create(settings, analyser);
}

pq_status pq_ecma_roughness_analyser_memory(const pq_stream_settings *settings, size_t *held,
                                            size_t *peak) {
  return shell::memory(settings, held, peak);
}

pq_status pq_ecma_roughness_analyser_push_frames(const pq_ecma_roughness_analyser *analyser,
                                                 size_t count, size_t *frames) {
  return shell::push_frames(analyser, count, frames);
}

pq_status pq_ecma_roughness_analyser_finish_frames(const pq_ecma_roughness_analyser *analyser,
                                                   size_t *frames) {
  return shell::finish_frames(analyser, frames);
}

pq_status pq_ecma_roughness_analyser_push(pq_ecma_roughness_analyser *analyser,
                                          const double *samples, size_t count, double *roughness,
                                          size_t roughness_capacity, size_t *frames) {
  return shell::push(analyser, samples, count, {roughness, roughness_capacity}, frames);
}

pq_status pq_ecma_roughness_analyser_finish(pq_ecma_roughness_analyser *analyser, double *roughness,
                                            size_t roughness_capacity, size_t *frames) {
  return shell::finish(analyser, {roughness, roughness_capacity}, frames);
}

pq_status pq_ecma_roughness_analyser_reset(pq_ecma_roughness_analyser *analyser) {
  return shell::reset(analyser);
}

pq_status pq_ecma_roughness_analyser_destroy(pq_ecma_roughness_analyser **analyser) {
  return shell::destroy(analyser);
}

}  // extern "C"
