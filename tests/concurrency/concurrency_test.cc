// Every export called from several threads at once, on different signals,
// gives results bit-identical to the same calls made one after another.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "psyquant.h"
#include "test_signals.h"

namespace {

// One call of one export on one signal; its outputs flattened into doubles
// (status and frame count first) so that runs compare with memcmp.
using Call = std::function<std::vector<double>()>;

// Puts the status at index 0 and the frame count at index 1, ahead of the values, so a run that
// differs only in its status or frame count still compares unequal. The test below reads index 0
// to check for PQ_OK.
std::vector<double> pack(pq_status status, size_t frames, const std::vector<double> &values) {
  std::vector<double> out;
  out.reserve(values.size() + 2);
  out.push_back(status);
  out.push_back(static_cast<double>(frames));
  out.insert(out.end(), values.begin(), values.end());
  return out;
}

// Builds the calls for one signal. The lambdas hold the raw pointer and length, not a copy of the
// samples, so `x` must outlive them and keep its storage. Whatever a call writes is local to its
// lambda, which lets two threads run the same call at the same time.
std::vector<Call> calls_on(const std::vector<double> &x) {
  const double *s = x.data();
  const size_t n = x.size();
  std::vector<Call> calls;
  calls.push_back([s, n] {
    double loudness = 0;
    std::vector<double> pattern(PQ_BARK_POINTS);
    pq_status st = pq_loudness_stationary(s, n, PQ_SAMPLE_RATE, PQ_FIELD_FREE, &loudness,
                                          pattern.data(), pattern.size());
    double sharpness = 0;
    if (st == PQ_OK) st = pq_sharpness_din(pattern.data(), pattern.size(), &sharpness);
    // Appended only after both exports have run, because pattern.size() is passed to them as the
    // length of the pattern.
    pattern.push_back(loudness);
    pattern.push_back(sharpness);
    return pack(st, 0, pattern);
  });
  calls.push_back([s] {
    double levels[PQ_THIRD_OCTAVE_BANDS];
    // Makes the band levels depend slightly on the signal: band 0 gets 20 plus a thousandth of the
    // first sample, band 1 gets 21 plus a thousandth of the second. The signal needs at least
    // PQ_THIRD_OCTAVE_BANDS samples.
    for (int b = 0; b < PQ_THIRD_OCTAVE_BANDS; ++b) levels[b] = 20.0 + b + 1e-3 * s[b];
    double loudness = 0;
    std::vector<double> pattern(PQ_BARK_POINTS);
    const pq_status st = pq_loudness_from_levels(levels, PQ_THIRD_OCTAVE_BANDS, PQ_FIELD_DIFFUSE,
                                                 &loudness, pattern.data(), pattern.size());
    pattern.push_back(loudness);
    return pack(st, 0, pattern);
  });
  calls.push_back([s, n] {
    size_t frames = 0;
    // The frame count is asked for first to size the buffers; the analysis call then overwrites
    // `frames` with its own count, and that one is packed.
    pq_loudness_time_frame_count(n, PQ_SAMPLE_RATE, &frames);
    std::vector<double> loudness(frames), specific(frames * PQ_BARK_POINTS);
    const pq_status st =
        pq_loudness_time(s, n, PQ_SAMPLE_RATE, PQ_FIELD_FREE, loudness.data(), loudness.size(),
                         specific.data(), specific.size(), &frames);
    loudness.insert(loudness.end(), specific.begin(), specific.end());
    return pack(st, frames, loudness);
  });
  // Each thread count becomes a call of its own, compared with its own serial run and not with the
  // other count.
  for (int threads : {0, 2}) {
    calls.push_back([s, n, threads] {
      // The loudness analysers, one of each per call, over chunks of 2400,
      // without threads and with two workers of their own.
      pq_stream_settings settings{};
      settings.threads = threads;
      settings.sample_rate = PQ_SAMPLE_RATE;
      settings.sound_field = PQ_FIELD_DIFFUSE;
      pq_loudness_time_analyser *time = nullptr;
      pq_loudness_stationary_analyser *stationary = nullptr;
      pq_status st = pq_loudness_time_analyser_create(&settings, &time);
      if (st == PQ_OK) st = pq_loudness_stationary_analyser_create(&settings, &stationary);
      // Room for 26 frames in one push. Both buffers are reused for every chunk, so the frames
      // have to be copied out before the next push.
      std::vector<double> out, loudness(26), specific(26 * PQ_BARK_POINTS);
      size_t total = 0;
      for (size_t at = 0; at < n && st == PQ_OK; at += 2400) {
        const size_t chunk = n - at < 2400 ? n - at : 2400;
        size_t frames = 0;
        st = pq_loudness_time_analyser_push(time, s + at, chunk, loudness.data(), loudness.size(),
                                            specific.data(), specific.size(), &frames);
        if (st == PQ_OK) st = pq_loudness_stationary_analyser_push(stationary, s + at, chunk);
        // Loudness and specific loudness alternate chunk by chunk here, unlike the one-shot call
        // above, which packs all loudness values first. The two layouts are never compared with
        // each other.
        out.insert(out.end(), loudness.begin(), loudness.begin() + frames);
        out.insert(out.end(), specific.begin(), specific.begin() + frames * PQ_BARK_POINTS);
        total += frames;
      }
      double whole = 0;
      // Finishing comes after the last push and is skipped once a step has failed, leaving `whole`
      // at 0. The null pattern with length 0 asks for the single loudness value only.
      if (st == PQ_OK) st = pq_loudness_stationary_analyser_finish(stationary, &whole, nullptr, 0);
      out.push_back(whole);
      pq_loudness_time_analyser_destroy(&time);
      pq_loudness_stationary_analyser_destroy(&stationary);
      return pack(st, total, out);
    });
  }
  calls.push_back([s, n] {
    size_t frames = 0;
    pq_roughness_frame_count(n, PQ_SAMPLE_RATE, &frames);
    std::vector<double> out(frames);
    const pq_status st = pq_roughness_dw(s, n, PQ_SAMPLE_RATE, out.data(), out.size(), &frames);
    return pack(st, frames, out);
  });
  calls.push_back([s, n] {
    size_t frames = 0;
    pq_tonality_frame_count(n, PQ_SAMPLE_RATE, &frames);
    std::vector<double> out(frames);
    const pq_status st =
        pq_tonality_aures(s, n, PQ_SAMPLE_RATE, PQ_FIELD_FREE, out.data(), out.size(), &frames);
    return pack(st, frames, out);
  });
  calls.push_back([s, n] {
    size_t frames = 0;
    pq_ecma_tonal_frame_count(n, PQ_SAMPLE_RATE, &frames);
    std::vector<double> out(frames * PQ_ECMA_TONAL_PLANES * PQ_ECMA_BANDS);
    const pq_status st = pq_ecma_tonal_analysis(s, n, PQ_SAMPLE_RATE, PQ_FIELD_FREE, out.data(),
                                                out.size(), &frames);
    return pack(st, frames, out);
  });
  for (int threads : {0, 3}) {
    calls.push_back([s, n, threads] {
      // The ECMA-418-2 tonality analyser, in chunks of 1000 samples, without
      // threads and with three workers of its own.
      pq_stream_settings settings{};
      settings.sample_rate = PQ_SAMPLE_RATE;
      settings.threads = threads;
      pq_ecma_tonal_analyser *analyser = nullptr;
      pq_status st = pq_ecma_tonal_analyser_create(&settings, &analyser);
      std::vector<double> records;
      size_t total = 0;
      // Sized for n / 256 + 2 frames: 77 for 19200 samples. Each push starts again at the front of
      // the buffer, so its frames are moved to `records` before the next one.
      std::vector<double> out((n / 256 + 2) * PQ_ECMA_TONAL_PLANES * PQ_ECMA_BANDS);
      // The bound is at <= n so that finish also runs when n is a multiple of 1000. For n = 19000
      // the last push is at 18000, and a further pass at 19000 pushes nothing and finishes. For n
      // = 19200 the pass at 19000 pushes 200 samples and finishes at once.
      for (size_t at = 0; st == PQ_OK && at <= n; at += 1000) {
        size_t frames = 0;
        st = at < n ? pq_ecma_tonal_analyser_push(analyser, s + at, std::min<size_t>(1000, n - at),
                                                  out.data(), out.size(), &frames)
                    : PQ_OK;
        if (at + 1000 > n && st == PQ_OK) {
          size_t last = 0;
          // The closing frames go directly behind those of the last push. The literal 265 is the
          // number of doubles per frame, so it has to agree with the planes times bands that size
          // `out`.
          st = pq_ecma_tonal_analyser_finish(analyser, out.data() + frames * 265,
                                             out.size() - frames * 265, &last);
          frames += last;
        }
        records.insert(records.end(), out.begin(), out.begin() + frames * 265);
        total += frames;
      }
      pq_ecma_tonal_analyser_destroy(&analyser);
      return pack(st, total, records);
    });
  }
  calls.push_back([s, n] {
    size_t frames = 0;
    pq_ecma_roughness_frame_count(n, PQ_SAMPLE_RATE, &frames);
    std::vector<double> out(frames * PQ_ECMA_BANDS);
    const pq_status st =
        pq_roughness_ecma(s, n, PQ_SAMPLE_RATE, PQ_FIELD_DIFFUSE, out.data(), out.size(), &frames);
    return pack(st, frames, out);
  });
  calls.push_back([s, n] {
    // The ECMA-418-2 roughness analyser, one per thread, in chunks of 1000,
    // each with two worker threads of its own sharing its band groups.
    pq_stream_settings settings{};
    settings.sample_rate = PQ_SAMPLE_RATE;
    settings.sound_field = PQ_FIELD_DIFFUSE;
    settings.threads = 2;
    pq_ecma_roughness_analyser *analyser = nullptr;
    pq_status st = pq_ecma_roughness_analyser_create(&settings, &analyser);
    // Holds the whole run, n / 960 + 1 frames or 21 for 19200 samples, with each push writing
    // behind the frames already there. The full buffer is packed; rows that are not written stay
    // zero and so compare equal between runs.
    std::vector<double> out((n / 960 + 1) * PQ_ECMA_BANDS);
    size_t written = 0, frames = 0;
    for (size_t at = 0; st == PQ_OK && at < n; at += 1000) {
      st = pq_ecma_roughness_analyser_push(analyser, s + at, std::min<size_t>(1000, n - at),
                                           out.data() + PQ_ECMA_BANDS * written,
                                           out.size() - PQ_ECMA_BANDS * written, &frames);
      written += frames;
    }
    if (st == PQ_OK) {
      st = pq_ecma_roughness_analyser_finish(analyser, out.data() + PQ_ECMA_BANDS * written,
                                             out.size() - PQ_ECMA_BANDS * written, &frames);
      written += frames;
    }
    pq_ecma_roughness_analyser_destroy(&analyser);
    return pack(st, written, out);
  });
  // Uses no signal, so it is the same call for each of them. Taking the string lengths reads every
  // returned string to its end, and the sum folds two table entries and the ABI version into one
  // value.
  calls.push_back([] {
    std::vector<double> out;
    for (int status = -1; status <= 11; ++status)
      out.push_back(static_cast<double>(std::strlen(pq_status_string(status))));
    out.push_back(pq_bark_axis()[239] + pq_third_octave_centres_hz()[27] + pq_abi_version());
    return pack(PQ_OK, 0, out);
  });
  return calls;
}

// Compares bytes, so 0.0 and -0.0 differ while NaNs with the same bits match, which == on doubles
// would not give. The size check comes first and keeps memcmp within both vectors.
bool identical(const std::vector<double> &a, const std::vector<double> &b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(Concurrency, ParallelCallsMatchSerialCallsBitForBit) {
  // Short signals: 0.4 s is enough for every framed metric, including the
  // ECMA-418-2 minimum lengths.
  constexpr size_t kCount = 19200;
  // The calls keep pointers into these vectors, so the list must stay unchanged until all threads
  // are joined.
  std::vector<std::vector<double>> signals = {
      pq_test::benchmark_sound(kCount),
      pq_test::am_tone(1000.0, 70.0, 60.0, kCount),
      pq_test::pink_noise(65.0, kCount, 3),
      pq_test::sine(3150.0, 50.0, kCount),
  };

  std::vector<Call> calls;
  for (const std::vector<double> &x : signals) {
    std::vector<Call> some = calls_on(x);
    calls.insert(calls.end(), some.begin(), some.end());
  }

  std::vector<std::vector<double>> serial(calls.size());
  // The reference results are complete before any thread starts. With 13 calls for each of 4
  // signals there are 52.
  for (size_t c = 0; c < calls.size(); ++c) serial[c] = calls[c]();
  // Without this check, two runs failing in the same way would count as a match. It also comes
  // before any thread exists, so leaving the test here destroys no running thread.
  for (size_t c = 0; c < calls.size(); ++c)
    ASSERT_EQ(serial[c][0], PQ_OK) << "call " << c << " failed serially";

  // Every call runs twice in parallel, in two different orders, so that
  // different exports overlap in time.
  std::vector<std::vector<double>> parallel(2 * calls.size());
  // The result slots are allocated before the threads start and each thread writes only its own,
  // so no lock is needed.
  std::vector<std::thread> threads;
  for (size_t c = 0; c < calls.size(); ++c) {
    // The index is captured by value because the loop moves on while the thread runs.
    threads.emplace_back([&, c] { parallel[c] = calls[c](); });
    const size_t reversed = calls.size() - 1 - c;
    // The second half of the slots holds the calls in reverse: with 52 calls, c = 0 runs call 51
    // into slot 52. The check below has to undo the same mapping.
    threads.emplace_back([&, reversed, c] { parallel[calls.size() + c] = calls[reversed](); });
  }
  // Joining makes the threads' results visible here, and a std::thread destroyed while still
  // joinable would end the program.
  for (std::thread &t : threads) t.join();

  for (size_t c = 0; c < calls.size(); ++c) {
    EXPECT_TRUE(identical(parallel[c], serial[c])) << "call " << c;
    EXPECT_TRUE(identical(parallel[calls.size() + c], serial[calls.size() - 1 - c]))
        << "call " << calls.size() - 1 - c;
  }
}

}  // namespace

namespace {

// The roughness after Daniel and Weber and the Aures tonality through their
// analysers with worker threads: pushed whole (every frame in one push), in
// chunks of 0.3 s (two or three tonality frames a push, fewer than most
// thread counts have parts) and of 1/16 s (pushes that complete no frame or
// one), with values that must equal the one-shot export's.
std::vector<double> roughness_dw_through_analyser(const std::vector<double> &x, int threads,
                                                  size_t chunk) {
  pq_stream_settings settings{};
  settings.sample_rate = PQ_SAMPLE_RATE;
  settings.threads = threads;
  pq_roughness_dw_analyser *analyser = nullptr;
  // An empty result cannot equal the non-empty reference, so a failed create shows up as a
  // mismatch in the test.
  if (pq_roughness_dw_analyser_create(&settings, &analyser) != PQ_OK) return {};
  // Room for 14 frames at the test's 62400 samples, where 12 are expected; the resize at the end
  // drops the unused tail.
  std::vector<double> out(x.size() / 4800 + 1);
  size_t total = 0;
  for (size_t at = 0; at < x.size(); at += chunk) {
    const size_t n = std::min(chunk, x.size() - at);
    size_t frames = 0;
    if (pq_roughness_dw_analyser_push(analyser, x.data() + at, n, out.data() + total,
                                      out.size() - total, &frames) != PQ_OK) {
      // Discards the frames gathered so far, so that a failed push also returns an empty vector,
      // yet still passes through the destroy below.
      total = 0;
      break;
    }
    total += frames;
  }
  pq_roughness_dw_analyser_destroy(&analyser);
  out.resize(total);
  return out;
}

// Works like the roughness helper above, with frames counted against 6000 samples. The sound field
// stays at the zero of the empty settings, which must amount to the PQ_FIELD_FREE given to the
// one-shot export.
std::vector<double> tonality_aures_through_analyser(const std::vector<double> &x, int threads,
                                                    size_t chunk) {
  pq_stream_settings settings{};
  settings.sample_rate = PQ_SAMPLE_RATE;
  settings.threads = threads;
  pq_tonality_aures_analyser *analyser = nullptr;
  if (pq_tonality_aures_analyser_create(&settings, &analyser) != PQ_OK) return {};
  std::vector<double> out(x.size() / 6000 + 1);
  size_t total = 0;
  for (size_t at = 0; at < x.size(); at += chunk) {
    const size_t n = std::min(chunk, x.size() - at);
    size_t frames = 0;
    if (pq_tonality_aures_analyser_push(analyser, x.data() + at, n, out.data() + total,
                                        out.size() - total, &frames) != PQ_OK) {
      total = 0;
      break;
    }
    total += frames;
  }
  pq_tonality_aures_analyser_destroy(&analyser);
  out.resize(total);
  return out;
}

TEST(Concurrency, FramedAnalysersGiveTheOneShotBitsForEveryThreadCount) {
  constexpr size_t kCount = 48000 + 4800 * 3;  // 1.3 s: 12 roughness, 9 tonality frames
  const std::vector<double> x = pq_test::benchmark_sound(kCount);
  size_t frames = 0;
  ASSERT_EQ(pq_roughness_frame_count(kCount, PQ_SAMPLE_RATE, &frames), PQ_OK);
  std::vector<double> roughness(frames);
  // `frames` serves as the capacity going in and as the count coming out, then is reused for the
  // tonality.
  ASSERT_EQ(pq_roughness_dw(x.data(), kCount, PQ_SAMPLE_RATE, roughness.data(), frames, &frames),
            PQ_OK);
  ASSERT_EQ(pq_tonality_frame_count(kCount, PQ_SAMPLE_RATE, &frames), PQ_OK);
  std::vector<double> tonality(frames);
  ASSERT_EQ(pq_tonality_aures(x.data(), kCount, PQ_SAMPLE_RATE, PQ_FIELD_FREE, tonality.data(),
                              frames, &frames),
            PQ_OK);
  for (const int threads : {1, 2, 3, 8, 16}) {
    // The 62400 samples arrive in one push, in five (four of 14400 and one of 4800), or in 21
    // (twenty of 3000 and one of 2400). With 16 threads even the single push completes fewer
    // frames than there are threads.
    for (const size_t chunk : {kCount, size_t{14400}, size_t{3000}}) {
      EXPECT_TRUE(identical(roughness_dw_through_analyser(x, threads, chunk), roughness))
          << threads << " threads, chunks of " << chunk;
      EXPECT_TRUE(identical(tonality_aures_through_analyser(x, threads, chunk), tonality))
          << threads << " threads, chunks of " << chunk;
    }
  }
}

}  // namespace
