// Sample-rate conversion to 48 kHz in blocks, with libsoxr's streaming
// interface at its very high quality setting, linear phase, with the filter
// delay removed. The blocks, concatenated, are bit for bit what libsoxr's
// one-shot call gives for the whole signal, however the input is cut.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct soxr;

namespace pq::cli {

class StreamResampler {
 public:
  StreamResampler() = default;
  ~StreamResampler();
  StreamResampler(const StreamResampler &) = delete;
  StreamResampler &operator=(const StreamResampler &) = delete;

  // Prepares the conversion from `rate_hz` to 48 kHz. Returns an empty
  // string on success, else libsoxr's message.
  std::string start(int rate_hz);

  // Converts the next `count` input samples; appends the output that is
  // ready to `out`.
  std::string push(const double *samples, std::size_t count, std::vector<double> &out);

  // Ends the input and appends the rest of the output: in all
  // round(n * 48000 / rate) samples (at least one) for n input samples.
  std::string finish(std::vector<double> &out);

 private:
  soxr *resampler_ = nullptr;
  double ratio_ = 1.0;
  std::size_t consumed_ = 0;
  std::size_t produced_ = 0;
  std::vector<double> buffer_;
};

}  // namespace pq::cli
