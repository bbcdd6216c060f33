// The resumable front end: however a recording is cut into chunks, the
// pre-processor and the band filters give the bits of the one-shot
// functions over the whole signal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "ecma418/front_end.h"
#include "ecma418/front_end_whole.h"
#include "test_signals.h"

namespace {

// Chunk sizes: a fixed size, or drawn from a seeded generator (size 0).
struct chunking {
  const char *name;
  std::size_t fixed;
  std::uint64_t seed;
};
const chunking kChunkings[] = {
    {"1", 1, 0},     {"7", 7, 0},        {"239", 239, 0},      {"4096", 4096, 0},
    {"whole", 0, 0}, {"random 1", 0, 1}, {"random 99", 0, 99},
};

std::vector<std::size_t> chunk_sizes(const chunking &c, std::size_t total) {
  std::vector<std::size_t> sizes;
  pq_test::Random rng(c.seed);
  for (std::size_t done = 0; done < total;) {
    std::size_t n = c.fixed;
    if (n == 0) {
      n = c.seed == 0 ? total : 1 + static_cast<std::size_t>(rng.uniform() * 5000.0);
      // Chunks of 0 samples are allowed and change nothing.
      if (c.seed != 0 && rng.uniform() < 0.1) sizes.push_back(0);
    }
    if (n > total - done) n = total - done;
    sizes.push_back(n);
    done += n;
  }
  return sizes;
}

bool same_bits(const double *a, const double *b, std::size_t n) {
  return std::memcmp(a, b, n * sizeof(double)) == 0;
}

struct owned_preprocessed {
  double *data = nullptr;
  std::size_t count = 0;
  ~owned_preprocessed() { std::free(data); }
};

// Pre-processes `x` chunk by chunk, with `room` limiting how much one call
// may write, then appends the zero tail up to `total`.
std::vector<double> stream_preprocess(const std::vector<double> &x, int field, std::size_t lead,
                                      std::size_t total, const chunking &c, std::size_t room) {
  pq::ecma_preprocessor p;
  EXPECT_EQ(pq::ecma_preprocessor_init(&p, field, lead), PQ_OK);
  std::vector<double> out(total, -7.0);
  std::size_t written_total = 0;
  std::size_t read = 0;
  for (std::size_t n : chunk_sizes(c, x.size())) {
    std::size_t taken_of_chunk = 0;
    // A call takes what fits in `room`; the caller offers the rest again.
    do {
      std::size_t consumed = 0, written = 0;
      EXPECT_EQ(pq::ecma_preprocessor_run(&p, x.data() + read + taken_of_chunk, n - taken_of_chunk,
                                          out.data() + written_total, room, &consumed, &written),
                PQ_OK);
      EXPECT_LE(written, room);
      taken_of_chunk += consumed;
      written_total += written;
    } while (taken_of_chunk < n);
    read += n;
  }
  EXPECT_EQ(pq::ecma_preprocessor_zeros(&p, total - written_total, out.data() + written_total),
            PQ_OK);
  return out;
}

TEST(EcmaFrontEndStream, PreprocessorMatchesTheWholeSignal) {
  struct caller_case {
    const char *what;
    std::size_t count, lead, hop;
    int pad;
  };
  const caller_case callers[] = {
      {"tonality", 20000, 8192, 2048, 1},
      {"roughness", 20000, 16384, 4096, 0},
      {"shortest fade", 240, 2, 2, 1},
  };
  for (const caller_case &k : callers) {
    const std::vector<double> x = pq_test::pink_noise(75.0, k.count, 11);
    for (int field : {PQ_FIELD_FREE, PQ_FIELD_DIFFUSE}) {
      owned_preprocessed whole;
      ASSERT_EQ(pq::ecma_preprocess(x.data(), k.count, k.lead, k.hop, k.pad, field, &whole.data,
                                    &whole.count),
                PQ_OK);
      for (const chunking &c : kChunkings) {
        for (std::size_t room : {std::size_t{1} << 40, std::size_t{1000}, std::size_t{1}}) {
          if (room == 1 && c.fixed != 1 && c.fixed != 7) continue;  // slow and adds nothing
          const std::vector<double> streamed =
              stream_preprocess(x, field, k.lead, whole.count, c, room);
          EXPECT_TRUE(same_bits(streamed.data(), whole.data, whole.count))
              << k.what << " field " << field << " chunks " << c.name << " room " << room;
        }
      }
    }
  }
}

TEST(EcmaFrontEndStream, PreprocessorWorksInPlaceAfterTheLead) {
  const std::vector<double> x = pq_test::white_noise(70.0, 3000, 4);
  owned_preprocessed whole;
  ASSERT_EQ(
      pq::ecma_preprocess(x.data(), x.size(), 2, 2, 0, PQ_FIELD_FREE, &whole.data, &whole.count),
      PQ_OK);
  pq::ecma_preprocessor p;
  ASSERT_EQ(pq::ecma_preprocessor_init(&p, PQ_FIELD_FREE, 2), PQ_OK);
  double lead[2] = {5.0, 5.0};
  std::size_t consumed = 9, written = 9;
  // Room for the lead only: nothing is taken from the recording yet.
  ASSERT_EQ(pq::ecma_preprocessor_run(&p, x.data(), x.size(), lead, 2, &consumed, &written), PQ_OK);
  EXPECT_EQ(consumed, 0u);
  EXPECT_EQ(written, 2u);
  EXPECT_EQ(lead[0], 0.0);
  EXPECT_EQ(lead[1], 0.0);
  std::vector<double> buffer = x;
  for (std::size_t at = 0; at < buffer.size(); at += 100) {
    const std::size_t n = std::min<std::size_t>(100, buffer.size() - at);
    ASSERT_EQ(pq::ecma_preprocessor_run(&p, buffer.data() + at, n, buffer.data() + at, n, &consumed,
                                        &written),
              PQ_OK);
    ASSERT_EQ(consumed, n);
  }
  EXPECT_TRUE(same_bits(buffer.data(), whole.data + 2, x.size()));
}

TEST(EcmaFrontEndStream, BandFiltersMatchTheWholeSignal) {
  const std::vector<double> x = pq_test::am_tone(1000.0, 70.0, 70.0, 12000);
  for (std::size_t band : {0u, 9u, 26u, 52u}) {
    std::vector<double> whole(x.size());
    ASSERT_EQ(pq::ecma_auditory_filter(x.data(), x.size(), band, whole.data()), PQ_OK);
    for (const chunking &c : kChunkings) {
      pq::ecma_band_filter f;
      ASSERT_EQ(pq::ecma_band_filter_init(&f, band), PQ_OK);
      std::vector<double> streamed = x;  // filtered in place
      std::size_t at = 0;
      for (std::size_t n : chunk_sizes(c, x.size())) {
        ASSERT_EQ(pq::ecma_band_filter_run(&f, streamed.data() + at, n, streamed.data() + at),
                  PQ_OK);
        at += n;
      }
      EXPECT_TRUE(same_bits(streamed.data(), whole.data(), x.size()))
          << "band " << band << " chunks " << c.name;
    }
  }
}

TEST(EcmaFrontEndStream, RestStartsTheBandAfresh) {
  const std::vector<double> x = pq_test::white_noise(60.0, 2000, 8);
  std::vector<double> first(x.size()), again(x.size());
  pq::ecma_band_filter f;
  ASSERT_EQ(pq::ecma_band_filter_init(&f, 30), PQ_OK);
  ASSERT_EQ(pq::ecma_band_filter_run(&f, x.data(), x.size(), first.data()), PQ_OK);
  pq::ecma_band_filter_rest(&f);
  ASSERT_EQ(pq::ecma_band_filter_run(&f, x.data(), x.size(), again.data()), PQ_OK);
  EXPECT_TRUE(same_bits(first.data(), again.data(), x.size()));
}

TEST(EcmaFrontEndStream, ArgumentsAndFailures) {
  pq::ecma_preprocessor p;
  EXPECT_EQ(pq::ecma_preprocessor_init(nullptr, PQ_FIELD_FREE, 2), PQ_ERR_NULL_POINTER);
  EXPECT_EQ(pq::ecma_preprocessor_init(&p, 2, 2), PQ_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(pq::ecma_preprocessor_init(&p, -1, 2), PQ_ERR_INVALID_ARGUMENT);
  pq::ecma_band_filter f;
  EXPECT_EQ(pq::ecma_band_filter_init(nullptr, 0), PQ_ERR_NULL_POINTER);
  EXPECT_EQ(pq::ecma_band_filter_init(&f, 53), PQ_ERR_INVALID_ARGUMENT);

  // Samples near the largest double overflow the ear filter in the chunk
  // that holds them.
  ASSERT_EQ(pq::ecma_preprocessor_init(&p, PQ_FIELD_FREE, 0), PQ_OK);
  std::vector<double> quiet(500, 0.01), huge(500, std::numeric_limits<double>::max());
  std::vector<double> out(500);
  std::size_t consumed = 0, written = 0;
  EXPECT_EQ(pq::ecma_preprocessor_run(&p, quiet.data(), 500, out.data(), 500, &consumed, &written),
            PQ_OK);
  EXPECT_EQ(pq::ecma_preprocessor_run(&p, huge.data(), 500, out.data(), 500, &consumed, &written),
            PQ_ERR_NUMERICAL);

  // The band filter reports the first non-finite output, written.
  ASSERT_EQ(pq::ecma_band_filter_init(&f, 20), PQ_OK);
  const double fc = pq::ecma_band_centre_hz(20);
  std::vector<double> tone(2000), tone_out(2000, 3.0);
  for (std::size_t i = 0; i < tone.size(); ++i) {
    tone[i] = 1.7e308 * std::cos(2.0 * pq_test::kPi * fc * static_cast<double>(i) / 48000.0);
  }
  EXPECT_EQ(pq::ecma_band_filter_run(&f, tone.data(), tone.size(), tone_out.data()),
            PQ_ERR_NUMERICAL);
  std::size_t first_bad = 0;
  while (first_bad < tone_out.size() && std::isfinite(tone_out[first_bad])) ++first_bad;
  ASSERT_LT(first_bad, tone_out.size());
  for (std::size_t i = first_bad + 1; i < tone_out.size(); ++i) ASSERT_EQ(tone_out[i], 3.0);
}

TEST(EcmaFrontEndStream, BandwidthFollowsTheCriticalBandRate) {
  // Below 500 Hz the bandwidth stays near 100 Hz; above it grows in
  // proportion to the centre frequency, at about 0.16 f_c.
  EXPECT_NEAR(pq::ecma_band_bandwidth_hz(0), 82.2, 0.1);
  for (std::size_t k = 1; k < pq::kEcmaBands; ++k) {
    EXPECT_GT(pq::ecma_band_bandwidth_hz(k), pq::ecma_band_bandwidth_hz(k - 1));
  }
  const double top = pq::ecma_band_centre_hz(52);
  EXPECT_NEAR(pq::ecma_band_bandwidth_hz(52) / top, pq::kEcmaBarkHmsRate, 1e-4);
  // Neighbouring bands 0.5 Bark_HMS apart lie half a bandwidth apart:
  // df_c/dz = 0.1618 * sqrt(f_c^2 + (81.9289 / 0.1618)^2) = bandwidth.
  for (std::size_t k = 1; k + 1 < pq::kEcmaBands; ++k) {
    const double spacing = pq::ecma_band_centre_hz(k + 1) - pq::ecma_band_centre_hz(k - 1);
    EXPECT_NEAR(spacing / pq::ecma_band_bandwidth_hz(k), 1.0, 0.01) << k;
  }
}

}  // namespace

TEST(EcmaFrontEndStream, FourBandsInLanesGiveEachBandsBits) {
  // Bands far apart (different coefficients in every lane) and one band
  // twice, in chunks that cut the recursion anywhere: every lane must give
  // that band's own filter output, bit for bit.
  const std::vector<double> x = pq_test::white_noise(70.0, 9000, 11);
  const std::size_t band_sets[][4] = {{0, 9, 26, 52}, {48, 49, 50, 51}, {17, 3, 17, 40}};
  for (const auto &bands : band_sets) {
    pq::ecma_band_filter alone[4], lanes[4];
    std::vector<double> expected[4], got[4];
    for (std::size_t l = 0; l < 4; ++l) {
      ASSERT_EQ(pq::ecma_band_filter_init(&alone[l], bands[l]), PQ_OK);
      ASSERT_EQ(pq::ecma_band_filter_init(&lanes[l], bands[l]), PQ_OK);
      expected[l].assign(x.size(), 0.0);
      got[l].assign(x.size(), -1.0);
    }
    pq::ecma_band_filter *const filters[4] = {&lanes[0], &lanes[1], &lanes[2], &lanes[3]};
    std::size_t at = 0;
    for (std::size_t n : chunk_sizes(kChunkings[6], x.size())) {  // random 99
      for (std::size_t l = 0; l < 4; ++l) {
        ASSERT_EQ(pq::ecma_band_filter_run(&alone[l], x.data() + at, n, expected[l].data() + at),
                  PQ_OK);
      }
      double *const outputs[4] = {got[0].data() + at, got[1].data() + at, got[2].data() + at,
                                  got[3].data() + at};
      ASSERT_EQ(pq::ecma_band_filter_run_lanes(filters, x.data() + at, n, outputs), PQ_OK);
      at += n;
    }
    for (std::size_t l = 0; l < 4; ++l) {
      EXPECT_TRUE(same_bits(got[l].data(), expected[l].data(), x.size())) << "band " << bands[l];
    }
  }

  // A tone near the largest double at band 20's centre overflows band 20,
  // whichever lane it is in, while band 0, far below it, stays finite.
  const double fc = pq::ecma_band_centre_hz(20);
  std::vector<double> tone(2000);
  for (std::size_t i = 0; i < tone.size(); ++i) {
    tone[i] = 1.7e308 * std::cos(2.0 * pq_test::kPi * fc * static_cast<double>(i) / 48000.0);
  }
  for (std::size_t lane = 0; lane < 4; ++lane) {
    pq::ecma_band_filter f[4];
    std::vector<double> out[4];
    for (std::size_t l = 0; l < 4; ++l) {
      ASSERT_EQ(pq::ecma_band_filter_init(&f[l], l == lane ? 20 : 0), PQ_OK);
      out[l].assign(tone.size(), 0.0);
    }
    pq::ecma_band_filter *const filters[4] = {&f[0], &f[1], &f[2], &f[3]};
    double *const outputs[4] = {out[0].data(), out[1].data(), out[2].data(), out[3].data()};
    EXPECT_EQ(pq::ecma_band_filter_run_lanes(filters, tone.data(), tone.size(), outputs),
              PQ_ERR_NUMERICAL)
        << lane;
    for (std::size_t l = 0; l < 4; ++l) {
      if (l == lane) continue;
      for (double v : out[l]) ASSERT_TRUE(std::isfinite(v)) << lane << " " << l;
    }
  }
}
