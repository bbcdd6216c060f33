// Fuzzes pq_sound_level and its analyser: signals of any content up to
// 0.5 s, absurd counts and sample rates, and the same signal streamed in
// chunks of any size, which must give the one-shot levels bit for bit.
#include "fuzz_support.h"

using namespace pq_fuzz;

namespace {

constexpr std::size_t kLongestFuzzed = 24000;

pq_status predicted_status(const std::vector<double> &x, const double *signal, std::size_t count,
                           int rate, const pq_sound_levels *levels) {
  if (signal == nullptr || levels == nullptr) return PQ_ERR_NULL_POINTER;
  if (rate != PQ_SAMPLE_RATE) return PQ_ERR_INVALID_SAMPLE_RATE;
  if (count == 0) return PQ_ERR_INPUT_TOO_SHORT;
  if (count > PQ_MAX_SAMPLES) return PQ_ERR_SIZE_OVERFLOW;
  if (!all_finite(x)) return PQ_ERR_NON_FINITE_INPUT;
  return kComputed;
}

// The same signal through an analyser in chunks the fuzzer chooses.
pq_status streamed(FuzzedDataProvider &in, const std::vector<double> &x, pq_sound_levels *levels) {
  const pq_stream_settings settings{PQ_SAMPLE_RATE, sound_field(in),
                                    in.ConsumeIntegralInRange<int>(0, 4)};
  pq_sound_level_analyser *analyser = nullptr;
  FUZZ_CHECK(pq_sound_level_analyser_create(&settings, &analyser) == PQ_OK);
  pq_status status = PQ_OK;
  for (std::size_t at = 0; at < x.size() && status == PQ_OK;) {
    const std::size_t n = in.ConsumeIntegralInRange<std::size_t>(0, x.size() - at);
    status = pq_sound_level_analyser_push(analyser, x.data() + at, n);
    at += n;
    if (in.remaining_bytes() == 0 && status == PQ_OK) {
      status = pq_sound_level_analyser_push(analyser, x.data() + at, x.size() - at);
      at = x.size();
    }
  }
  if (status == PQ_OK) status = pq_sound_level_analyser_finish(analyser, levels);
  // A failure stays until reset.
  if (status != PQ_OK) FUZZ_CHECK(pq_sound_level_analyser_push(analyser, nullptr, 0) == status);
  pq_sound_level_analyser_destroy(&analyser);
  FUZZ_CHECK(analyser == nullptr);
  return status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const auto &[nulls, absurd, length, count, x, rate] =
      draw_signal(in, 1, kLongestFuzzed, PQ_MAX_SAMPLES + 1);
  const pq_sound_levels untouched{1, 2, 3, 4, 5, 6};
  pq_sound_levels levels = untouched;
  const double *signal_arg = nulls.signal ? nullptr : x.data();
  pq_sound_levels *levels_arg = nulls.output ? nullptr : &levels;

  pq_status expected = predicted_status(x, signal_arg, count, rate, levels_arg);
  // An absurd count must be refused before any sample is read.
  if (absurd && expected == PQ_ERR_NON_FINITE_INPUT) expected = PQ_ERR_SIZE_OVERFLOW;
  const pq_status status = pq_sound_level(signal_arg, count, rate, levels_arg);
  // Past the checks, only an overflowing squared pressure fails.
  check_outcome(status, expected);
  if (status != PQ_OK) {
    FUZZ_CHECK(std::memcmp(&levels, &untouched, sizeof levels) == 0);
    if (status != PQ_ERR_NUMERICAL) return 0;
  } else {
    for (const double v :
         {levels.lzeq, levels.laeq, levels.lceq, levels.lafmax, levels.lasmax, levels.lzpeak}) {
      FUZZ_CHECK(is_finite(v) && v >= PQ_LEVEL_FLOOR_DB);
    }
    // No mean square exceeds the square of the peak.
    FUZZ_CHECK(levels.lzpeak >= levels.lzeq - 1e-9);
  }
  if (length == 0 || nulls.signal || nulls.output || absurd || rate != PQ_SAMPLE_RATE) return 0;

  pq_sound_levels from_stream = untouched;
  const pq_status stream_status = streamed(in, x, &from_stream);
  FUZZ_CHECK(stream_status == status);
  FUZZ_CHECK(std::memcmp(&from_stream, &levels, sizeof levels) == 0);
  return 0;
}
