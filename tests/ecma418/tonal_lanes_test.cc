// The lane stages of the tonality against the one-band stages: four bands in
// the lanes of one transform must give each band's bits, whatever its
// neighbours in the other lanes hold (a loud block, a quiet one whose
// loudness is 0, a silent one), on the AVX2 path and on the baseline path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/owned.h"
#include "ecma418/front_end_whole.h"
#include "ecma418/tonal.h"
#include "ecma418/tonal_engine.h"
#include "test_signals.h"

namespace {

constexpr std::size_t kLanes = pq::kLanes;

bool same_bits(const double *a, const double *b, std::size_t count) {
  return std::memcmp(a, b, count * sizeof(double)) == 0;
}

// Scratch of the lane stages, the transform buffer aligned for the lanes.
struct lanes_fixture {
  pq::owned_array<double> fft_buffer =
      pq::allocate_lanes_array(kLanes * pq::kEcmaTonalSpectrumLength);
  std::vector<double> prefix = std::vector<double>(kLanes * pq::kEcmaTonalEnergyLength, 0.0);
  std::vector<double> suffix = std::vector<double>(kLanes * pq::kEcmaTonalEnergyLength, 0.0);
  pq::ecma_tonal_scratch scratch{fft_buffer.get(), prefix.data(), suffix.data()};
  std::vector<double> one_buffer = std::vector<double>(pq::kEcmaTonalSpectrumLength, 0.0);
  std::vector<double> one_prefix = std::vector<double>(pq::kEcmaTonalEnergyLength, 0.0);
  std::vector<double> one_suffix = std::vector<double>(pq::kEcmaTonalEnergyLength, 0.0);
  pq::ecma_tonal_scratch one{one_buffer.data(), one_prefix.data(), one_suffix.data()};
};

// Band signals of bands[0 .. 4) of a 1 kHz tone in noise, pre-processed as
// the analysis does; `quiet` scales a lane down until its block loudness is
// 0 (its samples are not), `silent` zeroes a lane.
std::vector<std::vector<double>> band_signals(const std::size_t bands_of[kLanes], std::size_t quiet,
                                              std::size_t silent) {
  std::vector<double> x = pq_test::white_noise(60.0, 48000, 3);
  const std::vector<double> tone = pq_test::sine(1000.0, 70.0, x.size());
  for (std::size_t i = 0; i < x.size(); ++i) x[i] += tone[i];
  double *pre = nullptr;
  std::size_t samples = 0;
  if (pq::ecma_preprocess(x.data(), x.size(), 8192, 2048, 1, 0, &pre, &samples) != PQ_OK) return {};
  std::vector<std::vector<double>> bands(kLanes, std::vector<double>(samples));
  for (std::size_t l = 0; l < kLanes; ++l) {
    pq::ecma_auditory_filter(pre, samples, bands_of[l], bands[l].data());
    for (double &v : bands[l]) {
      if (l == quiet) v *= 1e-7;
      if (l == silent) v = 0.0;
    }
  }
  std::free(pre);
  return bands;
}

TEST(EcmaTonalLanes, FourBandsInLanesGiveTheBitsOfEachBandAlone) {
  // Group 1 (blocks of 4096) and group 3 (blocks of 1024), at blocks that
  // lie in the signal and one that reaches into the leading zeros; and runs
  // as the engine gathers a group's leftover bands, of blocks a few hops
  // apart, a band repeated (groups 0, 1 and 2).
  struct lanes_case {
    std::size_t group;
    std::size_t bands[kLanes];
    std::size_t hops_later[kLanes];  // lane l's block starts this many hops later
    std::size_t quiet, silent;
  };
  for (const lanes_case &c : {lanes_case{1, {5, 6, 7, 8}, {0, 0, 0, 0}, 1, 3},
                              lanes_case{3, {25, 26, 27, 28}, {0, 0, 0, 0}, 2, 0},
                              lanes_case{3, {40, 41, 42, 43}, {0, 0, 0, 0}, 4, 4},
                              lanes_case{2, {23, 24, 25, 23}, {0, 0, 0, 1}, 4, 4},
                              lanes_case{1, {17, 17, 17, 17}, {0, 1, 2, 3}, 4, 1},
                              lanes_case{0, {4, 4, 4, 4}, {0, 1, 0, 0}, 4, 4}}) {
    const pq::ecma_tonal_group &group = pq::kEcmaTonalGroups[c.group];
    const std::size_t w = group.block_length;
    const std::size_t lags = pq::ecma_tonal_group_lags(group);
    const std::vector<std::vector<double>> bands = band_signals(c.bands, c.quiet, c.silent);
    ASSERT_EQ(bands.size(), kLanes);
    pq::owned_rfft_pruned_plan plan{pq::make_rfft_pruned_plan(2 * w)};
    pq::owned_rfft_pruned_plan spectrum_plan{
        pq::make_rfft_pruned_plan(pq::kEcmaTonalSpectrumLength)};
    for (const bool avx2 : {true, false}) {
      pq::owned_rfft_pruned_lanes_plan forward_plan{pq::make_rfft_pruned_lanes_plan(2 * w, avx2)};
      pq::owned_rfft_pruned_lanes_plan spectrum_lanes{
          pq::make_rfft_pruned_lanes_plan(pq::kEcmaTonalSpectrumLength, avx2)};
      ASSERT_TRUE(plan && spectrum_plan && forward_plan && spectrum_lanes);
      lanes_fixture fx;
      for (const std::size_t start : {8192 - w / 2, 8192 + 3 * w}) {
        const double *blocks[kLanes];
        std::vector<std::vector<double>> rows(kLanes, std::vector<double>(lags, -1.0));
        double *row_of[kLanes];
        for (std::size_t l = 0; l < kLanes; ++l) {
          const std::size_t at = start + c.hops_later[l] * (w / 4);
          ASSERT_LE(at + w, bands[l].size());
          blocks[l] = bands[l].data() + at;
          row_of[l] = rows[l].data();
        }
        ASSERT_EQ(pq::ecma_tonal_block_acf_lanes(blocks, w, c.bands, lags, forward_plan.get(),
                                                 fx.scratch, row_of),
                  PQ_OK);
        std::size_t loud = 0;
        for (std::size_t l = 0; l < kLanes; ++l) {
          std::vector<double> alone(lags, -1.0);
          ASSERT_EQ(pq::ecma_tonal_block_acf(blocks[l], w, c.bands[l], lags, plan.get(), fx.one,
                                             alone.data()),
                    PQ_OK);
          EXPECT_TRUE(same_bits(rows[l].data(), alone.data(), lags))
              << "band " << c.bands[l] << " at " << start << (avx2 ? " avx2" : "");
          if (l == c.quiet || l == c.silent) {
            EXPECT_EQ(rows[l][0], 0.0);
          } else {
            EXPECT_GT(rows[l][0], 0.0);
            ++loud;
          }
        }
        EXPECT_GT(loud, 0u);

        // The rows analysed as blocks, four in the lanes of the spectrum.
        std::memset(fx.scratch.fft_buffer, 0,
                    kLanes * pq::kEcmaTonalSpectrumLength * sizeof(double));
        double loudness[kLanes];
        pq::ecma_tonal_lag_window windows[kLanes];
        const pq::ecma_tonal_lag_window *window_of[kLanes];
        pq::ecma_tonal_block_result results[kLanes];
        pq::ecma_tonal_block_result *result_of[kLanes];
        for (std::size_t l = 0; l < kLanes; ++l) {
          windows[l] = pq::ecma_tonal_band_lag_window(c.bands[l]);
          window_of[l] = &windows[l];
          result_of[l] = &results[l];
          results[l] = {-1.0, -1.0, -1.0};
          loudness[l] = pq::ecma_tonal_window_lags(nullptr, rows[l].data(), nullptr, windows[l],
                                                   fx.scratch.fft_buffer + l, kLanes);
        }
        ASSERT_EQ(pq::ecma_tonal_spectra_lanes(loudness, window_of, spectrum_lanes.get(),
                                               fx.scratch, result_of),
                  PQ_OK);
        for (std::size_t l = 0; l < kLanes; ++l) {
          pq::ecma_tonal_block_result alone{};
          ASSERT_EQ(pq::ecma_tonal_analyse_block(nullptr, rows[l].data(), nullptr, windows[l],
                                                 spectrum_plan.get(), fx.one, &alone),
                    PQ_OK);
          EXPECT_TRUE(same_bits(&results[l].tonal, &alone.tonal, 3))
              << "band " << c.bands[l] << " at " << start << (avx2 ? " avx2" : "");
        }
      }
    }
  }
}

TEST(EcmaTonalLanes, AnOverflowingLaneFailsTheFour) {
  // Band samples near the largest double: the rectified energy of the
  // block overflows, as it makes the one-band stage fail.
  const pq::ecma_tonal_group &group = pq::kEcmaTonalGroups[3];
  const std::size_t w = group.block_length;
  const std::size_t lags = pq::ecma_tonal_group_lags(group);
  const std::size_t bands_of[kLanes] = {30, 31, 32, 33};
  std::vector<std::vector<double>> bands = band_signals(bands_of, 9, 9);
  ASSERT_EQ(bands.size(), kLanes);
  for (double &v : bands[2]) v *= 1e300;
  pq::owned_rfft_pruned_lanes_plan forward_plan{pq::make_rfft_pruned_lanes_plan(2 * w)};
  pq::owned_rfft_pruned_plan plan{pq::make_rfft_pruned_plan(2 * w)};
  lanes_fixture fx;
  const double *blocks[kLanes];
  std::vector<std::vector<double>> rows(kLanes, std::vector<double>(lags));
  double *row_of[kLanes];
  for (std::size_t l = 0; l < kLanes; ++l) {
    blocks[l] = bands[l].data() + 12000;
    row_of[l] = rows[l].data();
  }
  EXPECT_EQ(pq::ecma_tonal_block_acf(blocks[2], w, 32, lags, plan.get(), fx.one, rows[2].data()),
            PQ_ERR_NUMERICAL);
  EXPECT_EQ(pq::ecma_tonal_block_acf_lanes(blocks, w, bands_of, lags, forward_plan.get(),
                                           fx.scratch, row_of),
            PQ_ERR_NUMERICAL);
}

}  // namespace
