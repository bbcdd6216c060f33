#include "roughness_dw/dw_excitation.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/checks.h"
#include "core/constants.h"
#include "core/elementary.h"
#include "core/lanes.h"

namespace pq {

namespace {

constexpr double kFrameLength = kDwFrameSamples;
constexpr std::size_t kLastChannel = kDwChannels - 1;
// Channel spacing, Bark.
constexpr double kChannelStepBark = 0.5;

// Excitation levels of one line at channel centres, as the walks along its
// slopes find them, turned into amplitudes 10^(L / 20) four at a time. A
// channel met by both walks is stored twice, the later value winning.
struct pending_amplitudes {
  std::size_t channel[2 * kDwChannels];
  double exponent[2 * kDwChannels + kLanes];  // L / 20, room to pad a vector
  std::size_t count = 0;

  void add(std::size_t k, double level_db) {
    channel[count] = k;
    exponent[count] = level_db / 20.0;
    ++count;
  }
};

// The amplitudes of the pending levels into their channels, in the order
// they were found: all through the lane form, which gives lane by lane the
// correctly rounded power, the last vector padded with 10^0 and dropped.
void store_amplitudes(pending_amplitudes &pending, double *amplitudes) {
  constexpr double kTens[kLanes] = {10.0, 10.0, 10.0, 10.0};
  double values[2 * kDwChannels + kLanes];
  const std::size_t padded = (pending.count + kLanes - 1) / kLanes * kLanes;
  for (std::size_t i = pending.count; i < padded; ++i) pending.exponent[i] = 0.0;
  for (std::size_t i = 0; i < padded; i += kLanes)
    cr_pow_lanes(kTens, pending.exponent + i, values + i);
  for (std::size_t i = 0; i < pending.count; ++i) amplitudes[pending.channel[i]] = values[i];
}

// Lower slope of a line: the channel centres n * 0.5 Bark below the line,
// n = 1 .. min(zl, 47). The excitation grows towards the line, so walking
// down from the line the walk ends once the excitation can no longer exceed
// any threshold further down. Widens [*lowest, *end) to the stored indices.
void lower_slope(const dw_model &model, double z, double level, std::size_t zl,
                 pending_amplitudes &pending, std::size_t *lowest, std::size_t *end) {
  const std::size_t top = zl < kDwChannels ? zl : kDwChannels;
  for (std::size_t n = top; n >= 1; --n) {
    const double excitation =
        (z - static_cast<double>(n) * kChannelStepBark) * kDwLowerSlopeDbPerBark + level;
    if (excitation <= model.threshold_min_up_to[n - 1]) break;
    if (excitation > model.channel_threshold[n - 1]) {
      pending.add(n - 1, excitation);
      if (n - 1 < *lowest) *lowest = n - 1;
      if (n > *end) *end = n;
    }
  }
}

// Upper slope of a line: the channel centres from index max(zu, 1) - 1 up;
// the excitation falls (or stays) with the distance from the line.
void upper_slope(const dw_model &model, double z, double level, double slope, std::size_t zu,
                 pending_amplitudes &pending, std::size_t *lowest, std::size_t *end) {
  const std::size_t first = (zu > 1 ? zu : 1) - 1;
  for (std::size_t j = first; j < kDwChannels; ++j) {
    const double excitation = (static_cast<double>(j + 1) * kChannelStepBark - z) * slope + level;
    if (excitation <= model.threshold_min_from[j]) break;
    if (excitation > model.channel_threshold[j]) {
      pending.add(j, excitation);
      if (j < *lowest) *lowest = j;
      if (j + 1 > *end) *end = j + 1;
    }
  }
}

// Channel k reads line t when the line is within half a Bark of its centre
// (k + 1 = zl or zu) or has an amplitude at centre k - 1 or k + 1.
void mark_channel(dw_workspace &workspace, std::size_t k, std::size_t t) {
  if (k > kLastChannel) return;
  if (t < workspace.channel_first_component[k]) workspace.channel_first_component[k] = t;
  workspace.channel_end_component[k] = t + 1;
}

}  // namespace

pq_status dw_frame_spectrum(const dw_model &model, dw_workspace &workspace, cfft_plan plan) {
  double *spectrum = workspace.transform.get();
  if (const pq_status status = cfft_forward(plan, spectrum, 1.0); status != PQ_OK) return status;
  for (std::size_t b = 0; b < kDwFrameSamples; ++b) {
    workspace.re[b] = spectrum[2 * b] * model.bin_outer_ear[b];
    workspace.im[b] = spectrum[2 * b + 1] * model.bin_outer_ear[b];
  }
  for (std::size_t i = 0; i < kDwAnalysedBins; ++i) {
    const std::size_t b = kDwFirstBin + i;
    const double magnitude =
        std::sqrt(workspace.re[b] * workspace.re[b] + workspace.im[b] * workspace.im[b]);
    if (!is_finite_double(magnitude)) return PQ_ERR_NUMERICAL;
    workspace.magnitude[i] = magnitude;
  }
  // The logarithms four at a time; the lane form and the scalar one both
  // give the correctly rounded value.
  constexpr std::size_t kWhole = kDwAnalysedBins / kLanes * kLanes;
  for (std::size_t i = 0; i < kWhole; i += kLanes)
    cr_log10_lanes(workspace.magnitude.get() + i, workspace.level.get() + i);
  for (std::size_t i = kWhole; i < kDwAnalysedBins; ++i)
    workspace.level[i] = cr_log10(workspace.magnitude[i]);
  std::size_t count = 0;
  for (std::size_t i = 0; i < kDwAnalysedBins; ++i) {
    const double level =
        workspace.magnitude[i] <= 0.0 ? kDwSilentLevelDb : 20.0 * workspace.level[i];
    workspace.level[i] = level;
    if (level > model.bin_threshold[i]) workspace.components[count++] = i;
  }
  workspace.component_count = count;
  return PQ_OK;
}

void dw_component_slopes(const dw_model &model, dw_workspace &workspace, std::size_t part,
                         std::size_t parts) {
  const std::size_t count = workspace.component_count;
  const std::size_t begin = count * part / parts;
  const std::size_t finish = count * (part + 1) / parts;
  for (std::size_t t = begin; t < finish; ++t) {
    const std::size_t i = workspace.components[t];
    const std::size_t b = kDwFirstBin + i;
    const double level = workspace.level[i];
    const double z = model.bin_bark[i];
    const double frequency_hz = (static_cast<double>(b) * kSampleRateHz) / kFrameLength;
    const double slope = std::fmin(
        (kDwUpperSlopeBaseDb - kDwUpperSlopeHz / frequency_hz) + kDwUpperSlopePerDb * level, 0.0);
    // 2 z as z + z, which is exact.
    // z is positive, so both channel numbers are at least 0.
    const auto zl = static_cast<std::size_t>(std::floor(z + z));
    const auto zu = static_cast<std::size_t>(std::ceil(z + z));
    workspace.upper_slope[t] = slope;
    workspace.lower_channel[t] = zl;
    workspace.upper_channel[t] = zu;

    double *amplitudes = dw_component_amplitudes(workspace, t);
    std::memset(amplitudes, 0, sizeof(double) * kDwChannels);
    // Channels with a stored amplitude, [lowest, end); empty while lowest >= end.
    std::size_t lowest = kDwChannels;
    std::size_t end = 0;
    pending_amplitudes pending;
    lower_slope(model, z, level, zl, pending, &lowest, &end);
    upper_slope(model, z, level, slope, zu, pending, &lowest, &end);
    store_amplitudes(pending, amplitudes);
    workspace.stored_lowest_channel[t] = lowest;
    workspace.stored_end_channel[t] = end;
  }
}

void dw_channel_ranges(dw_workspace &workspace) {
  for (std::size_t k = 0; k < kDwChannels; ++k) {
    workspace.channel_first_component[k] = SIZE_MAX;
    workspace.channel_end_component[k] = 0;
  }
  for (std::size_t t = 0; t < workspace.component_count; ++t) {
    const std::size_t lowest = workspace.stored_lowest_channel[t];
    const std::size_t end = workspace.stored_end_channel[t];
    const std::size_t zl = workspace.lower_channel[t];
    const std::size_t zu = workspace.upper_channel[t];
    // Each stored channel and its neighbours either side.
    if (lowest < end) {
      for (std::size_t k = lowest > 0 ? lowest - 1 : 0; k <= end; ++k)
        mark_channel(workspace, k, t);
    }
    if (zl > 0) mark_channel(workspace, zl - 1, t);
    if (zu > 0) mark_channel(workspace, zu - 1, t);
  }
}

namespace {

// The factor by which line t enters the excitation spectrum of channel k.
double component_factor(const dw_workspace &workspace, std::size_t k, std::size_t t) {
  const std::size_t i = workspace.components[t];
  const double magnitude = workspace.magnitude[i];
  const std::size_t zl = workspace.lower_channel[t];
  const std::size_t zu = workspace.upper_channel[t];
  const double *amplitudes = dw_component_amplitudes(workspace, t);
  double factor = 0.0;
  if (k > 0 && magnitude > 0.0) factor = amplitudes[k - 1] / magnitude;
  if (k < kLastChannel && zu > k + 1 && magnitude > 0.0) factor = amplitudes[k + 1] / magnitude;
  if (zl == k + 1 || zu == k + 1) factor = 1.0;
  return factor;
}

}  // namespace

std::size_t dw_channel_entered(const dw_workspace &workspace, std::size_t k) {
  // Lines outside [first, end) have the factor 0 for this channel and would
  // add nothing.
  const std::size_t first = workspace.channel_first_component[k];
  const std::size_t end = workspace.channel_end_component[k];
  std::size_t entered = 0;
  for (std::size_t t = first; t < end; ++t) {
    if (component_factor(workspace, k, t) != 0.0) ++entered;
  }
  return entered;
}

bool dw_channel_excited(const dw_workspace &workspace, std::size_t k) {
  const std::size_t first = workspace.channel_first_component[k];
  const std::size_t end = workspace.channel_end_component[k];
  for (std::size_t t = first; t < end; ++t) {
    if (component_factor(workspace, k, t) != 0.0) return true;
  }
  return false;
}

void dw_channel_spectrum(const dw_workspace &workspace, std::size_t k, double *spectrum,
                         std::size_t point_stride, std::size_t imaginary_offset) {
  const std::size_t first = workspace.channel_first_component[k];
  const std::size_t end = workspace.channel_end_component[k];
  for (std::size_t t = first; t < end; ++t) {
    const std::size_t b = kDwFirstBin + workspace.components[t];
    const double factor = component_factor(workspace, k, t);
    // Each line has its own bin, so each bin is 0 plus at most one term.
    double *point = spectrum + b * point_stride;
    point[0] += workspace.re[b] * factor;
    point[imaginary_offset] += factor * workspace.im[b];
  }
}

}  // namespace pq
