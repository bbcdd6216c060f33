#include "tonality_aures/aures_workspace.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "tonality_aures/bark_scale.h"

namespace pq {
namespace {

constexpr std::size_t kFrame = AURES_FRAME;
constexpr std::size_t kBins = AURES_BINS;
constexpr std::size_t kEntries = AURES_MAX_COMPONENTS;

// Doubles of the whole working memory: six frame-length arrays (two of
// them complex), nine bin arrays and eight per-entry arrays.
constexpr std::size_t kFrameDoubles = kFrame * 4 + 2 * kFrame * 2;
constexpr std::size_t kBinDoubles = kBins * 8;
constexpr std::size_t kEntryDoubles = kEntries * 8;
constexpr std::size_t kWorkspaceDoubles = kFrameDoubles + kBinDoubles + kEntryDoubles;
constexpr std::size_t kWorkspaceInts = kEntries * 2;

// 2 pi, as the window's phase step is formed.
constexpr double kTwoPi = 6.283185307179586;

// Symmetric Hann window of AURES_FRAME points; both end values are 0.
void build_hann_window(double *window) {
  window[0] = 0.0;
  for (int i = 1; i < AURES_FRAME; ++i) {
    window[i] = 0.5 - 0.5 * std::cos(static_cast<double>(i) * kTwoPi /
                                     static_cast<double>(AURES_FRAME - 1));
  }
}

// amplitude_scale shows the RMS pressure of a bin-centred sinusoid as the
// magnitude of its bin; noise_bandwidth_bins is the window's equivalent
// noise bandwidth in bins.
void compute_window_scales(aures_workspace *ws) {
  const double frame = static_cast<double>(AURES_FRAME);
  double sum = 0.0;
  double sum_of_squares = 0.0;
  for (int i = 0; i < AURES_FRAME; ++i) sum += ws->hann_window[i];
  for (int i = 0; i < AURES_FRAME; ++i) sum_of_squares += ws->hann_window[i] * ws->hann_window[i];
  const double mean = sum / frame;
  ws->amplitude_scale = 1.4142135623730951 / (frame * mean);
  ws->noise_bandwidth_bins = sum_of_squares / (frame * mean * mean);
}

// The critical-band rate of every bin is the same in every frame. Returns
// whether it rises strictly from bin to bin, which lets band sums skip the
// bins outside their band.
bool fill_bin_bark(double *bark) {
  bool increasing = true;
  for (int m = 0; m < AURES_BINS; ++m) {
    bark[m] = bark_from_khz(aures_bin_frequency_hz(m) / 1000.0);
    if (m > 0 && !(bark[m] > bark[m - 1])) increasing = false;
  }
  return increasing;
}

}  // namespace

int aures_workspace_create(aures_workspace *ws) {
  std::memset(ws, 0, sizeof *ws);
  ws->plan = make_cfft_plan(kFrame);
  if (ws->plan == nullptr) return AURES_ERR_PLAN;

  double *doubles = static_cast<double *>(std::calloc(kWorkspaceDoubles, sizeof(double)));
  int *ints = static_cast<int *>(std::calloc(kWorkspaceInts, sizeof(int)));
  unsigned char *flags = static_cast<unsigned char *>(std::calloc(kBins, 1));
  if (doubles == nullptr || ints == nullptr || flags == nullptr) {
    std::free(doubles);
    std::free(ints);
    std::free(flags);
    destroy_cfft_plan(ws->plan);
    ws->plan = nullptr;
    return AURES_ERR_MEMORY;
  }

  double *next = doubles;
  auto take = [&next](std::size_t n) {
    double *block = next;
    next += n;
    return block;
  };
  ws->hann_window = take(kFrame);
  ws->windowed_frame = take(kFrame);
  ws->scaled_spectrum = take(2 * kFrame);
  ws->frame_spectrum = take(2 * kFrame);
  ws->level_spectrum = take(kFrame);
  ws->residual_frame = take(kFrame);
  ws->smoothed_level = take(kBins);
  ws->search_level = take(kBins);
  ws->raw_level = take(kBins);
  ws->raw_power = take(kBins);
  ws->aures_bin_bark = take(kBins);
  ws->sort_scratch = take(kBins);
  ws->excess_power = take(kBins);
  ws->cumulative_excess = take(kBins);
  ws->components.frequency_hz = take(kEntries);
  ws->components.bandwidth_hz = take(kEntries);
  ws->components.level_db = take(kEntries);
  ws->components.analysis_width_hz = take(kEntries);
  ws->components.removal_width_hz = take(kEntries);
  ws->components.level_excess_db = take(kEntries);
  ws->component_bark = take(kEntries);
  ws->grid_noise_power = take(kEntries);
  ws->components.peak_bin = ints;
  ws->components.grid_index = ints + kEntries;
  ws->components.count = 0;
  ws->bin_used = flags;

  build_hann_window(ws->hann_window);
  compute_window_scales(ws);
  ws->bin_bark_increasing = fill_bin_bark(ws->aures_bin_bark);
  return 0;
}

void aures_workspace_release(aures_workspace *ws) {
  std::free(ws->hann_window);  // the first block of all doubles
  std::free(ws->components.peak_bin);
  std::free(ws->bin_used);
  destroy_cfft_plan(ws->plan);
  std::memset(ws, 0, sizeof *ws);
}

}  // namespace pq
