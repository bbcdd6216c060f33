// Fuzzes the streaming analyser of the Aures tonality against
// pq_tonality_aures (fuzz_window_stream.h).
#include "fuzz_window_stream.h"

namespace {

struct AuresAnalyser {
  using Analyser = pq_tonality_aures_analyser;
  // Below this length the harness expects PQ_ERR_INPUT_TOO_SHORT. Half of it serves as the hop
  // when the one-shot buffer is sized: 24000 / 6000 + 2 = 6 values, enough for the 3 frames.
  static constexpr std::size_t kFrame = 12000;
  static constexpr std::size_t kLongestFuzzed = 24000;
  static constexpr bool kHasSoundField = true;
  // Supplies the sample rate, which the harness does not pass; its values are the reference that
  // the pushed frames must equal bit for bit.
  static pq_status one_shot(const double *signal, std::size_t count, pq_sound_field field,
                            double *out, std::size_t capacity, std::size_t *frames) {
    return pq_tonality_aures(signal, count, PQ_SAMPLE_RATE, field, out, capacity, frames);
  }
  static constexpr auto create = pq_tonality_aures_analyser_create;
  static constexpr auto push_frames = pq_tonality_aures_analyser_push_frames;
  static constexpr auto push = pq_tonality_aures_analyser_push;
  static constexpr auto finish = pq_tonality_aures_analyser_finish;
  static constexpr auto destroy = pq_tonality_aures_analyser_destroy;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  return pq_fuzz::fuzz_window_stream<AuresAnalyser>(data, size);
}
