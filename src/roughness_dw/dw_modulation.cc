#include "roughness_dw/dw_modulation.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "core/checks.h"
#include "core/lanes.h"
#include "roughness_dw/dw_tables.h"

namespace pq {

namespace {

constexpr double kFrameLength = kDwFrameSamples;
constexpr std::size_t kPairs = kDwChannels - 2;

// Energies about the mean, sum of (x_j - mean)^2, of four rows at once: each
// lane is its own sum in ascending order of the samples, the lanes only
// share the loop.
PQ_VECTOR_CLONES void centred_energies(const double *const rows[kLanes], const lanes4 &means,
                                       lanes4 &energies) {
  lanes4 sums = {0.0, 0.0, 0.0, 0.0};
  for (std::size_t j = 0; j < kDwFrameSamples; ++j) {
    const lanes4 x = {rows[0][j], rows[1][j], rows[2][j], rows[3][j]};
    const lanes4 deviation = x - means;
    sums += deviation * deviation;
  }
  energies = sums;
}

// Cross sums, sum of (b_j - mean_b) (a_j - mean_a), of four row pairs,
// each lane in ascending order of j; the rows are read four points at a
// time.
PQ_VECTOR_CLONES void centred_products(const double *const a_rows[kLanes], const lanes4 &a_means,
                                       const double *const b_rows[kLanes], const lanes4 &b_means,
                                       lanes4 &products) {
  static_assert(kDwFrameSamples % kLanes == 0);
  lanes4 sums = {0.0, 0.0, 0.0, 0.0};
  for (std::size_t j = 0; j < kDwFrameSamples; j += kLanes) {
    lanes4 a[kLanes];
    lanes4 b[kLanes];
    load_transposed(a_rows, j, a);
    load_transposed(b_rows, j, b);
    for (std::size_t q = 0; q < kLanes; ++q) sums += (b[q] - b_means) * (a[q] - a_means);
  }
  products = sums;
}

double filtered_mean(const dw_workspace &workspace, std::size_t k) {
  return workspace.filtered_sum[k] / kFrameLength;
}

// Rows gathered for the four lanes; a group that is not full repeats its
// first row in the idle lanes, whose results are dropped.
struct lane_group {
  const double *rows[kLanes];
  const double *other_rows[kLanes];
  lanes4 means;
  lanes4 other_means;
  std::size_t index[kLanes];
  std::size_t filled = 0;

