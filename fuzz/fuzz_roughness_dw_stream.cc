// Fuzzes the streaming analyser of the Daniel and Weber roughness against
// pq_roughness_dw (fuzz_window_stream.h).
#include "fuzz_window_stream.h"

namespace {

struct DwAnalyser {
  using Analyser = pq_roughness_dw_analyser;
  static constexpr std::size_t kFrame = 9600;
  // Two frames and a part of a third: enough for every way a chunk can meet
  // a frame, and quick enough for many executions.
  static constexpr std::size_t kLongestFuzzed = 16800;
  static constexpr bool kHasSoundField = false;
  static pq_status one_shot(const double *signal, std::size_t count, pq_sound_field, double *out,
                            std::size_t capacity, std::size_t *frames) {
    return pq_roughness_dw(signal, count, PQ_SAMPLE_RATE, out, capacity, frames);
  }
  static constexpr auto create = pq_roughness_dw_analyser_create;
  static constexpr auto push_frames = pq_roughness_dw_analyser_push_frames;
  static constexpr auto push = pq_roughness_dw_analyser_push;
  static constexpr auto finish = pq_roughness_dw_analyser_finish;
  static constexpr auto destroy = pq_roughness_dw_analyser_destroy;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  return pq_fuzz::fuzz_window_stream<DwAnalyser>(data, size);
}
