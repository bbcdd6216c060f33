// Fuzzes the stationary loudness analyser against pq_loudness_stationary:
// the input chooses a signal of up to 0.1 s, a sound field, a chunking and
// the pattern buffer. A signal the one-shot accepts must give its loudness
// and pattern bit for bit; one it refuses must fail the stream with the
// same status, or with PQ_ERR_NUMERICAL when an overflowing chunk comes
// before the sample the one-shot stops at.
#include "fuzz_support.h"

using namespace pq_fuzz;

namespace {

constexpr std::size_t kLongestFuzzed = 4800;
constexpr std::size_t kMostChunks = 400;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::size_t length = signal_length(in, 256, kLongestFuzzed);
  const std::vector<double> x = make_signal(in, length);
  const int field = in.ConsumeBool() ? PQ_FIELD_DIFFUSE : PQ_FIELD_FREE;
  const bool with_pattern = in.ConsumeBool();
  const std::size_t capacity = with_pattern ? PQ_BARK_POINTS : 0;

  double expected_loudness = 0.0;
  std::vector<double> expected_pattern(PQ_BARK_POINTS, 0.0);
  const double no_sample = 0.0;  // a signal pointer even for 0 samples
  const pq_status expected = pq_loudness_stationary(
      length > 0 ? x.data() : &no_sample, length, PQ_SAMPLE_RATE, field, &expected_loudness,
      with_pattern ? expected_pattern.data() : nullptr, capacity);

  const pq_stream_settings settings = stream_settings(field);
  pq_loudness_stationary_analyser *analyser = nullptr;
  FUZZ_CHECK(pq_loudness_stationary_analyser_create(&settings, &analyser) == PQ_OK);
  pq_status status = PQ_OK;
  std::size_t at = 0;
  for (std::size_t chunk = 0; at < length && status == PQ_OK; ++chunk) {
    const bool last = chunk + 1 == kMostChunks || in.remaining_bytes() == 0;
    const std::size_t n =
        last ? length - at
             : in.ConsumeIntegralInRange<std::size_t>(0, std::min<std::size_t>(length - at, 700));
    status = pq_loudness_stationary_analyser_push(analyser, x.data() + at, n);
    check_status(status);
    at += n;
  }
  GuardedBuffer loudness(1), pattern(capacity);
  const pq_status finished = pq_loudness_stationary_analyser_finish(
      analyser, loudness.data(), with_pattern ? pattern.data() : nullptr, capacity);
  check_status(finished);
  FUZZ_CHECK(loudness.guards_intact() && pattern.guards_intact());
  if (status != PQ_OK) FUZZ_CHECK(finished == status);  // kept until reset
  status = finished;
  pq_loudness_stationary_analyser_destroy(&analyser);
  FUZZ_CHECK(analyser == nullptr);

  if (status != PQ_OK) FUZZ_CHECK(loudness.untouched() && pattern.untouched());
  switch (expected) {
    case PQ_OK:
      FUZZ_CHECK(status == PQ_OK);
      FUZZ_CHECK(std::memcmp(loudness.data(), &expected_loudness, sizeof(double)) == 0);
      FUZZ_CHECK(std::memcmp(pattern.data(), expected_pattern.data(), capacity * sizeof(double)) ==
                 0);
      break;
    case PQ_ERR_NON_FINITE_INPUT:
    case PQ_ERR_INPUT_TOO_SHORT:
      FUZZ_CHECK(status == expected || status == PQ_ERR_NUMERICAL);
      break;
    default:  // a low band above 120 dB, or an overflow
      FUZZ_CHECK(status == expected);
      break;
  }
  tally_analysis(status);
  return 0;
}
