// Fuzzes the time-varying loudness analyser against pq_loudness_time: the
// input chooses a signal of up to 0.1 s, a sound field and a chunking, and
// now and then a buffer one frame short. The frames of all pushes must be
// the one-shot frames bit for bit; a signal the one-shot refuses must fail
// the stream, with the frames delivered before the failing chunk being the
// one-shot frames of the samples before it.
#include "fuzz_support.h"

using namespace pq_fuzz;

namespace {

constexpr std::size_t kLongestFuzzed = 4800;
constexpr std::size_t kMostChunks = 400;

struct Frames {
  pq_status status = PQ_OK;
  std::vector<double> loudness;
  std::vector<double> specific;
};

Frames one_shot(const double *x, std::size_t count, int field) {
  Frames f;
  const std::size_t frames = count == 0 ? 0 : (count - 1) / 96 + 1;
  f.loudness.assign(frames, 0.0);
  f.specific.assign(PQ_BARK_POINTS * frames, 0.0);
  std::size_t written = 0;
  f.status = pq_loudness_time(x, count, PQ_SAMPLE_RATE, field, f.loudness.data(), frames,
                              f.specific.data(), f.specific.size(), &written);
  return f;
}

bool same_bits(const std::vector<double> &a, const std::vector<double> &b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::size_t length = signal_length(in, 1, kLongestFuzzed);
  const std::vector<double> x = make_signal(in, length);
  const int field = in.ConsumeBool() ? PQ_FIELD_DIFFUSE : PQ_FIELD_FREE;
  const Frames expected = one_shot(x.data(), length, field);

  const pq_stream_settings settings = stream_settings(field, in.ConsumeIntegralInRange<int>(0, 3));
  pq_loudness_time_analyser *analyser = nullptr;
  FUZZ_CHECK(pq_loudness_time_analyser_create(&settings, &analyser) == PQ_OK);

  Frames streamed;
  std::size_t at = 0;
  std::size_t failed_chunk_start = 0;
  for (std::size_t chunk = 0; at < length && streamed.status == PQ_OK; ++chunk) {
    const bool last = chunk + 1 == kMostChunks || in.remaining_bytes() == 0;
    const std::size_t n =
        last ? length - at
             : in.ConsumeIntegralInRange<std::size_t>(0, std::min<std::size_t>(length - at, 700));
    std::size_t announced = kFramesUnwritten;
    FUZZ_CHECK(pq_loudness_time_analyser_push_frames(analyser, n, &announced) == PQ_OK);
    GuardedBuffer loudness(announced), specific(PQ_BARK_POINTS * announced);
    std::size_t written = kFramesUnwritten;
    if (announced > 0 && in.ConsumeIntegralInRange<int>(0, 7) == 0) {
      // One frame short: refused, nothing consumed.
      FUZZ_CHECK(pq_loudness_time_analyser_push(analyser, x.data() + at, n, loudness.data(),
                                                announced - 1, specific.data(), specific.capacity(),
                                                &written) == PQ_ERR_OUTPUT_TOO_SMALL);
      FUZZ_CHECK(written == announced && loudness.untouched() && specific.untouched());
    }
    const pq_status status =
        pq_loudness_time_analyser_push(analyser, x.data() + at, n, loudness.data(), announced,
                                       specific.data(), specific.capacity(), &written);
    check_status(status);
    FUZZ_CHECK(loudness.guards_intact() && specific.guards_intact());
    if (status != PQ_OK) {
      FUZZ_CHECK(written == 0);
      streamed.status = status;
      failed_chunk_start = at;
      break;
    }
    FUZZ_CHECK(written == announced);
    for (std::size_t i = 0; i < written; ++i) streamed.loudness.push_back(loudness[i]);
    for (std::size_t i = 0; i < specific.capacity(); ++i) streamed.specific.push_back(specific[i]);
    at += n;
  }
  std::size_t written = kFramesUnwritten;
  const pq_status finished =
      pq_loudness_time_analyser_finish(analyser, nullptr, 0, nullptr, 0, &written);
  FUZZ_CHECK(written == 0);
  if (streamed.status == PQ_OK) streamed.status = finished;
  // A failure stays until reset.
  FUZZ_CHECK(finished == streamed.status);
  pq_loudness_time_analyser_destroy(&analyser);
  FUZZ_CHECK(analyser == nullptr);

  tally_analysis(streamed.status);
  switch (expected.status) {
    case PQ_OK:
      FUZZ_CHECK(streamed.status == PQ_OK);
      FUZZ_CHECK(same_bits(streamed.loudness, expected.loudness));
      FUZZ_CHECK(same_bits(streamed.specific, expected.specific));
      return 0;
    case PQ_ERR_INPUT_TOO_SHORT:  // the empty signal
      FUZZ_CHECK(length == 0 && streamed.status == PQ_ERR_INPUT_TOO_SHORT);
      return 0;
    case PQ_ERR_NON_FINITE_INPUT:  // an overflow may fail an earlier chunk
      FUZZ_CHECK(streamed.status == PQ_ERR_NON_FINITE_INPUT || streamed.status == PQ_ERR_NUMERICAL);
      break;
    default:
      FUZZ_CHECK(expected.status == PQ_ERR_NUMERICAL && streamed.status == PQ_ERR_NUMERICAL);
      break;
  }
  // A chunk refused for a non-finite sample writes nothing, so what came
  // before it is the one-shot analysis of the samples before it.
  if (streamed.status == PQ_ERR_NON_FINITE_INPUT && failed_chunk_start > 0) {
    const Frames head = one_shot(x.data(), failed_chunk_start, field);
    if (head.status == PQ_OK) {
      FUZZ_CHECK(same_bits(streamed.loudness, head.loudness));
      FUZZ_CHECK(same_bits(streamed.specific, head.specific));
    }
  }
  return 0;
}
