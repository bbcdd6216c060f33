// Fuzzes the ECMA-418-2 tonality analyser against pq_ecma_tonal_analysis:
// a signal near the shortest length cut into chunks that the input
// chooses. The frames of all pushes and the finish call must be the
// one-shot frames bit for bit, every call must write exactly the frames its
// query announced and nothing past its capacity, and a signal that the
// one-shot export refuses must fail the analyser with the same status.
#include <cstring>

#include "fuzz_support.h"

using namespace pq_fuzz;

namespace {

constexpr std::size_t kShortest = 14592;
constexpr std::size_t kValuesPerFrame = PQ_ECMA_TONAL_PLANES * PQ_ECMA_BANDS;
constexpr std::size_t kLongestFuzzed = kShortest + 2048;

std::size_t frames_of(std::size_t count) { return ((count + 255) >> 8) + 1; }

// The next chunk length: small, around the block hops, or large; the rest
// of the signal once the input is used up (empty chunks are fine, but the
// stream must get to its end).
std::size_t chunk_length(FuzzedDataProvider &in) {
  if (in.remaining_bytes() == 0) return kLongestFuzzed;
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      return in.ConsumeIntegralInRange<std::size_t>(0, 16);
    case 1:
      return in.ConsumeIntegralInRange<std::size_t>(200, 2100);
    case 2:
      return in.ConsumeIntegralInRange<std::size_t>(0, 9000);
    default:
      return kLongestFuzzed;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::size_t length = in.ConsumeIntegralInRange<std::size_t>(kShortest - 1, kLongestFuzzed);
  const std::vector<double> x = make_signal(in, length);
  const pq_sound_field field = in.ConsumeBool() ? PQ_FIELD_DIFFUSE : PQ_FIELD_FREE;

  const std::size_t frames = length >= kShortest ? frames_of(length) : 0;
  std::vector<double> planes(kValuesPerFrame * (frames > 0 ? frames : 1));
  std::size_t one_shot_frames = 0;
  const pq_status one_shot = pq_ecma_tonal_analysis(x.data(), length, PQ_SAMPLE_RATE, field,
                                                    planes.data(), planes.size(), &one_shot_frames);
  check_status(one_shot);

  const pq_stream_settings settings = stream_settings(field);
  pq_ecma_tonal_analyser *analyser = nullptr;
  FUZZ_CHECK(pq_ecma_tonal_analyser_create(&settings, &analyser) == PQ_OK);
  using Stream = FramedStream<pq_ecma_tonal_analyser>;
  std::vector<double> records;
  pq_status status = PQ_OK;
  std::size_t position = 0;
  while (status == PQ_OK && position < length) {
    const std::size_t n = std::min(chunk_length(in), length - position);
    std::size_t announced = kFramesUnwritten;
    FUZZ_CHECK(pq_ecma_tonal_analyser_push_frames(analyser, n, &announced) == PQ_OK);
    const Stream::Pushed pushed =
        Stream::push(pq_ecma_tonal_analyser_push, analyser, x.data() + position, n, announced,
                     kValuesPerFrame, &records);
    status = pushed.status;
    if (status != PQ_OK) FUZZ_CHECK(pushed.written == 0);
    position += n;
  }
  if (status == PQ_OK) {
    status = Stream::finish(pq_ecma_tonal_analyser_finish_frames, pq_ecma_tonal_analyser_finish,
                            analyser, kValuesPerFrame, &records);
  }
  // The same status as the one-shot export (which tests the length before
  // the samples, where the stream meets a bad sample first); the same bits
  // on success. A failure leaves the later calls failing alike.
  pq_status expected = one_shot;
  if (length < kShortest && !all_finite(x)) expected = PQ_ERR_NON_FINITE_INPUT;
  FUZZ_CHECK(status == expected);
  if (status != PQ_OK) {
    std::size_t n = kFramesUnwritten;
    FUZZ_CHECK(pq_ecma_tonal_analyser_finish_frames(analyser, &n) == status && n == 0);
  } else {
    FUZZ_CHECK(records.size() == kValuesPerFrame * frames);
    for (std::size_t f = 0; f < frames; ++f) {
      for (std::size_t p = 0; p < PQ_ECMA_TONAL_PLANES; ++p) {
        FUZZ_CHECK(std::memcmp(&records[kValuesPerFrame * f + PQ_ECMA_BANDS * p],
                               &planes[p * PQ_ECMA_BANDS * frames + PQ_ECMA_BANDS * f],
                               PQ_ECMA_BANDS * sizeof(double)) == 0);
      }
    }
  }
  pq_ecma_tonal_analyser_destroy(&analyser);
  FUZZ_CHECK(analyser == nullptr);
  return 0;
}
