// The ECMA-418-2 tonality analyser: the analyser shell over the engine.
#include "ecma418/tonal_analyser.h"

#include <cstddef>

#include "core/analyser_shell.h"

namespace {

// Exposes the streaming tonality analyser as plain functions that forward to one shell
// instantiation, where the traits supply the engine calls and this code adds only the record
// layout of the output buffer.
constexpr std::size_t kRecordValues = pq::kEcmaTonalValuesPerFrame;

using shell = pq::analyser_shell<pq::ecma_tonal_engine_traits>;

}  // namespace

pq_status pq_ecma_tonal_analyser_create(const pq_stream_settings *settings,
                                        pq_ecma_tonal_analyser **analyser) {
  return shell::create(settings, analyser);
}

// Takes settings and no analyser, so the figures can be had before one is created.
pq_status pq_ecma_tonal_analyser_memory(const pq_stream_settings *settings, size_t *held,
                                        size_t *peak) {
  return shell::memory(settings, held, peak);
}

// The analyser is const here: asking for the frame count does not advance the stream.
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
  // Capacity counts doubles, not frames: 600 values hold 600 / 265 = 2 whole frames. Plane 1, band
  // 4 of frame 2 lands at 2 * 265 + 53 + 4 = 587.
  return shell::push(analyser, samples, count,
                     {records, records_capacity, kRecordValues, pq::kEcmaBands}, frames);
}

pq_status pq_ecma_tonal_analyser_finish(pq_ecma_tonal_analyser *analyser, double *records,
                                        size_t records_capacity, size_t *frames) {
  // Must keep the strides of push, so that the closing frames have the same record layout.
  return shell::finish(analyser, {records, records_capacity, kRecordValues, pq::kEcmaBands},
                       frames);
}

pq_status pq_ecma_tonal_analyser_reset(pq_ecma_tonal_analyser *analyser) {
  return shell::reset(analyser);
}

pq_status pq_ecma_tonal_analyser_destroy(pq_ecma_tonal_analyser **analyser) {
  return shell::destroy(analyser);
}
