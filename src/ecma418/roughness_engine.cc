// The streaming engine of the ECMA-418-2 roughness: front end and band
// rings, block analysis on the 4096-sample grid, and the frames as they
// become final.
#include "ecma418/roughness_engine.h"

#include <algorithm>
#include <cstring>

#include "core/checks.h"
#include "core/constants.h"
#include "core/lanes.h"
#include "ecma418/roughness_block.h"

namespace pq {
namespace {

constexpr std::size_t kBlockSamples = kEcmaRoughnessBlockSamples;
constexpr std::size_t kBlockHop = kEcmaRoughnessBlockHop;
// Every sample belongs to four blocks: block w covers the pre-processed
// samples 4096 w to 4096 w + 16383.
constexpr std::size_t kOpenBlocks = kBlockSamples / kBlockHop;
static_assert(kOpenBlocks == kLanes, "one lane of running energy per open block");
static_assert(kEcmaRoughnessLeadZeros % kBlockHop == 0, "the lead ends on the block grid");

// Time in s of aligned block w (the end of its samples in the recording).
double aligned_block_time_s(std::uint64_t block) {
  return static_cast<double>(kBlockHop * block) / kSampleRateHz;
}

double frame_time_s(std::uint64_t frame) {
  return static_cast<double>(frame) / kEcmaRoughnessFramesPerSecond;
}

// Frames s whose time is not after aligned block `block`: 0 .. result - 1.
// The integer estimate is corrected with the comparison the interpolation
// itself makes.
std::uint64_t frames_up_to_block(std::uint64_t block) {
  const double limit = aligned_block_time_s(block);
  std::uint64_t s = kBlockHop * block / kEcmaRoughnessHop;
  while (!(frame_time_s(s) > limit)) ++s;
  while (s > 0 && frame_time_s(s - 1) > limit) --s;
  return s;
}

// Blocks known not to be the last after `recorded` samples: those that end
// before the newest sample, 0 .. ceil(recorded / 4096) - 1.
std::uint64_t settled_blocks(std::uint64_t recorded) {
  return recorded / kBlockHop + (recorded % kBlockHop != 0 ? 1 : 0);
}

// Frames final after `recorded` samples: those whose interval g lies before
// the newest settled block, so that block g + 1 is settled too.
std::uint64_t final_frames(std::uint64_t recorded) {
  const std::uint64_t settled = settled_blocks(recorded);
  if (settled < 3) return 0;
  return frames_up_to_block(settled - 2);
}

std::uint64_t total_frames(std::uint64_t recorded) { return recorded / kEcmaRoughnessHop + 1; }

// Adds the rectified energy of each band sample to the four running sums
// of its band, one per open block; every lane sums its block in index order.
PQ_VECTOR_CLONES void add_energies(const double *samples, std::size_t count, double *sums) {
  lanes4 lane;
  std::memcpy(&lane, sums, sizeof lane);
  for (std::size_t i = 0; i < count; ++i) {
    const double e = rectified_energy(samples[i]);
    const lanes4 add = {e, e, e, e};
    lane = lane + add;
  }
  std::memcpy(sums, &lane, sizeof lane);
}

// rectified_energy of samples i to i + 3 without a branch: the square
// where the sample is above 0, else +0 (all bits clear), as it gives them.
__attribute__((always_inline)) inline void rectified_energies(const double *samples, lanes4 &e) {
  lanes4 x;
  load_lanes(x, samples);
  const lanes4 zero{};
  const lanes4_mask positive = x > zero;
  const lanes4 square = x * x;
  e = (lanes4)((lanes4_mask)square & positive);
}

// Adds energy t of `e` to the four running sums in `sum`.
template <int t>
__attribute__((always_inline)) inline void add_energy(lanes4 &sum, const lanes4 &e) {
  sum = sum + __builtin_shufflevector(e, e, t, t, t, t);
}

// add_energies for four bands at once, `sums` holding their four running
// sums each: four chains of additions side by side rather than one after
// the other, each in the order add_energies takes.
PQ_VECTOR_CLONES void add_energies_four(const double *const samples[kLanes], std::size_t count,
                                        double *const sums[kLanes]) {
  lanes4 lane[kLanes];
  for (std::size_t b = 0; b < kLanes; ++b) std::memcpy(&lane[b], sums[b], sizeof lane[b]);
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    lanes4 e[kLanes];
    for (std::size_t b = 0; b < kLanes; ++b) rectified_energies(samples[b] + i, e[b]);
    for (std::size_t b = 0; b < kLanes; ++b) add_energy<0>(lane[b], e[b]);
    for (std::size_t b = 0; b < kLanes; ++b) add_energy<1>(lane[b], e[b]);
    for (std::size_t b = 0; b < kLanes; ++b) add_energy<2>(lane[b], e[b]);
    for (std::size_t b = 0; b < kLanes; ++b) add_energy<3>(lane[b], e[b]);
  }
  for (; i < count; ++i) {
    for (std::size_t b = 0; b < kLanes; ++b) {
      const double e = rectified_energy(samples[b][i]);
      const lanes4 add = {e, e, e, e};
      lane[b] = lane[b] + add;
    }
  }
  for (std::size_t b = 0; b < kLanes; ++b) std::memcpy(sums[b], &lane[b], sizeof lane[b]);
}

double *band_ring(ecma_roughness_engine &e, std::size_t band) {
  return e.band_rings.get() + kBlockSamples * band;
}

double *roughness_slot(ecma_roughness_engine &e, std::uint64_t block) {
  return e.block_roughness.get() + kEcmaBands * (block % kEcmaRoughnessBlockRing);
}

double block_time_s(const ecma_roughness_engine &e, std::uint64_t block) {
  if (block == e.progress.last_block)
    return static_cast<double>(e.progress.recorded) / kSampleRateHz;
  return aligned_block_time_s(block);
}

double block_value(const ecma_roughness_engine &e, std::uint64_t block, std::size_t band) {
  return e.block_roughness[kEcmaBands * (block % kEcmaRoughnessBlockRing) + band];
}

// The block of band `band` analysed in the step.
ecma_block_view step_block(ecma_roughness_engine &e, std::size_t band) {
  const double *ring = band_ring(e, band);
  return {ring + e.block_oldest, kBlockSamples - e.block_oldest, ring};
}

// Runs task(e, p) for every participant p < count, on the pool's threads
// when there are any, and returns the first failure in participant order.
pq_status run_participants(ecma_roughness_engine &e, std::size_t count,
                           worker_pool::task_function task) {
  if (count > e.participants) count = e.participants;
  return run_parts(e.pool.get(), count, task, &e, e.task_status.get(), count);
}

// The modulation spectra of `count` (1 to 4) loud bands of one group in
// the lanes of the transforms. Fewer than four fill the other lanes with
// the last of them: the lanes do not mix, so each gives the band's own
// spectrum, written once per lane with the same bits. A lane transform of
// four costs less than one band alone on the scalar path.
pq_status loud_spectra(ecma_roughness_engine &e, const std::size_t *bands, std::size_t count,
                       double *work) {
  if (count == 0) return PQ_OK;
  // The forward plan stands in for a lane block plan.
  const ecma_envelope_lanes_analysis analysis{
      nullptr,  e.envelope_lanes_plan.get(), work,
      e.window, e.inverse_plan.get(),        e.forward_plan.get()};
  ecma_block_view blocks[kLanes];
  double loudness[kLanes];
  double *spectra[kLanes];
  for (std::size_t l = 0; l < kLanes; ++l) {
    const std::size_t z = bands[l < count ? l : count - 1];
    blocks[l] = step_block(e, z);
    loudness[l] = e.block_loudness[z];
    spectra[l] = e.spectra.get() + kEcmaModulationBins * z;
  }
  return ecma_block_modulation_spectra_lanes(blocks, loudness, analysis, spectra);
}

// Specific loudness of the bands of group g in the step's block, and the
// modulation spectra of those that are not silent (a silent band's
// spectrum is 0, without a transform).
pq_status group_block(ecma_roughness_engine &e, std::size_t g, double *work) {
  const std::size_t first = kLanes * g;
  const std::size_t end = std::min(first + kLanes, kEcmaBands);
  std::size_t loud[kLanes];
  std::size_t count = 0;
  for (std::size_t z = first; z < end; ++z) {
    const double loudness = ecma_block_specific_loudness(z, e.block_energies[e.energy_stride * z]);
    if (!is_finite_double(loudness)) return PQ_ERR_NUMERICAL;
    e.block_loudness[z] = loudness;
    if (loudness == 0.0) {
      double *spectrum = e.spectra.get() + kEcmaModulationBins * z;
      std::fill(spectrum, spectrum + kEcmaModulationBins, 0.0);
      continue;
    }
    loud[count++] = z;
  }
  return loud_spectra(e, loud, count, work);
}

// First index of share p of `count` items among e.participants.
std::size_t share_start(const ecma_roughness_engine &e, std::size_t count, std::size_t p) {
  return count * p / e.participants;
}

// Participant p's bins of the band averages of the step's block.
void average_task(void *context, std::size_t p) {
  ecma_roughness_engine &e = *static_cast<ecma_roughness_engine *>(context);
  e.task_status[p] = ecma_average_band_bins(e.spectra.get(), e.block_loudest,
                                            share_start(e, kEcmaModulationBins, p),
                                            share_start(e, kEcmaModulationBins, p + 1), e.band_sum);
}

// Participant p's bands of the block roughness of the step's block; each
// weighs the bins afresh, with the same bits.
void band_roughness_task(void *context, std::size_t p) {
  ecma_roughness_engine &e = *static_cast<ecma_roughness_engine *>(context);
  e.task_status[p] =
      ecma_weighted_band_roughness(e.spectra.get(), e.band_sum, share_start(e, kEcmaBands, p),
                                   share_start(e, kEcmaBands, p + 1), e.block_slot);
}

// The block roughness of the step's block, as block `block`, from its
// loudness and spectra.
pq_status block_roughness(ecma_roughness_engine &e, std::uint64_t block) {
  // The block stage leaves the values of a silent block alone: they start
  // at 0.
  e.block_slot = roughness_slot(e, block);
  std::fill(e.block_slot, e.block_slot + kEcmaBands, 0.0);
  e.block_loudest = ecma_loudest_band(e.block_loudness);
  if (e.block_loudest != 0.0) {
    if (run_participants(e, e.participants, average_task) != PQ_OK ||
        run_participants(e, e.participants, band_roughness_task) != PQ_OK) {
      return PQ_ERR_NUMERICAL;
    }
  }
  e.progress.blocks_done = block + 1;
  return PQ_OK;
}

// Slope of band `band` at block w of the shape-preserving interpolation.
double block_slope(const ecma_roughness_engine &e, std::uint64_t w, std::size_t band) {
  if (w == 0) {
    const double h0 = block_time_s(e, 1) - block_time_s(e, 0);
    const double h1 = block_time_s(e, 2) - block_time_s(e, 1);
    const double secant0 = (block_value(e, 1, band) - block_value(e, 0, band)) / h0;
    const double secant1 = (block_value(e, 2, band) - block_value(e, 1, band)) / h1;
    return ecma_pchip_end_slope(h0, h1, secant0, secant1);
  }
  const double h_before = block_time_s(e, w) - block_time_s(e, w - 1);
  const double secant_before = (block_value(e, w, band) - block_value(e, w - 1, band)) / h_before;
  if (w == e.progress.last_block) {
    const double h_far = block_time_s(e, w - 1) - block_time_s(e, w - 2);
    const double secant_far = (block_value(e, w - 1, band) - block_value(e, w - 2, band)) / h_far;
    return ecma_pchip_end_slope(h_before, h_far, secant_before, secant_far);
  }
  const double h = block_time_s(e, w + 1) - block_time_s(e, w);
  const double secant = (block_value(e, w + 1, band) - block_value(e, w, band)) / h;
  return ecma_pchip_inner_slope(h_before, h, secant_before, secant);
}

// Interpolates and transforms the next frame into `out` (53 values).
pq_status write_frame(ecma_roughness_engine &e, double *out) {
  const double t = frame_time_s(e.progress.frames_done);
  // The interval only grows; it stops at the last block.
  while (e.progress.interval + 1 < e.progress.blocks_done &&
         t > block_time_s(e, e.progress.interval))
    ++e.progress.interval;
  const std::uint64_t g = e.progress.interval;
  const std::uint64_t a = g - 1;
  const double t_a = block_time_s(e, a);
  const double t_g = block_time_s(e, g);
  for (std::size_t z = 0; z < kEcmaBands; ++z) {
    out[z] = ecma_pchip_piece_value(t_a, t_g, block_value(e, a, z), block_value(e, g, z),
                                    block_slope(e, a, z), block_slope(e, g, z), t);
  }
  const double *previous = e.progress.frames_done > 0 ? e.previous_frame : nullptr;
  const pq_status status = ecma_transform_frame(out, previous, e.smoothing);
  if (status != PQ_OK) return status;
  std::memcpy(e.previous_frame, out, sizeof e.previous_frame);
  ++e.progress.frames_done;
  return PQ_OK;
}

pq_status write_frames_up_to(ecma_roughness_engine &e, std::uint64_t target, double *out,
                             std::size_t *written) {
  while (e.progress.frames_done < target) {
    const pq_status status = write_frame(e, out + kEcmaBands * *written);
    if (status != PQ_OK) return status;
    ++*written;
  }
  return PQ_OK;
}

// Band filters of group g over the piece, four bands in lanes and the
// last band alone, into the band rings and the running block energies.
pq_status filter_group(ecma_roughness_engine &e, std::size_t g) {
  const std::size_t first = kLanes * g;
  const std::size_t length = e.piece_length;
  if (first + kLanes <= kEcmaBands) {
    ecma_band_filter *filters[kLanes];
    double *bands[kLanes];
    for (std::size_t l = 0; l < kLanes; ++l) {
      filters[l] = &e.filters[first + l];
      bands[l] = band_ring(e, first + l) + e.piece_at;
    }
    if (ecma_band_filter_run_lanes(filters, e.piece.get(), length, bands) != PQ_OK) {
      return PQ_ERR_NUMERICAL;
    }
    const double *const filtered[kLanes] = {bands[0], bands[1], bands[2], bands[3]};
    double *const sums[kLanes] = {e.energy[first], e.energy[first + 1], e.energy[first + 2],
                                  e.energy[first + 3]};
    add_energies_four(filtered, length, sums);
    return PQ_OK;
  }
  for (std::size_t z = first; z < kEcmaBands; ++z) {
    double *band = band_ring(e, z) + e.piece_at;
    if (ecma_band_filter_run(&e.filters[z], e.piece.get(), length, band) != PQ_OK) {
      return PQ_ERR_NUMERICAL;
    }
    add_energies(band, length, e.energy[z]);
  }
  return PQ_OK;
}

constexpr std::size_t kBandGroups = (kEcmaBands + kLanes - 1) / kLanes;

// Group g's part of a step: the band filters over the piece, then the
// block that ends there.
pq_status group_step(ecma_roughness_engine &e, std::size_t g, double *work) {
  if (e.piece_length > 0 && filter_group(e, g) != PQ_OK) return PQ_ERR_NUMERICAL;
  return e.block_in_step ? group_block(e, g, work) : PQ_OK;
}

// Takes groups until none is left, the last first: it holds band 52 alone,
// filtered without lanes, the longest.
void step_task(void *context, std::size_t p) {
  ecma_roughness_engine &e = *static_cast<ecma_roughness_engine *>(context);
  double *work = e.lane_work.get() + kEcmaEnvelopeLanesWork * p;
  pq_status status = PQ_OK;
  while (status == PQ_OK) {
    const std::size_t taken = e.groups_taken.fetch_add(1, std::memory_order_relaxed);
    if (taken >= kBandGroups) break;
    status = group_step(e, kBandGroups - 1 - taken, work);
  }
  e.task_status[p] = status;
}

// One step over every group; the pool's start of the step orders the
// counter's reset before every take.
pq_status run_step(ecma_roughness_engine &e) {
  e.groups_taken.store(0, std::memory_order_relaxed);
  return run_participants(e, kBandGroups, step_task);
}

// Band filters over the pre-processed piece of `length` samples, into the
// band rings and the running block energies, and in the same step the
// block that ends there, if one does.
pq_status run_piece(ecma_roughness_engine &e, std::size_t length) {
  e.piece_at = static_cast<std::size_t>(e.progress.preprocessed % kBlockSamples);
  e.piece_length = length;
  if (e.progress.preprocessed % kBlockHop == 0) {
    // Block preprocessed / 4096 starts here, in the lane that the block
    // four before it has just left.
    const std::size_t lane =
        static_cast<std::size_t>((e.progress.preprocessed / kBlockHop) % kOpenBlocks);
    for (std::size_t z = 0; z < kEcmaBands; ++z) e.energy[z][lane] = 0.0;
  }
  const std::uint64_t end = e.progress.preprocessed + length;
  e.block_in_step = end % kBlockHop == 0 && end >= kBlockSamples;
  const std::uint64_t block = e.block_in_step ? (end - kBlockSamples) / kBlockHop : 0;
  e.block_oldest = static_cast<std::size_t>(end % kBlockSamples);
  e.block_energies = &e.energy[0][block % kOpenBlocks];
  e.energy_stride = kOpenBlocks;
  if (run_step(e) != PQ_OK) return PQ_ERR_NUMERICAL;
  e.progress.preprocessed = end;
  return e.block_in_step ? block_roughness(e, block) : PQ_OK;
}

// run_piece over the samples waiting in the piece.
pq_status run_filled_piece(ecma_roughness_engine &e) {
  const std::size_t length = e.piece_filled;
  e.piece_filled = 0;
  return run_piece(e, length);
}

// The threads that share the bands of each step: the caller's and the
// workers asked for. No step has more than kEcmaRoughnessMostParticipants
// groups of bands: more threads would wait.
std::size_t participants_for(const pq_stream_settings &settings) {
  const std::size_t asked = static_cast<std::size_t>(settings.threads) + 1;
  return std::min(asked, kEcmaRoughnessMostParticipants);
}

// The heap that the threads do not change: the band rings, the modulation
// spectra, the block roughness ring, the pending piece and the three plans.
// pocketfft's plans are part of it, so the figure is counted rather than
// derived; the memory test of tests/reliability holds it to the
// allocations byte for byte.
constexpr std::size_t kEcmaRoughnessSharedBytes = 7694652;

}  // namespace

