// The streaming analyser of the roughness after Daniel and Weber.
#include "core/checks.h"
#include "core/owned.h"
#include "core/window_analyser.h"
#include "psyquant.h"
#include "roughness_dw/dw_analyser.h"

namespace {

// The family's stream functions, for the shared call rules.
struct dw_engine {
  static std::size_t push_frames(const pq::dw_stream &stream, std::size_t count) {
    return pq::dw_stream_push_frames(stream, count);
  }
  static pq_status push(pq::dw_stream &stream, const double *samples, std::size_t count,
                        double *out, std::size_t *written) {
    return pq::dw_stream_push(stream, samples, count, out, written);
  }
  static bool long_enough(const pq::dw_stream &stream) {
    return pq::dw_stream_is_long_enough(stream);
  }
  static void restart(pq::dw_stream &stream) { pq::dw_stream_restart(stream); }
};
using calls = pq::window_analyser_calls<pq_roughness_dw_analyser, dw_engine>;

}  // namespace

extern "C" {

pq_status pq_roughness_dw_analyser_create(const pq_stream_settings *settings,
                                          pq_roughness_dw_analyser **analyser) {
  if (analyser != nullptr) *analyser = nullptr;
  if (settings == nullptr || analyser == nullptr) return PQ_ERR_NULL_POINTER;
  if (settings->sample_rate != PQ_SAMPLE_RATE) return PQ_ERR_INVALID_SAMPLE_RATE;
  if (settings->threads < 0) return PQ_ERR_INVALID_ARGUMENT;
  pq::owned_object<pq_roughness_dw_analyser> made = pq::allocate_object<pq_roughness_dw_analyser>();
  if (!made) return PQ_ERR_NO_MEMORY;
  const pq_status status = pq::dw_stream_build(made->stream, settings->threads);
  if (status != PQ_OK) return status;
  *analyser = made.release();
  return PQ_OK;
}

pq_status pq_roughness_dw_analyser_push_frames(const pq_roughness_dw_analyser *analyser,
                                               size_t count, size_t *frames) {
  return calls::push_frames(analyser, count, frames);
}

pq_status pq_roughness_dw_analyser_finish_frames(const pq_roughness_dw_analyser *analyser,
                                                 size_t *frames) {
  return calls::finish_frames(analyser, frames);
}

pq_status pq_roughness_dw_analyser_push(pq_roughness_dw_analyser *analyser, const double *samples,
                                        size_t count, double *roughness, size_t roughness_capacity,
                                        size_t *frames) {
  return calls::push(analyser, samples, count, roughness, roughness_capacity, frames);
}

pq_status pq_roughness_dw_analyser_finish(pq_roughness_dw_analyser *analyser, double *roughness,
                                          size_t roughness_capacity, size_t *frames) {
  return calls::finish(analyser, roughness, roughness_capacity, frames);
}

pq_status pq_roughness_dw_analyser_reset(pq_roughness_dw_analyser *analyser) {
  return calls::reset(analyser);
}

pq_status pq_roughness_dw_analyser_destroy(pq_roughness_dw_analyser **analyser) {
  return calls::destroy(analyser);
}

}  // extern "C"
