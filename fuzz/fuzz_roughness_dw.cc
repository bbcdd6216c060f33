// Fuzzes pq_roughness_dw and its frame count (fuzz_window_one_shot.h).
#include "fuzz_window_one_shot.h"

namespace {

struct DwExport {
  static constexpr std::size_t kShortest = 9600;
  static constexpr std::size_t kHop = 4800;
  // The shortest length plus two hops: 9600 + 2 * 4800 = 19200.
  static constexpr std::size_t kLongestFuzzed = 19200;
  static constexpr bool kHasSoundField = false;
  // The unnamed int is dropped because pq_roughness_dw has no parameter for it; the wrapper only
  // fits the export to the call shape shared with the template, so the remaining arguments must
  // keep their order.
  static pq_status call(const double *signal, std::size_t count, int rate, int, double *out,
                        std::size_t capacity, std::size_t *frames) {
    return pq_roughness_dw(signal, count, rate, out, capacity, frames);
  }
  static constexpr pq_fuzz::FrameCount frame_count = pq_roughness_frame_count;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  return pq_fuzz::fuzz_window_one_shot<DwExport>(data, size);
}