memory_figures ecma_roughness_engine_memory(const pq_stream_settings &settings) {
  const std::size_t participants = participants_for(settings);
  memory_figures figures;
  figures.held = kEcmaRoughnessSharedBytes +
                 lanes_array_bytes(participants * kEcmaEnvelopeLanesWork) +
                 participants * sizeof(pq_status) + worker_pool_bytes(participants - 1);
  // Every thread may run a block's lane transform at once, the largest
  // scratch of a push or finish; nothing else is allocated.
  figures.peak = figures.held + participants * fft_lanes_scratch_bytes(true, kBlockSamples);
  return figures;
}

pq_status ecma_roughness_engine_create(ecma_roughness_engine &e,
                                       const pq_stream_settings &settings) {
  const int threads = settings.threads;
  const int sound_field = settings.sound_field;
  if (threads < 0) return PQ_ERR_INVALID_ARGUMENT;
  e.participants = participants_for(settings);
  e.sound_field = sound_field;
  e.smoothing = ecma_roughness_smoothing_factors();
  ecma_envelope_window(e.window);
  for (std::size_t z = 0; z < kEcmaBands; ++z) ecma_band_filter_init(&e.filters[z], z);
  e.piece = allocate_array<double>(kBlockHop);
  e.band_rings = allocate_zeroed<double>(kEcmaBands * kBlockSamples);
  e.spectra = allocate_zeroed<double>(kEcmaBlockSpectrumValues);
  e.block_roughness = allocate_zeroed<double>(kEcmaBands * kEcmaRoughnessBlockRing);
  std::size_t lane_values = 0;
  if (!checked_size_mul(e.participants, kEcmaEnvelopeLanesWork, &lane_values)) {
    return PQ_ERR_NO_MEMORY;
  }
  e.lane_work = allocate_lanes_array(lane_values);
  e.task_status = allocate_zeroed<pq_status>(e.participants);
  if (!e.piece || !e.band_rings || !e.spectra || !e.block_roughness || !e.lane_work ||
      !e.task_status) {
    return PQ_ERR_NO_MEMORY;
  }
  e.envelope_lanes_plan.reset(make_cfft_lanes_plan(kEcmaEnvelopePoints));
  if (!e.envelope_lanes_plan) return PQ_ERR_NO_MEMORY;
  e.inverse_plan.reset(make_ecma_envelope_inverse_plan());
  if (!e.inverse_plan) return PQ_ERR_NO_MEMORY;
  e.forward_plan.reset(make_ecma_block_forward_plan());
  if (!e.forward_plan) return PQ_ERR_NO_MEMORY;
  const pq_status started = start_workers(e.participants - 1, &e.pool);
  if (started != PQ_OK) return started;
  ecma_roughness_engine_reset(e);
  return PQ_OK;
}

