// The sound level meter over 10 s of the benchmark sound: the one-shot export
// and the analyser fed in chunks of 4096 samples, as the command streams a
// file. Real-time factor and peak heap memory.
#include <algorithm>
#include <cstddef>
#include <vector>

#include "bench_support.h"
#include "psyquant.h"

namespace {

using pq_bench::check;

void BM_SoundLevel(benchmark::State &state) {
  const std::vector<double> &sound = pq_bench::benchmark_sound();
  pq_sound_levels levels{};
  auto call = [&] {
    check(pq_sound_level(sound.data(), sound.size(), PQ_SAMPLE_RATE, &levels), "pq_sound_level");
  };
  for (auto _ : state) {
    call();
    benchmark::DoNotOptimize(levels);
  }
  pq_bench::report_call(state, sound.size(), call);
  state.counters["LAeq_dB"] = levels.laeq;
}

void BM_SoundLevelAnalyser(benchmark::State &state) {
  const std::vector<double> &sound = pq_bench::benchmark_sound();
  const std::size_t chunk = 4096;
  pq_sound_levels levels{};
  auto call = [&] {
    const pq_stream_settings settings{PQ_SAMPLE_RATE, PQ_FIELD_FREE, 0};
    pq_sound_level_analyser *analyser = nullptr;
    check(pq_sound_level_analyser_create(&settings, &analyser), "create");
    for (std::size_t at = 0; at < sound.size(); at += chunk) {
      check(pq_sound_level_analyser_push(analyser, sound.data() + at,
                                         std::min(chunk, sound.size() - at)),
            "push");
    }
    check(pq_sound_level_analyser_finish(analyser, &levels), "finish");
    pq_sound_level_analyser_destroy(&analyser);
  };
  for (auto _ : state) {
    call();
    benchmark::DoNotOptimize(levels);
  }
  pq_bench::report_call(state, sound.size(), call);
  state.counters["LAeq_dB"] = levels.laeq;
}

}  // namespace

BENCHMARK(BM_SoundLevel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoundLevelAnalyser)->Unit(benchmark::kMillisecond);
