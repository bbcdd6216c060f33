// Fuzzes pq_status_string with any int, and checks the constant information
// exports alongside: never null, the same pointers every time.
#include "fuzz_support.h"

using namespace pq_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const int status = in.ConsumeIntegral<int>();
  const char *message = pq_status_string(status);
  FUZZ_CHECK(message != nullptr);
  // Compares pointers, not text: the same status must give the same string address on a second
  // call.
  FUZZ_CHECK(message == pq_status_string(status));
  const bool known = status >= PQ_OK && status <= PQ_ERR_NUMERICAL;
  // Checks both directions at once: a status inside the range must not get the fallback text, and
  // one outside it must get exactly that.
  FUZZ_CHECK((std::strcmp(message, "unknown status") == 0) == !known);
  FUZZ_CHECK(std::strlen(message) < 64);

  FUZZ_CHECK(pq_abi_version() == 1);
  FUZZ_CHECK(pq_version_string() != nullptr && pq_version_string() == pq_version_string());
  const double *centres = pq_third_octave_centres_hz();
  const double *bark = pq_bark_axis();
  FUZZ_CHECK(centres != nullptr && centres == pq_third_octave_centres_hz());
  FUZZ_CHECK(bark != nullptr && bark == pq_bark_axis());
  const std::size_t i = in.ConsumeIntegralInRange<std::size_t>(0, PQ_BARK_POINTS - 1);
  // Exact equality is intended, so the axis must match this division bit for bit: index 0 is 0.1
  // and index 9 is 1.0. Summing steps of 0.1 could drift in the last bits.
  FUZZ_CHECK(bark[i] == static_cast<double>(i + 1) / 10.0);
  const std::size_t b = in.ConsumeIntegralInRange<std::size_t>(0, PQ_THIRD_OCTAVE_BANDS - 1);
  FUZZ_CHECK(centres[b] >= 25.0 && centres[b] <= 12500.0);
  return 0;
}