void ecma_roughness_engine_reset(ecma_roughness_engine &e) {
  e.progress = ecma_roughness_progress{};
  e.piece_filled = 0;
  ecma_preprocessor_init(&e.preprocessor, e.sound_field, kEcmaRoughnessLeadZeros);
  for (std::size_t z = 0; z < kEcmaBands; ++z) {
    ecma_band_filter_rest(&e.filters[z]);
    for (double &sum : e.energy[z]) sum = 0.0;
    e.previous_frame[z] = 0.0;
  }
}

std::uint64_t ecma_roughness_engine_push_frames(const ecma_roughness_engine &engine,
                                                std::uint64_t count) {
  // No push can bring more than PQ_MAX_SAMPLES samples; the query of a
  // larger count answers for that many, which keeps the block arithmetic
  // within 64 bits.
  const std::uint64_t most = PQ_MAX_SAMPLES;
  const std::uint64_t total =
      engine.progress.recorded >= most || count > most - engine.progress.recorded
          ? most
          : engine.progress.recorded + count;
  const std::uint64_t target = final_frames(total);
  return target > engine.progress.frames_done ? target - engine.progress.frames_done : 0;
}

std::uint64_t ecma_roughness_engine_finish_frames(const ecma_roughness_engine &engine) {
  if (engine.progress.recorded < kEcmaRoughnessMinSamples) return 0;
  return total_frames(engine.progress.recorded) - engine.progress.frames_done;
}

