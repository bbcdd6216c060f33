/*
 * Converts one channel of double samples to the analysis rate through a libsoxr stream. The calls
 * must come in the order start, push as often as needed, then finish. Each push hands on whatever
 * output is ready and counts input and output samples; finish uses both counts to drain the filter
 * to an exact length. An error comes back as text, and output appended before it stays in `out`.
 */
#include "resampler.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>

#include "measurement_facts.h"
#include "sound_input.h"

namespace pq::cli {

namespace {
constexpr std::size_t kOutputBlock = 65536;
// The recipe is shared with the Python package as numbers.
static_assert(kSoxrQualityRecipe == SOXR_VHQ && kSoxrIoType == SOXR_FLOAT64_I);
}  // namespace

StreamResampler::~StreamResampler() {
  if (resampler_) soxr_delete(resampler_);
}

std::string StreamResampler::start(int rate_hz) {
  // Output samples per input sample, needed only by finish to work out the total length.
  ratio_ = static_cast<double>(kAnalysisRateHz) / static_cast<double>(rate_hz);
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
  // One thread inside libsoxr: the program runs its own threads, and the
  // result must not depend on how the work is split.
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(kSoxrThreads);
  soxr_error_t error = nullptr;
  resampler_ = soxr_create(static_cast<double>(rate_hz), static_cast<double>(kAnalysisRateHz), 1,
                           &error, &io, &quality, &runtime);
  if (error) return std::string("sample rate conversion failed: ") + error;
  buffer_.resize(kOutputBlock);
  return "";
}

std::string StreamResampler::push(const double *samples, std::size_t count,
                                  std::vector<double> &out) {
  std::size_t fed = 0;
  // One call may take only part of the input, because the output buffer limits what it can
  // deliver, so the rest is offered again.
  while (fed < count) {
    std::size_t used = 0;
    std::size_t made = 0;
    const soxr_error_t error = soxr_process(resampler_, samples + fed, count - fed, &used,
                                            buffer_.data(), buffer_.size(), &made);
    if (error) return std::string("sample rate conversion failed: ") + error;
    out.insert(out.end(), buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(made));
    produced_ += made;
    fed += used;
    // Without progress in either direction the loop would never end.
    if (used == 0 && made == 0) break;
  }
  consumed_ += count;
  return "";
}

std::string StreamResampler::finish(std::vector<double> &out) {
  // At 44100 Hz, 1000 input samples give 1088.4, so 1088 in all; the minimum of 1 also holds for
  // empty input.
  const std::size_t total = std::max<std::size_t>(
      static_cast<std::size_t>(std::llround(static_cast<double>(consumed_) * ratio_)), 1);
  while (produced_ < total) {
    std::size_t made = 0;
    const soxr_error_t error =
        soxr_process(resampler_, nullptr, 0, nullptr, buffer_.data(), buffer_.size(), &made);
    if (error) return std::string("sample rate conversion failed: ") + error;
    if (made == 0) break;
    // Cuts the last block so that the total is never exceeded.
    made = std::min(made, total - produced_);
    out.insert(out.end(), buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(made));
    produced_ += made;
  }
  return "";
}

}  // namespace pq::cli
