// Fuzzes pq_tonality_aures and its frame count (fuzz_window_one_shot.h).
#include "fuzz_window_one_shot.h"

namespace {

struct AuresExport {
  // This and kHop must agree with pq_tonality_frame_count, or the harness predicts wrong statuses
  // and frame counts and its checks fail.
  static constexpr std::size_t kShortest = 12000;
  static constexpr std::size_t kHop = 6000;
  // Gives (24000 - 12000) / 6000 + 1 = 3 frames; 17999 samples still give one.
  static constexpr std::size_t kLongestFuzzed = 24000;
  static constexpr bool kHasSoundField = true;
  static constexpr auto call = pq_tonality_aures;
  static constexpr pq_fuzz::FrameCount frame_count = pq_tonality_frame_count;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  return pq_fuzz::fuzz_window_one_shot<AuresExport>(data, size);
}