pq_status ecma_roughness_engine_push(ecma_roughness_engine &e, const double *samples,
                                     std::size_t count, double *out, std::size_t *written) {
  *written = 0;
  std::size_t taken = 0;
  while (true) {
    // Pieces end on the block grid, where blocks start and end.
    const std::uint64_t piece_end = e.progress.preprocessed + e.piece_filled;
    const std::size_t room = kBlockHop - static_cast<std::size_t>(piece_end % kBlockHop);
    std::size_t consumed = 0;
    std::size_t length = 0;
    if (ecma_preprocessor_run(&e.preprocessor, samples + taken, count - taken,
                              e.piece.get() + e.piece_filled, room, &consumed, &length) != PQ_OK) {
      return PQ_ERR_NUMERICAL;
    }
    if (length == 0) break;
    taken += consumed;
    e.progress.recorded += consumed;
    e.piece_filled += length;
    // A piece short of the grid waits for the next push or the finish: no
    // block ends within it, and the frames it makes final need only the
    // blocks before it.
    pq_status status = length < room ? PQ_OK : run_filled_piece(e);
    if (status == PQ_OK)
      status = write_frames_up_to(e, final_frames(e.progress.recorded), out, written);
    if (status != PQ_OK) return status;
  }
  return PQ_OK;
}