  void pad() {
    for (std::size_t lane = filled; lane < kLanes; ++lane) {
      rows[lane] = rows[0];
      other_rows[lane] = other_rows[0];
      means[lane] = means[0];
      other_means[lane] = other_means[0];
    }
  }
};

// Energies about the mean of the filtered envelopes of channels[0 ..
// filled - 1], whose rows and sums are complete; the idle lanes repeat the
// first channel and are dropped.
void store_channel_energies(dw_workspace &workspace, const std::size_t *channels,
                            std::size_t filled) {
  const double *rows[kLanes];
  lanes4 means;
  for (std::size_t lane = 0; lane < kLanes; ++lane) {
    const std::size_t k = channels[lane < filled ? lane : 0];
    rows[lane] = dw_filtered_envelope(workspace, k);
    means[lane] = filtered_mean(workspace, k);
  }
  lanes4 energies;
  centred_energies(rows, means, energies);
  for (std::size_t lane = 0; lane < filled; ++lane)
    workspace.filtered_energy[channels[lane]] = energies[lane];
}

// Depth times correlation with the neighbours two channels away: only the
// upper neighbour for channels 0 and 1, only the lower one for 45 and 46.
double weighted_depth(const dw_workspace &workspace, std::size_t k) {
  const double *ki = workspace.correlation;
  const double m = workspace.depth[k];
  if (k < 2) return m * ki[k];
  if (k >= kPairs) return m * ki[k - 2];
  return (ki[k - 2] * m) * ki[k];
}

}  // namespace

pq_status dw_make_weighted_plans(const dw_model &model, dw_weighted_plans &plans) {
  const std::unique_ptr<bool[]> weighted(new (std::nothrow) bool[kDwFrameSamples]);
  if (weighted == nullptr) return PQ_ERR_NO_MEMORY;
  for (std::size_t m = 0; m < kDwFrameSamples; ++m) {
    weighted[m] = m >= kDwFirstWeightedBin && m < model.weighted_end;
  }
  plans.spectrum.reset(make_cfft_pruned_plan(kDwFrameSamples, weighted.get(), nullptr));
  plans.inverse.reset(make_cfft_pruned_plan(kDwFrameSamples, nullptr, weighted.get()));
  if (!plans.spectrum || !plans.inverse) return PQ_ERR_NO_MEMORY;
  return PQ_OK;
}

pq_status dw_channel_modulation(const dw_model &model, dw_workspace &workspace,
                                const dw_modulation_plans &plans, std::size_t k) {
  double *buffer = workspace.transform.get();
  double *envelope = workspace.envelope.get();
  workspace.depth[k] = 0.0;

  // Excitation signal: twice the real part of the one-sided inverse,
  // N + N undoing the scale 1 / N; the envelope is its magnitude.
  if (const pq_status status = cfft_backward(plans.full, buffer, 1.0 / kFrameLength);
      status != PQ_OK)
    return status;
  const double twice_length = static_cast<double>(kDwFrameSamples + kDwFrameSamples);
  double envelope_sum = 0.0;
  for (std::size_t j = 0; j < kDwFrameSamples; ++j) {
    const double magnitude = std::fabs(buffer[2 * j] * twice_length);
    envelope[j] = magnitude;
    envelope_sum += magnitude;
  }
  const double envelope_mean = envelope_sum / kFrameLength;
  workspace.envelope_mean[k] = envelope_mean;

  // The envelope about its mean, weighted over modulation frequency.
  for (std::size_t j = 0; j < kDwFrameSamples; ++j) {
    buffer[2 * j] = envelope[j] - envelope_mean;
    buffer[2 * j + 1] = 0.0;
  }
  if (const pq_status status = cfft_pruned_forward(plans.weighted_spectrum, buffer, 1.0);
      status != PQ_OK)
    return status;
  // Only the weighted bins are weighted: the pruned spectrum leaves the
  // others unspecified, and the pruned inverse takes them as +0 unread,
  // where x times 0 would be a zero with the sign of x. The sign of a zero
  // input reaches only outputs that are zero themselves, and the filtered
  // envelope enters only sums (of values, squares and products) that start
  // at +0, to which a zero of either sign adds nothing.
  const double *weights = dw_channel_weighting(model, k);
  for (std::size_t m = kDwFirstWeightedBin; m < model.weighted_end; ++m) {
    buffer[2 * m] *= weights[m];
    buffer[2 * m + 1] *= weights[m];
  }
  if (const pq_status status =
          cfft_pruned_backward(plans.weighted_inverse, buffer, 1.0 / kFrameLength);
      status != PQ_OK)
    return status;

  // Filtered envelope: twice the real part of the one-sided weighted signal.
  double *filtered = dw_filtered_envelope(workspace, k);
  double energy = 0.0;
  double sum = 0.0;
  for (std::size_t j = 0; j < kDwFrameSamples; ++j) {
    const double value = buffer[2 * j] + buffer[2 * j];  // twice, as a sum: exact
    filtered[j] = value;
    energy += value * value;
    sum += value;
  }
  workspace.filtered_sum[k] = sum;
  workspace.channel_silent[k] = false;
  store_channel_energies(workspace, &k, 1);

  if (!is_finite_double(envelope_sum) || !is_finite_double(energy)) return PQ_ERR_NUMERICAL;
  const double rms = std::sqrt(energy / kFrameLength);
  workspace.filtered_rms[k] = rms;
  if (envelope_mean > 0.0) workspace.depth[k] = std::fmin(1.0, rms / envelope_mean);
  return PQ_OK;
}

namespace {

// |x| as fabs gives it: the sign bit cleared (so -0.0 becomes +0.0).
__attribute__((always_inline)) inline void make_absolute(lanes4 &x) {
  constexpr long long kBits = 0x7fffffffffffffffLL;
  const lanes4_mask magnitude_bits = {kBits, kBits, kBits, kBits};
  x = reinterpret_cast<lanes4>(reinterpret_cast<lanes4_mask>(x) & magnitude_bits);
}

// Lane layout: point j of the lane transforms is 8 doubles, four real parts
// and then four imaginary parts.
constexpr std::size_t kPointDoubles = 2 * kLanes;

// The inverse transforms of the lanes run unscaled, and the 1 / N that
// pocketfft would apply to every output (re and im alike, re * (1 / N)) is
// applied here to the real parts alone, the only ones read: the same
// product of the same operands, so the same bits, without a sweep over the
// whole buffer and the imaginary parts nobody reads.
constexpr double kInverseScale = 1.0 / kFrameLength;

// The excitation envelope of point j: |2 N re|, re scaled as above.
__attribute__((always_inline)) inline void envelope_at(const double *point, lanes4 &magnitude) {
  constexpr double kTwice = static_cast<double>(kDwFrameSamples + kDwFrameSamples);
  const lanes4 scale = {kInverseScale, kInverseScale, kInverseScale, kInverseScale};
  const lanes4 twice_length = {kTwice, kTwice, kTwice, kTwice};
  load_lanes(magnitude, point);
  magnitude *= scale;
  magnitude *= twice_length;
  make_absolute(magnitude);
}

// Per lane: the envelope |2 N re| summed in ascending order.
PQ_VECTOR_CLONES void envelope_sums(const double *lanes, lanes4 &sums) {
  lanes4 total = {0.0, 0.0, 0.0, 0.0};
  for (std::size_t j = 0; j < kDwFrameSamples; ++j) {
    lanes4 magnitude;
    envelope_at(lanes + kPointDoubles * j, magnitude);
    total += magnitude;
  }
  sums = total;
}

// The envelope about its mean, in place as real signals.
PQ_VECTOR_CLONES void centre_envelopes(double *lanes, const lanes4 &means) {
  const lanes4 zero = {0.0, 0.0, 0.0, 0.0};
  for (std::size_t j = 0; j < kDwFrameSamples; ++j) {
    double *point = lanes + kPointDoubles * j;
    lanes4 magnitude;
    envelope_at(point, magnitude);
    store_lanes(point, magnitude - means);
    store_lanes(point + kLanes, zero);
  }
}

// Each lane's spectrum times its channel's modulation weighting over the
// weighted bins [kDwFirstWeightedBin, end), the only ones the pruned
// inverse reads.
PQ_VECTOR_CLONES void weight_spectra(double *lanes, const double *const weights[kLanes],
                                     std::size_t end) {
  for (std::size_t m = kDwFirstWeightedBin; m < end; ++m) {
    const lanes4 w = {weights[0][m], weights[1][m], weights[2][m], weights[3][m]};
    double *point = lanes + kPointDoubles * m;
    lanes4 re;
    lanes4 im;
    load_lanes(re, point);
    load_lanes(im, point + kLanes);
    store_lanes(point, re * w);
    store_lanes(point + kLanes, im * w);
  }
}

// The filtered envelope of point j of the lanes: 2 re, re scaled by 1 / N
// as for the envelope.
__attribute__((always_inline)) inline void filtered_at(const double *point, lanes4 &value) {
  const lanes4 scale = {kInverseScale, kInverseScale, kInverseScale, kInverseScale};
  lanes4 re;
  load_lanes(re, point);
  re *= scale;
  value = re + re;  // twice, as a sum: exact
}

// Four vectors of lanes (points j .. j + 3) turned into four vectors of
// points, lane l of in[0 .. 3] into row l. Only moves, no arithmetic.
// The four vectors are stored at rows[l] + j, one row per lane.
__attribute__((always_inline)) inline void store_transposed(const lanes4 in[kLanes],
                                                            double *const rows[kLanes],
                                                            std::size_t j) {
  lanes4 points[kLanes];
  transpose_lanes(in[0], in[1], in[2], in[3], points);
  store_lanes(rows[0] + j, points[0]);
  store_lanes(rows[1] + j, points[1]);
  store_lanes(rows[2] + j, points[2]);
  store_lanes(rows[3] + j, points[3]);
}

// Filtered envelopes into their rows, four points at a time, with their
// energies and sums, each lane in ascending order of the points.
PQ_VECTOR_CLONES void filtered_rows(const double *lanes, double *const rows[kLanes],
                                    lanes4 &energies, lanes4 &sums) {
  static_assert(kDwFrameSamples % kLanes == 0);
  const lanes4 zero = {0.0, 0.0, 0.0, 0.0};
  lanes4 energy = zero;
  lanes4 sum = zero;
  for (std::size_t j = 0; j < kDwFrameSamples; j += kLanes) {
    lanes4 values[kLanes];
    for (std::size_t q = 0; q < kLanes; ++q) {
      filtered_at(lanes + kPointDoubles * (j + q), values[q]);
      energy += values[q] * values[q];
      sum += values[q];
    }
    store_transposed(values, rows, j);
  }
  energies = energy;
  sums = sum;
}

// Energies of the filtered envelopes about their means, sum of
// (x_j - mean)^2 in ascending order per lane, from the lanes themselves
// (the same values as their rows hold). Leaves the lane buffer all zero
// for the next group.
PQ_VECTOR_CLONES void centred_lane_energies(double *lanes, const lanes4 &means, lanes4 &energies) {
  const lanes4 zero = {0.0, 0.0, 0.0, 0.0};
  lanes4 sums = zero;
  for (std::size_t j = 0; j < kDwFrameSamples; ++j) {
    double *point = lanes + kPointDoubles * j;
    lanes4 value;
    filtered_at(point, value);
    store_lanes(point, zero);
    store_lanes(point + kLanes, zero);
    const lanes4 deviation = value - means;
    sums += deviation * deviation;
  }
  energies = sums;
}

}  // namespace

pq_status dw_lane_envelopes(dw_workspace &workspace, const dw_modulation_lanes_plans &plans,
                            double *lanes, const std::size_t *channels, std::size_t filled,
                            lanes4 *envelope_sums_of_lanes) {
  for (std::size_t lane = 0; lane < filled; ++lane) workspace.depth[channels[lane]] = 0.0;
  // Both inverses unscaled: the readers of their outputs scale them.
  if (const pq_status status = cfft_backward_lanes(plans.full, lanes, 1.0); status != PQ_OK)
    return status;
  envelope_sums(lanes, *envelope_sums_of_lanes);
  const lanes4 envelope_means = *envelope_sums_of_lanes / kFrameLength;
  centre_envelopes(lanes, envelope_means);
  return PQ_OK;
}

pq_status dw_lane_filtered(const dw_model &model, dw_workspace &workspace,
                           const dw_modulation_lanes_plans &plans, double *lanes,
                           const std::size_t *channels, std::size_t filled, double *idle_row,
                           const lanes4 *envelope_sums) {
  const lanes4 envelope_sums_of_lanes = *envelope_sums;
  // The means as the first step formed them: the same quotients.
  const lanes4 envelope_means = envelope_sums_of_lanes / kFrameLength;
  if (const pq_status status = cfft_pruned_forward_lanes(plans.weighted_spectrum, lanes, 1.0);
      status != PQ_OK)
    return status;
  // Idle lanes hold zeros; any weighting leaves them so.
  const double *weights[kLanes];
  double *rows[kLanes];
  for (std::size_t lane = 0; lane < kLanes; ++lane) {
    const bool busy = lane < filled;
    weights[lane] = dw_channel_weighting(model, busy ? channels[lane] : channels[0]);
    rows[lane] = busy ? dw_filtered_envelope(workspace, channels[lane]) : idle_row;
  }
  weight_spectra(lanes, weights, model.weighted_end);
  if (const pq_status status = cfft_pruned_backward_lanes(plans.weighted_inverse, lanes, 1.0);
      status != PQ_OK)
    return status;
  lanes4 energies;
  lanes4 sums;
  filtered_rows(lanes, rows, energies, sums);

  bool numerically_failed = false;
  for (std::size_t lane = 0; lane < filled; ++lane) {
    const std::size_t k = channels[lane];
    const double envelope_mean = envelope_means[lane];
    workspace.envelope_mean[k] = envelope_mean;
    workspace.filtered_sum[k] = sums[lane];
    workspace.channel_silent[k] = false;
    if (!is_finite_double(envelope_sums_of_lanes[lane]) || !is_finite_double(energies[lane])) {
      numerically_failed = true;
      continue;
    }
    const double rms = std::sqrt(energies[lane] / kFrameLength);
    workspace.filtered_rms[k] = rms;
    if (envelope_mean > 0.0) workspace.depth[k] = std::fmin(1.0, rms / envelope_mean);
  }
  // The energies about the means that filtered_mean gives, sum / N.
  const lanes4 filtered_means = sums / kFrameLength;
  lanes4 centred;
  centred_lane_energies(lanes, filtered_means, centred);
  for (std::size_t lane = 0; lane < filled; ++lane)
    workspace.filtered_energy[channels[lane]] = centred[lane];
  return numerically_failed ? PQ_ERR_NUMERICAL : PQ_OK;
}

pq_status dw_lane_modulation(const dw_model &model, dw_workspace &workspace,
                             const dw_modulation_lanes_plans &plans, double *lanes,
                             const std::size_t *channels, std::size_t filled, double *idle_row) {
  lanes4 envelope_sums_of_lanes;
  const pq_status status =
      dw_lane_envelopes(workspace, plans, lanes, channels, filled, &envelope_sums_of_lanes);
  if (status != PQ_OK) return status;
  return dw_lane_filtered(model, workspace, plans, lanes, channels, filled, idle_row,
                          &envelope_sums_of_lanes);
}

void dw_silent_channel(dw_workspace &workspace, std::size_t k) {
  std::memset(dw_filtered_envelope(workspace, k), 0, sizeof(double) * kDwFrameSamples);
  workspace.filtered_sum[k] = 0.0;
  workspace.filtered_energy[k] = 0.0;
  workspace.envelope_mean[k] = 0.0;
  workspace.filtered_rms[k] = 0.0;
  workspace.depth[k] = 0.0;
  workspace.channel_silent[k] = true;
}

void dw_pair_products(dw_workspace &workspace, std::size_t part, std::size_t parts) {
  double *products = workspace.pair_product;
  lane_group group;
  auto run = [&group, products] {
    group.pad();
    lanes4 sums;
    centred_products(group.rows, group.means, group.other_rows, group.other_means, sums);
    for (std::size_t lane = 0; lane < group.filled; ++lane)
      products[group.index[lane]] = sums[lane];
    group.filled = 0;
  };
  const std::size_t begin = kPairs * part / parts;
  const std::size_t end = kPairs * (part + 1) / parts;
  for (std::size_t k = begin; k < end; ++k) {
    products[k] = 0.0;
    if (workspace.channel_silent[k] || workspace.channel_silent[k + 2]) continue;
    group.rows[group.filled] = dw_filtered_envelope(workspace, k);
    group.other_rows[group.filled] = dw_filtered_envelope(workspace, k + 2);
    group.means[group.filled] = filtered_mean(workspace, k);
    group.other_means[group.filled] = filtered_mean(workspace, k + 2);
    group.index[group.filled] = k;
    if (++group.filled == kLanes) run();
  }
  if (group.filled > 0) run();
}

pq_status dw_frame_roughness(const dw_model &model, dw_workspace &workspace, double *roughness) {
  const double *products = workspace.pair_product;
  for (std::size_t k = 0; k < kPairs; ++k) {
    const double denominator =
        std::sqrt(workspace.filtered_energy[k + 2] * workspace.filtered_energy[k]);
    if (!is_finite_double(denominator)) return PQ_ERR_NUMERICAL;
    workspace.correlation[k] = denominator > 0.0 ? products[k] / denominator : 0.0;
  }

  double total = 0.0;
  for (std::size_t k = 0; k < kDwChannels; ++k) {
    const double p = weighted_depth(workspace, k);
    const double specific = p * (model.channel_weight[k] * p);
    workspace.specific_roughness[k] = specific;
    total += specific * kDwCalibration;
  }
  if (!is_finite_double(total)) return PQ_ERR_NUMERICAL;
  *roughness = total * kDwFrameFactor;
  return PQ_OK;
}

}  // namespace pq
