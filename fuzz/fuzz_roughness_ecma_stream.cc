// Fuzzes the streaming ECMA-418-2 roughness analyser against the one-shot
// export: the input chooses a signal, a sound field and a chunking (with
// empty chunks and tight buffers), and the frames of all pushes and the
// finish call must be the one-shot's bits, or fail with its status.
#include <algorithm>

#include "fuzz_support.h"

using namespace pq_fuzz;

namespace {

constexpr std::size_t kShortest = 15360;
constexpr std::size_t kLongestFuzzed = kShortest + 8192;
constexpr std::size_t kBands = PQ_ECMA_BANDS;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::size_t length = signal_length(in, kShortest, kLongestFuzzed);
  const std::vector<double> x = make_signal(in, length);
  const int field = in.ConsumeBool() ? PQ_FIELD_FREE : PQ_FIELD_DIFFUSE;

  const pq_stream_settings settings = stream_settings(field, in.ConsumeIntegralInRange<int>(0, 3));
  pq_ecma_roughness_analyser *analyser = nullptr;
  FUZZ_CHECK(pq_ecma_roughness_analyser_create(&settings, &analyser) == PQ_OK);
  using Stream = FramedStream<pq_ecma_roughness_analyser>;

  const std::size_t total_frames = length / 960 + 1;
  std::vector<double> streamed;
  std::size_t written = 0;
  std::size_t at = 0;
  pq_status status = PQ_OK;
  while (status == PQ_OK && at < length) {
    // Chunks of 0 to 9000 samples; the rest at once when the input is used
    // up.
    const std::size_t n =
        in.remaining_bytes() == 0
            ? length - at
            : std::min(length - at, in.ConsumeIntegralInRange<std::size_t>(0, 9000));
    std::size_t expected = kFramesUnwritten;
    FUZZ_CHECK(pq_ecma_roughness_analyser_push_frames(analyser, n, &expected) == PQ_OK);
    FUZZ_CHECK(written + expected <= total_frames);
    // Now and then a buffer one frame short first: refused, nothing taken.
    if (expected > 0 && in.ConsumeIntegralInRange<int>(0, 7) == 0) {
      GuardedBuffer tight(kBands * (expected - 1));
      std::size_t frames = kFramesUnwritten;
      FUZZ_CHECK(pq_ecma_roughness_analyser_push(analyser, x.data() + at, n, tight.data(),
                                                 tight.capacity(),
                                                 &frames) == PQ_ERR_OUTPUT_TOO_SMALL);
      FUZZ_CHECK(frames == expected);
      FUZZ_CHECK(tight.untouched() && tight.guards_intact());
    }
    const Stream::Pushed pushed = Stream::push(pq_ecma_roughness_analyser_push, analyser,
                                               x.data() + at, n, expected, kBands, &streamed);
    status = pushed.status;
    check_status(status);
    if (status == PQ_OK) {
      written += pushed.written;
    } else {
      FUZZ_CHECK(pushed.written == 0);
      // A chunk with a non-finite sample is refused whole.
      if (status == PQ_ERR_NON_FINITE_INPUT) FUZZ_CHECK(pushed.untouched);
    }
    at += n;
  }
  if (status == PQ_OK) {
    status = Stream::finish(pq_ecma_roughness_analyser_finish_frames,
                            pq_ecma_roughness_analyser_finish, analyser, kBands, &streamed);
    check_status(status);
    written = streamed.size() / kBands;
  }
  // A failure sticks.
  if (status != PQ_OK) {
    std::size_t frames = kFramesUnwritten;
    FUZZ_CHECK(pq_ecma_roughness_analyser_finish_frames(analyser, &frames) == status);
  }
  FUZZ_CHECK(pq_ecma_roughness_analyser_destroy(&analyser) == PQ_OK && analyser == nullptr);

  // The one-shot export over the whole signal decides.
  std::vector<double> whole(kBands * total_frames);
  std::size_t frames = 0;
  const pq_status one_shot = pq_roughness_ecma(x.data(), length, PQ_SAMPLE_RATE, field,
                                               whole.data(), whole.size(), &frames);
  tally_analysis(one_shot);
  const bool has_non_finite = first_non_finite(x) < length;
  if (one_shot == PQ_ERR_NON_FINITE_INPUT || one_shot == PQ_ERR_INPUT_TOO_SHORT) {
    // The one-shot export checks the length and every sample first; the
    // stream fails at the chunk that holds the first non-finite sample, or
    // earlier when the ear filter overflowed, or at the finish of a short
    // recording.
    FUZZ_CHECK(status == one_shot || status == PQ_ERR_NUMERICAL ||
               (has_non_finite && status == PQ_ERR_NON_FINITE_INPUT));
    return 0;
  }
  FUZZ_CHECK(status == one_shot);
  if (status == PQ_OK) {
    FUZZ_CHECK(written == total_frames);
    FUZZ_CHECK(streamed.size() == whole.size());
    FUZZ_CHECK(std::memcmp(streamed.data(), whole.data(), whole.size() * sizeof(double)) == 0);
  }
  return 0;
}