pq_status ecma_roughness_engine_finish(ecma_roughness_engine &e, double *out,
                                       std::size_t *written) {
  *written = 0;
  if (e.piece_filled > 0 && run_filled_piece(e) != PQ_OK) return PQ_ERR_NUMERICAL;
  if (e.progress.recorded % kBlockHop == 0) {
    // The block that ends with the recording lies on the grid and has been
    // analysed; it is the last.
    e.progress.last_block = e.progress.blocks_done - 1;
  } else {
    // The last block holds the 16384 samples that end the recording, the
    // newest in the rings; its energies are summed afresh, in order.
    e.block_oldest = static_cast<std::size_t>(e.progress.preprocessed % kBlockSamples);
    double energies[kEcmaBands];
    for (std::size_t z = 0; z < kEcmaBands; ++z) {
      energies[z] = ecma_rectified_energy(step_block(e, z));
    }
    e.progress.last_block = e.progress.blocks_done;
    e.piece_length = 0;
    e.block_in_step = true;
    e.block_energies = energies;
    e.energy_stride = 1;
    if (run_step(e) != PQ_OK) return PQ_ERR_NUMERICAL;
    const pq_status status = block_roughness(e, e.progress.last_block);
    if (status != PQ_OK) return status;
  }
  return write_frames_up_to(e, total_frames(e.progress.recorded), out, written);
}

void ecma_roughness_engine_skip_silence(ecma_roughness_engine &e, std::uint64_t blocks) {
  e.preprocessor.lead_left = 0;
  e.preprocessor.faded_samples = kEcmaFadeInSamples;
  e.progress.recorded = kBlockHop * blocks;
  e.progress.preprocessed = e.progress.recorded + kEcmaRoughnessLeadZeros;
  e.progress.blocks_done = blocks + 1;
  e.progress.frames_done = final_frames(e.progress.recorded);
  e.progress.interval = blocks > 3 ? blocks - 3 : 1;
}

}  // namespace pq
