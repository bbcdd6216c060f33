// The ECMA-418-2 loudness of each channel and the binaural values of a
// two-channel recording from a head and torso simulator (channel 1 the
// left ear, channel 2 the right). Both are formed from the frames of the
// ECMA-418-2 tonality and roughness analyses as they come: a listener per
// channel, and one combiner per sound that pairs the two ears' frames and
// keeps only those the slower ear has not reached yet.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "runners.h"

namespace pq::cli {

// Forms the single values of the series.
void summarise_ecma_loudness(EcmaLoudnessSeries &series);

// Pairs the frames of the two ears and combines them band by band. The
// two ears' analyses call it from their own threads.
class BinauralCombiner {
 public:
  // The combined specific loudness (stride `stride`) of `count` frames of
  // one ear (0 left, 1 right).
  void loudness_frames(int ear, const double *specific, std::size_t stride, std::size_t count);
  // 53 specific roughness values per frame of one ear.
  void roughness_frames(int ear, const double *specific, std::size_t count);
  void fail(const std::string &error);
  // The result, once both ears have ended.
  BinauralResult finish();

 private:
  struct Pairing {
    std::deque<double> pending[2];  // 53 values per frame the other ear has not reached
    std::vector<double> series;     // one total per combined frame
  };
  void add(Pairing &pairing, int ear, const double *specific, std::size_t stride, std::size_t count,
           bool loudness);

  std::mutex mutex_;
  Pairing loudness_, roughness_;
  std::string error_;
};

// The frames of one channel: its ECMA-418-2 loudness and, with a combiner,
// its ear's share of the binaural values.
class EarListener final : public FrameListener {
 public:
  EarListener(EcmaLoudnessSeries &loudness, BinauralCombiner *combiner, int ear)
      : loudness_(loudness), combiner_(combiner), ear_(ear) {}
  void ecma_tonality_frames(std::size_t first, const double *records, const double *tonality,
                            const double *frequency, std::size_t count) override;
  void ecma_roughness_frames(std::size_t first, const double *specific, const double *roughness,
                             std::size_t count) override;
  void analysis_failed(Analysis analysis) override;

 private:
  EcmaLoudnessSeries &loudness_;
  BinauralCombiner *combiner_;
  int ear_;
};

// Why --binaural refuses the sound file at `path` ("" when it has two
// channels or cannot be opened, which the analysis reports), naming its
// channel count.
std::string binaural_file_refusal(const std::string &path);

}  // namespace pq::cli
