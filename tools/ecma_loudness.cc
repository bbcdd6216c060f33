/*
 * Turns the frames of the ECMA-418-2 tonality and roughness analyses into a loudness series per
 * channel and, for two ears, into combined loudness and roughness series. An EarListener takes the
 * frames of one channel, appends their loudness and passes the specific values on to the
 * BinauralCombiner that both ears share. The combiner queues frames until the other ear delivers
 * its own, and finish() forms the single values at the end. After a combiner error, finish()
 * returns that error and no values.
 */
#include "ecma_loudness.h"

#include <sndfile.h>

#include <cmath>
#include <limits>

#include "metrics.h"
#include "psyquant.h"

namespace pq::cli {

namespace {

constexpr std::size_t kBands = PQ_ECMA_BANDS;
// Values in one frame of tonality records: the planes lie one after the other, so this is also the
// stride from a plane in one frame to the same plane in the next.
constexpr std::size_t kRecord = PQ_ECMA_TONAL_PLANES * PQ_ECMA_BANDS;

}  // namespace

void summarise_ecma_loudness(EcmaLoudnessSeries &series) {
  if (!series.error.empty() || series.loudness_sone.empty()) return;
  pq_ecma_loudness_values values{};
  const pq_status status = pq_ecma_loudness_single_values(series.loudness_sone.data(),
                                                          series.loudness_sone.size(), &values);
  // This is not an error: the per-frame series stands, and has_values is left unset to say that
  // there are no single values.
  if (status == PQ_ERR_INPUT_TOO_SHORT) return;  // no frame after 0.3 s
  if (status != PQ_OK) {
    series.error = library_failure("ECMA-418-2 loudness", status);
    return;
  }
  series.has_values = true;
  series.mean_sone = values.mean;
  series.n5_sone = values.n5;
  series.n10_sone = values.n10;
  series.max_sone = values.max;
  series.max_frame = values.max_frame;
}

void BinauralCombiner::add(Pairing &pairing, int ear, const double *specific, std::size_t stride,
                           std::size_t count, bool loudness) {
  // At most one of the two queues holds frames, since a frame is queued only while the other queue
  // is empty and is otherwise paired with its oldest frame. With 3 left frames waiting (159
  // values), a batch of 5 right frames pairs its first 3 and queues the last 2.
  std::deque<double> &mine = pairing.pending[ear];
  std::deque<double> &other = pairing.pending[1 - ear];
  for (std::size_t f = 0; f < count; ++f) {
    const double *frame = specific + f * stride;
    if (other.empty()) {
      mine.insert(mine.end(), frame, frame + kBands);
      continue;
    }
    double left[kBands], right[kBands], both[kBands];
    for (std::size_t k = 0; k < kBands; ++k) {
      (ear == 0 ? left : right)[k] = frame[k];
      (ear == 0 ? right : left)[k] = other[k];
    }
    other.erase(other.begin(), other.begin() + kBands);
    pq_status status = pq_ecma_binaural_specific(left, right, kBands, 1, both, kBands);
    double total = 0.0;
    if (status == PQ_OK) {
      status = loudness ? pq_ecma_loudness_per_frame(both, kBands, 1, &total, 1)
                        : pq_ecma_roughness_per_frame(both, 1, &total, 1);
    }
    if (status != PQ_OK) {
      if (error_.empty()) error_ = library_failure("binaural combination", status);
      return;
    }
    pairing.series.push_back(total);
  }
}

void BinauralCombiner::loudness_frames(int ear, const double *specific, std::size_t stride,
                                       std::size_t count) {
  // add() takes no lock itself, so its callers must hold the mutex for the whole batch.
  std::lock_guard<std::mutex> lock(mutex_);
  add(loudness_, ear, specific, stride, count, true);
}

void BinauralCombiner::roughness_frames(int ear, const double *specific, std::size_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  add(roughness_, ear, specific, kBands, count, false);
}

void BinauralCombiner::fail(const std::string &error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (error_.empty()) error_ = error;
}

BinauralResult BinauralCombiner::finish() {
  std::lock_guard<std::mutex> lock(mutex_);
  BinauralResult result;
  result.error = error_;
  if (!error_.empty()) return result;
  // A frame still queued here never met its partner, so the totals formed so far cover only part
  // of the sound and are withheld.
  for (const Pairing *pairing : {&loudness_, &roughness_}) {
    if (!pairing->pending[0].empty() || !pairing->pending[1].empty()) {
      result.error = "the two ears gave different frame counts";
      return result;
    }
  }
  result.loudness.loudness_sone = loudness_.series;
  summarise_ecma_loudness(result.loudness);
  result.roughness_asper = roughness_.series;
  double representative = 0.0;
  // A failure here is not reported as an error: the roughness series stays and only the
  // representative value is missing.
  if (pq_ecma_roughness_representative(result.roughness_asper.data(), result.roughness_asper.size(),
                                       &representative) == PQ_OK) {
    result.has_roughness_representative = true;
    result.roughness_representative = representative;
  }
  return result;
}

void EarListener::ecma_tonality_frames(std::size_t, const double *records, const double *,
                                       const double *, std::size_t count) {
  if (count == 0 || !loudness_.error.empty()) return;
  // Points at the specific loudness plane of the first frame; a stride of kRecord leads to the
  // same plane of each later frame.
  const double *specific = records + kBands * PQ_ECMA_SPECIFIC_LOUDNESS;
  // The new values go at the end of the series and the caller's frame index is ignored, so frames
  // must come in order and without gaps.
  const std::size_t first = loudness_.loudness_sone.size();
  loudness_.loudness_sone.resize(first + count);
  const pq_status status = pq_ecma_loudness_per_frame(
      specific, kRecord, count, loudness_.loudness_sone.data() + first, count);
  if (status != PQ_OK) loudness_.error = library_failure("ECMA-418-2 loudness", status);
  if (combiner_) combiner_->loudness_frames(ear_, specific, kRecord, count);
}

void EarListener::ecma_roughness_frames(std::size_t, const double *specific, const double *,
                                        std::size_t count) {
  if (combiner_ && count > 0) combiner_->roughness_frames(ear_, specific, count);
}

void EarListener::analysis_failed(Analysis analysis) {
  // The loudness is formed from the tonality records, so it fails with that analysis; a failed
  // roughness analysis touches only the binaural result.
  if (analysis == Analysis::tonality_ecma) {
    loudness_.error = "the ECMA-418-2 tonality analysis failed";
  }
  if (combiner_ && (analysis == Analysis::tonality_ecma || analysis == Analysis::roughness_ecma)) {
    combiner_->fail(std::string("channel ") + std::to_string(ear_ + 1) + ": " +
                    analysis_title(analysis) + " failed");
  }
}

}  // namespace pq::cli

namespace pq::cli {

std::string binaural_file_refusal(const std::string &path) {
  SF_INFO info{};
  SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return "";  // the analysis reports why it cannot be read
  sf_close(file);
  if (info.channels == 2) return "";
  return "--binaural needs a two-channel recording (left ear, right ear); " + path + " has " +
         std::to_string(info.channels) + " channel" + (info.channels == 1 ? "" : "s");
}

}  // namespace pq::cli
